#include "run/run.h"

#include <unistd.h>

#include <array>
#include <cstring>
#include <exception>
#include <fstream>
#include <iostream>
#include <memory>
#include <new>
#include <set>
#include <string>
#include <vector>

#include "cli/notifier.h"
#include "rate/rating_walk.h"
#include "run/count_file.h"
#include "run/datafile_list.h"
#include "run/datafile_loop.h"
#include "run/run_state.h"
#include "run/same_file_check.h"
#include "run/startup.h"
#include "write/context_writer.h"
#include "write/filter_stats_writer.h"
#include "write/output_datafile.h"
#include "write/stats_writer.h"
#include "write/table_writer.h"

namespace dgx {

namespace {

// The output files of a run, created before the first datafile is read so that a bad path costs
// nothing.
class OutputFiles {
public:
    explicit OutputFiles(const OutputOptions& options)
        : _options(options),
          _table_to_stdout(_is_stdout(options.table_file)),
          _output_to_stdout(_is_stdout(options.output_file)),
          _stdout(std::cout.rdbuf()) {}

    // Opens (creating or emptying) every requested file; false after the fatal message of the
    // first that cannot be opened.
    bool open(bool with_contexts) {
        return (_output_to_stdout || _open(_output_file, _options.output_file, "Cannot open output file: ")) &&
               (_table_to_stdout || _open(_table_file, _options.table_file, "Cannot open table file: ")) &&
               (!with_contexts || _open(contexts, _options.context_output_file, "Cannot open context output file: ")) &&
               _open(stats, _options.stats_file, "Cannot open file to save statistics: ") &&
               _open(filter_stats, _options.morphologic_filter_stats_file,
                     "Cannot open file to save morphologic filter statistics: ") &&
               _open(counts, _options.counts_file, "Cannot open count file: ", std::ios::binary);
    }

    // The table's stream: its file, or standard output's buffer (which still writes when
    // standard output is silenced).
    std::ostream& table() { return _table_to_stdout ? _stdout : _table_file; }
    // The output datafile's stream, likewise.
    std::ostream& output() { return _output_to_stdout ? _stdout : _output_file; }
    // Both go to standard output, their text interleaved as their buffers fill.
    bool share_stdout() const { return _table_to_stdout && _output_to_stdout; }

    // Closes a written file; a write that failed (a full disk) must not pass for a complete run.
    static bool close_written(std::ofstream& stream, const char* path) {
        stream.close();
        if (!stream.fail()) return true;
        notifier::error.fatal_error(std::string("Cannot write file: ") + path + "!");
        return false;
    }
    bool close_table() {
        if (!_table_to_stdout) return close_written(_table_file, _options.table_file);
        if (!_stdout.fail()) return true;
        notifier::error.fatal_error("Cannot write the table to standard output!");
        return false;
    }
    bool close_output() {
        if (!_output_to_stdout) return close_written(_output_file, _options.output_file);
        if (!_stdout.flush().fail()) return true;
        notifier::error.fatal_error("Cannot write the output datafile to standard output!");
        return false;
    }

    // Empties every file the run created: a run that ends while writing leaves no partial output.
    void empty_all() {
        for (auto [stream, path] :
             {std::pair{&_output_file, _options.output_file}, std::pair{&_table_file, _options.table_file},
              std::pair{&contexts, _options.context_output_file}, std::pair{&stats, _options.stats_file},
              std::pair{&filter_stats, _options.morphologic_filter_stats_file},
              std::pair{&counts, _options.counts_file}}) {
            if (path == nullptr || _is_stdout(path)) continue;
            if (stream->is_open()) stream->close();
            // truncate allocates nothing, which matters when memory has run out
            if (_created.count(path) != 0) static_cast<void>(::truncate(path, 0));
        }
    }

    std::ofstream contexts, stats, filter_stats, counts;

private:
    static bool _is_stdout(const char* path) { return path != nullptr && std::strcmp(path, "-") == 0; }

    bool _open(std::ofstream& stream, const char* path, const char* what,
               std::ios::openmode binary = std::ios::openmode{}) {
        if (path == nullptr) return true;
        stream.open(path, std::ios::out | std::ios::trunc | binary);
        if (stream.is_open()) {
            _created.insert(path);
            return true;
        }
        notifier::error.fatal_error(std::string(what) + path + "!");
        return false;
    }

    const OutputOptions& _options;
    const bool _table_to_stdout;
    const bool _output_to_stdout;
    std::ofstream _output_file, _table_file;
    std::ostream _stdout;
    std::set<std::string> _created;
};

// Writes the output datafile and the table (whichever are requested) in one rating walk, in
// pieces on that many threads.
bool _write_rated(const Settings& settings, const RunState& run, OutputFiles& files, const char*& stage,
                  unsigned threads) {
    const OutputOptions& options = settings.output;
    stage = options.output_file != nullptr ? "the output datafile" : "the table";
    std::unique_ptr<TableWriter> table;
    if (options.table_file != nullptr)
        table =
            std::make_unique<TableWriter>(files.table(), settings.counting.n, options.table_sort_column,
                                          options.table_top_rows, options.precision, &run.strings, run.ngrams.layout());
    std::unique_ptr<OutputDatafileWriter> datafile;
    if (options.output_file != nullptr) {
        notifier::progress.info(table ? "Writing output datafile and table." : "Writing output datafile.");
        datafile =
            std::make_unique<OutputDatafileWriter>(files.output(), run.strings, options.precision, run.ngrams.layout());
    } else {
        notifier::progress.info("Writing table.");
    }
    // one walk feeds both: the table sees each row first
    const std::array<RowObserver*, 2> observers{table.get(), datafile.get()};
    const RowSelection selection(settings.rating.selection, settings.counting.read, run.strings, run.ngrams.layout());
    // pieces written whole would interleave the two differently on one stream
    if (files.share_stdout()) threads = 1;
    rate_rows(run.ngrams, settings.rating, observers, selection.active() ? &selection : nullptr, threads);
    if (datafile) {
        datafile->finish();
        if (!files.close_output()) return false;
    }
    if (table) {
        table->finish();
        if (!files.close_table()) return false;
    }
    if (options.output_file == nullptr)
        notifier::progress.elapsed("Finished writing table.");
    else
        notifier::progress.elapsed(table ? "Finished writing output datafile and table."
                                         : "Finished writing output datafile.");
    return true;
}

// Writes every requested output file, in the order count file, statistics, filter statistics,
// output datafile and table, contexts; stage names the one being written. The rated outputs are
// formatted on that many threads.
bool _write(const Settings& settings, const RunState& run, OutputFiles& files, const char*& stage,
            unsigned threads = 1) {
    const OutputOptions& options = settings.output;
    if (files.counts.is_open()) {
        stage = "the count file";
        notifier::progress.info("Writing count file.");
        save_counts(files.counts, settings, run);
        if (!OutputFiles::close_written(files.counts, options.counts_file)) return false;
        notifier::progress.elapsed("Finished writing count file.");
    }
    if (files.stats.is_open()) {
        stage = "the statistics file";
        notifier::progress.info("Writing statistics file.");
        write_stats(files.stats, run.overall_stats, run.morphologic_filter, run.strings.lemmas.size(),
                    run.strings.tags.size(), run.ngrams);
        if (!OutputFiles::close_written(files.stats, options.stats_file)) return false;
        notifier::progress.elapsed("Finished writing statistics file.");
    }
    if (files.filter_stats.is_open()) {
        stage = "the morphologic filter statistics file";
        notifier::progress.info("Writing morphologic filter statistics file.");
        write_morphologic_filter_stats(files.filter_stats, run.morphologic_filter_file_stats, run.morphologic_filter,
                                       settings.counting.n);
        if (!OutputFiles::close_written(files.filter_stats, options.morphologic_filter_stats_file)) return false;
        notifier::progress.elapsed("Finished writing morphologic filter statistics file.");
    }
    if (options.output_file != nullptr || options.table_file != nullptr) {
        if (!_write_rated(settings, run, files, stage, threads)) return false;
    }
    if (files.contexts.is_open()) {
        stage = "the context file";
        notifier::progress.info("Writing contexts to file.");
        write_contexts(files.contexts, run.ngrams, run.strings);
        if (!OutputFiles::close_written(files.contexts, options.context_output_file)) return false;
        notifier::progress.elapsed("Finished writing contexts to file.");
    }
    return true;
}

}  // namespace

bool run(Settings settings) {
    notifier::progress.info("Performing start-up checks.");
    if (!startup_init(settings)) return false;

    std::vector<std::string> datafiles;
    std::size_t total = 0;
    if (!read_and_check_input_datafiles(settings, datafiles, total)) return false;

    std::vector<NamedFile> inputs = input_files(settings);
    for (const std::string& path : datafiles)
        if (path != "-") inputs.push_back({path, "a datafile"});
    if (auto problem = same_file_problem(output_files(settings.output), inputs)) {
        notifier::error.fatal_error(*problem);
        return false;
    }

    OutputFiles files(settings.output);
    if (!files.open(settings.context_tracing_on())) return false;
    notifier::progress.elapsed("Finished performing start-up checks.");

    RunState state(settings);
    // what the datafile loop throws ends the run with the exception's text
    try {
        const StrictInput strict(settings.strict);
        process(settings, state, datafiles, total);
    } catch (const std::exception& e) {
        notifier::error.fatal_error(e.what());
        return false;
    }

    // memory that runs out while writing ends the run as plainly as anywhere else
    const char* stage = "";
    bool written = false;
    try {
        written = _write(settings, state, files, stage, settings.threads);
    } catch (const std::bad_alloc&) {
        notifier::error.fatal_error(std::string("Not enough memory to write ") + stage + "!");
    }
    if (!written) files.empty_all();
    return written;
}

}  // namespace dgx
