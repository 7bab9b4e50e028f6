/*
 * Creates a run's output files before anything is written, fills them one after another from the
 * run's counts, and empties what it created when the run ends early. OutputFiles owns the streams
 * and must see open, then the writing, then complete; without complete its destructor truncates
 * the files. The writing functions close each stream as soon as its text is out, so a failed write
 * stops the run at that file. They share a stage text that names the output in progress, which the
 * outermost function puts into its message when memory runs out.
 */
#include "run/output_files.h"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <iostream>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "cli/notifier.h"
#include "rate/rating_walk.h"
#include "rate/row_selection.h"
#include "run/corpus_guard.h"
#include "run/count_file.h"
#include "util/case_fold.h"
#include "util/failure.h"
#include "write/context_writer.h"
#include "write/examples_writer.h"
#include "write/filter_stats_writer.h"
#include "write/html_page.h"
#include "write/output_datafile.h"
#include "write/sketch_page.h"
#include "write/sketch_table.h"
#include "write/stats_writer.h"
#include "write/table_writer.h"

namespace dgx {

namespace {

// A null path stands for an output that was not requested, so it has to be ruled out before the
// comparison. Only the exact text "-" counts: "./-" is an ordinary file.
bool _is_stdout(const char* path) { return path != nullptr && std::strcmp(path, "-") == 0; }

}  // namespace

// The options are kept by reference, and so are their path pointers later on, so they must outlive
// this object. _stdout shares std::cout's buffer but has its own error flags: setting a failure
// state on std::cout does not stop writes made through _stdout.
OutputFiles::OutputFiles(const OutputOptions& options)
    : _options(options),
      _table_to_stdout(_is_stdout(options.table_file)),
      _output_to_stdout(_is_stdout(options.output_file)),
      _stdout(std::cout.rdbuf()) {
    // One slot for each of the eight _open calls in open. The push_back that records a created
    // file then never has to allocate, so it cannot throw between creating a file and noting it.
    _created.reserve(8);
}

OutputFiles::~OutputFiles() {
    // This also runs while an exception unwinds, for example when open throws at the third file:
    // the first two are then emptied again.
    if (!_complete) _empty_all();
}

// Each _open call skips a null path. Outputs sent to standard output are skipped here, so their
// file streams stay closed and table() and output() hand out _stdout instead.
void OutputFiles::open(bool with_contexts) {
    if (!_output_to_stdout) _open(_output_file, _options.output_file, "Cannot open output file: ");
    if (!_table_to_stdout) _open(_table_file, _options.table_file, "Cannot open table file: ");
    // Without contexts the stream stays closed even if a path was given, and _write takes a closed
    // stream to mean that there is nothing to write.
    if (with_contexts) _open(contexts, _options.context_output_file, "Cannot open context output file: ");
    _open(stats, _options.stats_file, "Cannot open file to save statistics: ");
    _open(filter_stats, _options.morphologic_filter_stats_file,
          "Cannot open file to save morphologic filter statistics: ");
    // Binary mode keeps the bytes exactly as written; the count file is read back in binary mode
    // too.
    _open(counts, _options.counts_file, "Cannot open count file: ", std::ios::binary);
    _open(examples, _options.examples_file, "Cannot open examples file: ");
    _open(page, _options.html_file, "Cannot open page file: ");
}

void OutputFiles::close_written(std::ofstream& stream, const char* path) {
    // Closing flushes what is still buffered, so a full disk may show only at this point. The
    // error flags are sticky, so the test below also catches a write that failed much earlier.
    stream.close();
    if (stream.fail()) throw Failure(std::string("Cannot write file: ") + path + "!");
}

void OutputFiles::close_table() {
    if (!_table_to_stdout) return close_written(_table_file, _options.table_file);
    // Standard output is not closed, since the rest of the program may still use it; only the
    // state of _stdout is tested.
    if (_stdout.fail()) throw Failure("Cannot write the table to standard output!");
}

void OutputFiles::close_output() {
    if (!_output_to_stdout) return close_written(_output_file, _options.output_file);
    // The flush pushes the buffered text out first, so that an error in writing it is seen here
    // and not after the run has been declared complete.
    if (_stdout.flush().fail()) throw Failure("Cannot write the output datafile to standard output!");
}

// Empties every file the run created. It allocates nothing, which matters when memory has run
// out.
void OutputFiles::_empty_all() noexcept {
    // Pairs each stream with the path it was opened from. The two lists must stay in step with
    // open: a file added there but not here would keep its partial text after a failed run.
    for (auto [stream, path] :
         {std::pair{&_output_file, _options.output_file}, std::pair{&_table_file, _options.table_file},
          std::pair{&contexts, _options.context_output_file}, std::pair{&stats, _options.stats_file},
          std::pair{&filter_stats, _options.morphologic_filter_stats_file}, std::pair{&counts, _options.counts_file},
          std::pair{&examples, _options.examples_file}, std::pair{&page, _options.html_file}}) {
        if (path == nullptr || _is_stdout(path)) continue;
        // The stream is closed before the truncation, because text still in its buffer would
        // otherwise be flushed into the emptied file when the stream is destroyed.
        if (stream->is_open()) stream->close();
        // The search compares pointers, not text, which works because _open stored the very
        // pointers the options hold. A file that could not be opened, or whose turn never came, is
        // not in the list and keeps its content. A file already written whole is emptied as well:
        // if the page fails, a finished count file goes too. The result of truncate is dropped
        // because nothing can be reported from here.
        if (std::find(_created.begin(), _created.end(), path) != _created.end()) static_cast<void>(::truncate(path, 0));
    }
}

void OutputFiles::_open(std::ofstream& stream, const char* path, const char* what, std::ios::openmode binary) {
    if (path == nullptr) return;
    // Opening with trunc destroys the old content at once, so checks for clashes with input files
    // have to come before this.
    stream.open(path, std::ios::out | std::ios::trunc | binary);
    if (!stream.is_open()) throw Failure(std::string(what) + path + "!");
    // Recorded only after a successful open, so that _empty_all leaves a file alone that this run
    // did not manage to open.
    _created.push_back(path);
}

// Needs the sketch lemma, the sort column and the number of top rows to be set: all three are
// dereferenced without a test.
WordSketch sketch_of(const Settings& settings, const RunState& run) {
    const SelectionOptions& selection_options = settings.rating.selection;
    SketchQuery query;
    query.lemma =
        settings.counting.read.lower ? fold_case(*selection_options.sketch_lemma) : *selection_options.sketch_lemma;
    // Where tags are not read the query's tag is left as it was built, even if a sketch tag was
    // given.
    if (settings.tags_read()) query.tag = selection_options.sketch_tag;
    query.min_freq = settings.rating.sieves.frequency;
    query.sort_column = *settings.output.table_sort_column;
    query.top = *settings.output.table_top_rows;
    // the other selection options narrow the pairs further
    const RowSelection selection(selection_options, settings.counting.read, run.strings, run.ngrams.layout());
    return word_sketch(run.ngrams, run.strings, query, &selection);
}

namespace {

// The corpus figures and the command line a page shows.
PageFacts _page_facts(const Settings& settings, const RunState& run) {
    PageFacts facts;
    // The figures are totals over all datafiles: two datafiles of 100 and 50 words give 150.
    for (const NamedDataFileStats& stats : run.overall_stats) {
        facts.words += stats.words;
        facts.sentences += stats.sentences;
    }
    for (const std::string& argument : settings.arguments) {
        // The separator goes before every argument but the first: "-n" and "2" become "-n 2".
        if (!facts.command.empty()) facts.command += ' ';
        facts.command += argument;
    }
    return facts;
}

// The word sketch's table, page and examples, whichever are requested.
void _write_sketch(const Settings& settings, const RunState& run, OutputFiles& files, const char*& stage) {
    const OutputOptions& options = settings.output;
    const SelectionOptions& selection_options = settings.rating.selection;
    // Set before the sketch is computed, since that step can run out of memory as well.
    stage = "the word sketch";
    notifier::progress.info("Writing word sketch.");
    const WordSketch sketch = sketch_of(settings, run);
    // Follows the same condition as sketch_of, so the page names a tag only when the query used
    // it.
    const std::optional<std::string> tag =
        settings.tags_read() ? selection_options.sketch_tag : std::optional<std::string>{};
    const ExampleTracker* examples = run.examples.on() ? &run.examples : nullptr;
    if (options.table_file != nullptr) {
        write_sketch_table(files.table(), sketch, run.strings, options.precision);
        files.close_table();
    }
    if (options.examples_file != nullptr) {
        stage = "the examples file";
        write_sketch_examples(files.examples, sketch, run.strings, run.examples);
        OutputFiles::close_written(files.examples, options.examples_file);
    }
    if (options.html_file != nullptr) {
        stage = "the page";
        // The page receives the lemma as the user gave it, while the query inside the sketch may
        // use the folded form.
        write_page(files.page, sketch_page(sketch, run.strings, *selection_options.sketch_lemma, tag, examples,
                                           _page_facts(settings, run)));
        OutputFiles::close_written(files.page, options.html_file);
    }
    notifier::progress.elapsed("Finished writing word sketch.");
}

// Writes the output datafile and the table (whichever are requested) in one rating walk, in
// pieces on that many threads; the examples and the page follow the table's rows.
void _write_rated(const Settings& settings, const RunState& run, OutputFiles& files, const char*& stage,
                  unsigned threads) {
    const OutputOptions& options = settings.output;
    // a sketch's table comes from the sketch, after the output datafile's walk
    const bool sketch = settings.sketch();
    // Without an output datafile no rated rows are needed, so the walk is skipped altogether.
    if (sketch && options.output_file == nullptr) return _write_sketch(settings, run, files, stage);
    stage = options.output_file != nullptr ? "the output datafile" : "the table";
    std::unique_ptr<TableWriter> table;
    // the examples and the page follow the table's rows, whether or not the table itself is written
    std::ostream no_table(nullptr);
    // The table writer also exists when only examples or a page are requested, because it chooses
    // the rows they show; its text then goes to no_table, a stream without a buffer that discards
    // everything. For a sketch it is left out, and the tests on table below keep the row-based
    // examples and page out with it.
    if (!sketch && (options.table_file != nullptr || options.examples_file != nullptr || options.html_file != nullptr))
        table = std::make_unique<TableWriter>(options.table_file != nullptr ? files.table() : no_table,
                                              settings.counting.n, options.table_sort_column, options.table_top_rows,
                                              options.precision, &run.strings, run.ngrams.layout());
    std::unique_ptr<ExamplesWriter> examples;
    if (table && options.examples_file != nullptr)
        examples = std::make_unique<ExamplesWriter>(files.examples, settings.counting.n, run.examples, run.strings,
                                                    run.ngrams.layout());
    std::unique_ptr<TablePage> page;
    if (table && options.html_file != nullptr)
        page = std::make_unique<TablePage>(run.ngrams, run.strings, run.examples.on() ? &run.examples : nullptr);
    // Registered before the walk starts so that no row is missed. The lambda refers to the local
    // pointers, which stay alive until the table has finished.
    if (examples || page)
        table->on_written([&examples, &page](const NGram& row) {
            if (examples) examples->row(row);
            if (page) page->row(row);
        });
    std::unique_ptr<OutputDatafileWriter> datafile;
    if (options.output_file != nullptr) {
        // In a sketch run table is null here, so the message names the datafile alone even when a
        // table file was requested.
        notifier::progress.info(table && options.table_file != nullptr ? "Writing output datafile and table."
                                                                       : "Writing output datafile.");
        datafile =
            std::make_unique<OutputDatafileWriter>(files.output(), run.strings, options.precision, run.ngrams.layout());
    } else {
        notifier::progress.info(options.table_file != nullptr      ? "Writing table."
                                : options.examples_file != nullptr ? "Writing examples."
                                                                   : "Writing page.");
    }
    // one walk feeds both: the table sees each row first
    const std::array<RowObserver*, 2> observers{table.get(), datafile.get()};
    const RowSelection selection(settings.rating.selection, settings.counting.read, run.strings, run.ngrams.layout());
    // pieces written whole would interleave the two differently on one stream
    if (files.share_stdout()) threads = 1;
    // An inactive selection is passed as null, so it has no part in the walk.
    rate_rows(run.ngrams, settings.rating, observers, selection.active() ? &selection : nullptr, threads);
    // The datafile is finished before the table, so on a shared standard output whatever it still
    // holds comes ahead of what the table adds in its own finish.
    if (datafile) {
        datafile->finish();
        files.close_output();
    }
    if (table) {
        table->finish();
        if (options.table_file != nullptr) files.close_table();
    }
    // Comes after the table's finish, so that rows the table reports only there have reached the
    // examples and the page too.
    if (examples) {
        stage = "the examples file";
        examples->finish();
        OutputFiles::close_written(files.examples, options.examples_file);
    }
    if (page) {
        stage = "the page";
        write_page(files.page, page->page(_page_facts(settings, run)));
        OutputFiles::close_written(files.page, options.html_file);
    }
    // An output datafile was certainly written here, since a sketch without one returned at the
    // top.
    if (sketch) {
        notifier::progress.elapsed("Finished writing output datafile.");
        return _write_sketch(settings, run, files, stage);
    }
    if (options.output_file == nullptr)
        notifier::progress.elapsed(options.table_file != nullptr      ? "Finished writing table."
                                   : options.examples_file != nullptr ? "Finished writing examples."
                                                                      : "Finished writing page.");
    else
        notifier::progress.elapsed(options.table_file != nullptr ? "Finished writing output datafile and table."
                                                                 : "Finished writing output datafile.");
}

// Writes every requested output file, in the order count file, statistics, filter statistics,
// output datafile and table, contexts; stage names the one being written. The rated outputs are
// formatted on that many threads.
void _write(const Settings& settings, const RunState& run, OutputFiles& files, const char*& stage, unsigned threads) {
    const OutputOptions& options = settings.output;
    // An open stream is the sign that the file was requested, so open must have been called
    // before.
    if (files.counts.is_open()) {
        stage = "the count file";
        notifier::progress.info("Writing count file.");
        save_counts(files.counts, settings, run);
        OutputFiles::close_written(files.counts, options.counts_file);
        notifier::progress.elapsed("Finished writing count file.");
    }
    if (files.stats.is_open()) {
        stage = "the statistics file";
        notifier::progress.info("Writing statistics file.");
        write_stats(files.stats, run.overall_stats, run.morphologic_filter, run.strings.lemmas.size(),
                    run.strings.tags.size(), run.ngrams);
        OutputFiles::close_written(files.stats, options.stats_file);
        notifier::progress.elapsed("Finished writing statistics file.");
    }
    if (files.filter_stats.is_open()) {
        stage = "the morphologic filter statistics file";
        notifier::progress.info("Writing morphologic filter statistics file.");
        write_morphologic_filter_stats(files.filter_stats, run.morphologic_filter_file_stats, run.morphologic_filter,
                                       settings.counting.n);
        OutputFiles::close_written(files.filter_stats, options.morphologic_filter_stats_file);
        notifier::progress.elapsed("Finished writing morphologic filter statistics file.");
    }
    // These four are tested by their options and not by their streams, because a datafile or table
    // on standard output has no open file stream.
    if (options.output_file != nullptr || options.table_file != nullptr || options.examples_file != nullptr ||
        options.html_file != nullptr)
        _write_rated(settings, run, files, stage, threads);
    if (files.contexts.is_open()) {
        stage = "the context file";
        notifier::progress.info("Writing contexts to file.");
        write_contexts(files.contexts, run.ngrams, run.strings);
        OutputFiles::close_written(files.contexts, options.context_output_file);
        notifier::progress.elapsed("Finished writing contexts to file.");
    }
}

}  // namespace

void write_outputs(const Settings& settings, const RunState& run, OutputFiles& files, unsigned threads) {
    // memory that runs out while writing ends the run as plainly as anywhere else
    const char* stage = "";
    try {
        _write(settings, run, files, stage, threads);
    } catch (const std::bad_alloc&) {
        throw Failure(std::string("Not enough memory to write ") + stage + "!");
    }
}

void write_output_files(const Settings& settings, const RunState& run, const std::vector<NamedFile>& inputs,
                        unsigned threads) {
    // Both checks come before OutputFiles opens anything, since opening already empties the files.
    const std::vector<NamedFile> outputs = output_files(settings.output);
    if (auto problem = same_file_problem(outputs, inputs)) throw Failure(*problem);
    if (!settings.output.force)
        if (auto problem = corpus_problem(outputs)) throw Failure(*problem);
    OutputFiles files(settings.output);
    // Contexts need both the setting and a store whose layout holds them.
    files.open(settings.context_tracing_on() && run.ngrams.layout().context_tracing);
    write_outputs(settings, run, files, threads);
    // Must stay last: an exception from any step before it leaves the flag unset, and the
    // destructor then empties the files.
    files.complete();
}

}  // namespace dgx
