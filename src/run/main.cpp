
#include <cstdlib>
#include <exception>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "cli/config.h"
#include "cli/notifier.h"
#include "cli/params.h"
#include "run/datafile_list.h"
#include "run/datafile_loop.h"
#include "run/run_state.h"
#include "run/startup.h"
#include "write/writer.h"

namespace dgx {

// Writes the termination notice to standard output and ends the process with status 1 through
// exit, so process-wide objects are finalised and the run timer still reports.
[[noreturn]] void exit_failure();

void exit_failure() {
    notifier::progress.info("\nProgram terminated due to fatal error(s). See stderr output for more info.");
    std::exit(EXIT_FAILURE);
}

namespace {

// Opens (creating or emptying) one output file; a failure ends the run before any datafile is read.
void _open_output(std::ofstream& stream, const char* path, const char* what) {
    stream.open(path, std::ios::out | std::ios::trunc);
    if (!stream.is_open()) {
        notifier::error.fatal_error(std::string(what) + path + "!");
        exit_failure();
    }
}

// Closes a written output file; a write that failed (a full disk) must not pass for a complete run.
void _close_written(std::ofstream& stream, const char* path) {
    stream.close();
    if (stream.fail()) {
        notifier::error.fatal_error(std::string("Cannot write file: ") + path + "!");
        exit_failure();
    }
}

int _run(int argc, char** argv) {
    if (argc == 1) {
        print_usage();
        return 0;
    }
    switch (early_request(argc, argv)) {
        case EarlyRequest::help:
            print_usage();
            return 0;
        case EarlyRequest::version:
            notifier::progress.info(std::string("depgram ") + DEPGRAM_VERSION);
            return 0;
        case EarlyRequest::none:
            break;
    }

    parse_params(argc, argv);
    if (!settings::unknown_value.empty()) {
        notifier::error.fatal_error("Unknown value " + settings::unknown_value + "!");
        print_usage();
        exit_failure();
    }
    if (!settings::ready()) {
        notifier::error.fatal_error("Some of the mandatory program parameters are missing!");
        print_usage();
        exit_failure();
    }
    if (!settings::correct()) {
        notifier::error.fatal_error("Some of the program parameters are in incorrect format!");
        print_usage();
        exit_failure();
    }

    notifier::progress.info("Performing start-up checks.");
    if (!startup_init()) exit_failure();

    std::vector<std::string> files;
    std::size_t total = 0;
    if (!read_and_check_input_datafiles(files, total)) exit_failure();

    // Every output file is created before the first datafile is read, so a bad path costs nothing.
    std::ofstream output, contexts, stats, filter_stats;
    _open_output(output, settings::output_file, "Cannot open output file: ");
    if (settings::context_tracing_on())
        _open_output(contexts, settings::context_output_file, "Cannot open context output file: ");
    if (settings::stats_file != nullptr)
        _open_output(stats, settings::stats_file, "Cannot open file to save statistics: ");
    if (settings::morphologic_filter_stats_file != nullptr)
        _open_output(filter_stats, settings::morphologic_filter_stats_file,
                     "Cannot open file to save morphologic filter statistics: ");
    notifier::progress.elapsed("Finished performing start-up checks.");

    // what the datafile loop throws ends the run with the exception's text
    try {
        process(files, total);
    } catch (const std::exception& e) {
        notifier::error.fatal_error(e.what());
        exit_failure();
    }

    if (stats.is_open()) {
        notifier::progress.info("Writing statistics file.");
        const RunState& run = persistent::run;
        write_stats(stats, run.overall_stats, run.morphologic_filter, run.strings.lemmas.size(),
                    run.strings.tags.size(), run.ngrams);
        _close_written(stats, settings::stats_file);
        notifier::progress.elapsed("Finished writing statistics file.");
    }
    if (filter_stats.is_open()) {
        notifier::progress.info("Writing morphologic filter statistics file.");
        write_morphologic_filter_stats(filter_stats, persistent::run.morphologic_filter_file_stats,
                                       persistent::run.morphologic_filter);
        _close_written(filter_stats, settings::morphologic_filter_stats_file);
        notifier::progress.elapsed("Finished writing morphologic filter statistics file.");
    }
    notifier::progress.info("Writing output datafile.");
    write(output, persistent::run.ngrams, persistent::run.strings);
    _close_written(output, settings::output_file);
    notifier::progress.elapsed("Finished writing output datafile.");
    if (contexts.is_open()) {
        notifier::progress.info("Writing contexts to file.");
        write_contexts(contexts, persistent::run.ngrams, persistent::run.strings);
        _close_written(contexts, settings::context_output_file);
        notifier::progress.elapsed("Finished writing contexts to file.");
    }

    notifier::progress.info("Bye!");
    return 0;
}

}  // namespace
}  // namespace dgx

int main(int argc, char** argv) { return dgx::_run(argc, argv); }
