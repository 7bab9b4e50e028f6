#include "run/datafile_loop.h"

#include <sys/stat.h>

#include <algorithm>
#include <memory>
#include <new>
#include <vector>

#include "cli/config.h"
#include "cli/notifier.h"
#include "extract/chunk_extraction.h"
#include "extract/extractor.h"
#include "extract/sum_decompositions.h"
#include "read/conllu_reader.h"
#include "read/datafile_input.h"
#include "run/count_file.h"
#include "run/run_state.h"
#include "util/cancel.h"
#include "util/number_format.h"

namespace dgx {

namespace {

// The text of a string store overflow, told apart by the size a refusing store is left with;
// where the wide layout would hold more, a line says so.
std::string _overflow_text(const StringStores& strings, const NGramLayout& layout) {
    const bool widens = !layout.wide && wide_members_supported;
    if (strings.lemmas.size() == strings.lemmas.limit()) {
        std::string text = "Number of unique strings in lemmas store has overflowen numeric index type range!";
        if (widens)
            text += "\nAt most " + unsigned2str(strings.lemmas.limit() - 1) +
                    " distinct lemmas fit: --wide keeps up to " +
                    unsigned2str(StringStoreLimits::wide_lemmas_limit - 1) + ".";
        return text;
    }
    if (strings.tags.size() == strings.tags.limit()) {
        std::string text =
            "Number of unique strings in morphologic tags store has overflowen numeric index type range!\n"
            "At most " +
            unsigned2str(strings.tags.limit() - 1) +
            " distinct tags fit: keep fewer tag positions with -m, or count UPOS tags with --tag=upos.";
        if (widens)
            text += "\nOr keep up to " + unsigned2str(StringStoreLimits::wide_tags_limit - 1) +
                    " distinct tags with --wide.";
        return text;
    }
    return "Undetermined index overflow exception!";
}

// The overall progress after an input of bytes bytes.
void _report_progress(bool unsized, std::size_t total, std::size_t bytes, std::size_t& processed) {
    // With sizes known but a total of 0 neither branch runs, which keeps the division from a zero
    // divisor. With 300 of 1200 bytes processed the message says 25%.
    if (unsized) {
        processed += bytes;
        notifier::progress.info("Overall processing progress: " + unsigned2str(processed) + " bytes read");
    } else if (total != 0) {
        processed += bytes;
        const double percent = static_cast<double>(processed) / static_cast<double>(total) * 100;
        notifier::progress.info("Overall processing progress: " + double2str(percent, processing_progress_precision) +
                                "%");
    }
}

}  // namespace

void process(const Settings& settings, RunState& run, std::vector<std::string>& files, std::size_t total) {
    notifier::progress.info("Processing input datafiles.");
    // standard input has no size in advance: the overall progress counts bytes then
    const bool unsized = std::find(files.begin(), files.end(), "-") != files.end();
    std::size_t processed = 0;
    // context runs capture every type's contexts while reading, so they count every type there
    run.ngrams.count_full_only(!run.ngrams.layout().context_tracing);
    // this thread reads, the others count in partitions; with two threads, one counts in order
    if (partitioned_counting && settings.threads > 2 && run.ngrams.counts_full_only())
        run.counting = std::make_unique<CountingThread>(run.ngrams, settings.threads - 1);
    // read in chunks, the datafiles after the one being read are read ahead on the same workers
    std::unique_ptr<ChunkReadAhead> ahead;
    if (reads_in_chunks(run.extraction(), settings.threads)) {
        std::vector<bool> may(files.size());
        for (std::size_t i = 0; i < files.size(); ++i) {
            // opening a named pipe would wait for its writer
            struct stat info {};
            may[i] = files[i] != "-" && ::stat(files[i].c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
                     !is_count_file(files[i]);
        }
        ahead = std::make_unique<ChunkReadAhead>(files, std::move(may), settings.counting.read, run.relation_warnings,
                                                 run.extraction(), settings.threads);
    }
    // the datafile whose counting a failure to find memory is told with
    std::string last_path;
    for (std::size_t index = 0; index < files.size(); ++index) {
        const std::string& path = files[index];
        check_cancel();
        // a count file stands for the datafiles it was made from
        if (path != "-" && is_count_file(path)) {
            notifier::progress.info("Processing datafile: " + path);
            last_path = path;
            std::size_t bytes = 0;
            try {
                bytes = merge_counts(path, settings, run);
            } catch (const std::bad_alloc&) {
                throw Failure("Program has met with out-of-memory condition while processing datafile: " + path + "!");
            } catch (const index_overflow&) {
                throw Failure(_overflow_text(run.strings, run.ngrams.layout()));
            }
            notifier::progress.elapsed("Finished processing datafile: " + path + " (" + unsigned2str(bytes) +
                                       " bytes)");
            _report_progress(unsized, total, bytes, processed);
            continue;
        }
        std::string problem;
        std::unique_ptr<DatafileInput> datafile =
            ahead != nullptr ? ahead->open(index, problem)
                             : open_datafile(path, settings.counting.read, run.relation_warnings, problem);
        // what was read ahead of it goes before it does
        struct Close {
            ChunkReadAhead* ahead;
            ~Close() {
                if (ahead != nullptr) ahead->close();
            }
        } const close{ahead.get()};
        if (datafile == nullptr) {
            notifier::input_warning(problem);
            continue;
        }
        last_path = path;
        NamedDataFileStats stats;
        stats.name = path;
        if (run.examples.on()) run.examples.add_datafile(path);
        notifier::progress.info("Processing datafile: " + path);

        std::size_t bytes = 0;
        std::string error;
        try {
            ExtractionTarget target = run.extraction();
            target.read_ahead = ahead.get();
            bytes = extract(*datafile, stats, target, settings.counting.context_window, settings.threads);
        } catch (const std::bad_alloc&) {
            error = "Program has met with out-of-memory condition while processing datafile: " + path + "!";
        } catch (const index_overflow&) {
            error = _overflow_text(run.strings, run.ngrams.layout());
        }
        const std::string damage = datafile->damage();
        const bool yielded_nothing = error.empty() && stats.sentences == 0 && datafile->reader().content_seen;
        // nothing dropped: no reason for --strict to stop
        const bool empty = error.empty() && stats.sentences == 0 && !datafile->reader().content_seen;
        const DatafileFormat format = datafile->format();
        if (ahead != nullptr) ahead->close();
        datafile.reset();
        if (!error.empty()) throw Failure(error);
        if (!damage.empty())
            notifier::input_warning("Damaged compressed datafile: " + path + " (" + damage +
                                    "). Keeping the sentences read before the damage and skipping the rest...");
        if (yielded_nothing)
            notifier::input_warning("No sentence could be read from datafile: " + path + ", read as " +
                                    (format == DatafileFormat::conllu ? "CoNLL-U" : "the six-column format") +
                                    " (--input-format sets the format)...");
        if (empty) notifier::error.warning("No sentence could be read from datafile: " + path + " (empty)...");

        run.overall_stats.push_back(stats);
        MultiRulesFilter& filter = run.morphologic_filter;
        if (filter.is_on()) {
            // a path listed twice keeps the statistics of its first pass
            run.morphologic_filter_file_stats.emplace(path, filter.file_stats);
            filter.file_stats.reset();
        }
        notifier::progress.elapsed("Finished processing datafile: " + path + " (" + unsigned2str(bytes) + " bytes)");
        _report_progress(unsized, total, bytes, processed);
    }
    ahead.reset();
    if (run.counting) {
        // the partitions' records go into the store as part of counting
        try {
            run.counting->finish();
        } catch (const std::bad_alloc&) {
            throw Failure("Program has met with out-of-memory condition while processing datafile: " + last_path + "!");
        }
        run.counting.reset();
    }
    notifier::progress.elapsed("Finished processing input datafiles.");

    if (run.ngrams.counts_full_only()) {
        try {
            run.ngrams.derive(run.morphologic_filter, run.strings.tags, settings.threads);
        } catch (const std::bad_alloc&) {
            throw Failure("Not enough memory to derive the sub-N-gram counts!");
        }
    }

    if (settings.tuning.sort) {
        notifier::progress.info("Sorting N-grams by their frequency.");
        run.ngrams.sort_by_frequency();
        notifier::progress.elapsed("Finished sorting N-grams by their frequency.");
    }
}

}  // namespace dgx
