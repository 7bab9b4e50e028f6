
#include <array>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <fstream>
#include <iostream>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "cli/config.h"
#include "cli/notifier.h"
#include "cli/params.h"
#include "run/datafile_list.h"
#include "run/datafile_loop.h"
#include "run/run_state.h"
#include "run/startup.h"
#include "write/context_writer.h"
#include "write/filter_stats_writer.h"
#include "write/output_datafile.h"
#include "write/stats_writer.h"
#include "write/table_writer.h"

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
            silence_standard_output();  // no timer line after the answer
            return 0;
        case EarlyRequest::version:
            notifier::progress.info(std::string("depgram ") + DEPGRAM_VERSION);
            silence_standard_output();
            return 0;
        case EarlyRequest::none:
            break;
    }

    parse_params(argc, argv);
    const bool table_to_stdout = settings::table_file != nullptr && std::strcmp(settings::table_file, "-") == 0;
    // the table shares standard output's buffer, so it still gets through
    std::ostream table_stdout(std::cout.rdbuf());
    if (settings::quiet || table_to_stdout) silence_standard_output();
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

    std::optional<std::size_t> sort_column, top_rows;
    if (auto error =
            check_table_options(settings::n, settings::table_sort, settings::table_top, sort_column, top_rows)) {
        notifier::error.fatal_error(*error);
        exit_failure();
    }
    if (settings::table_file == nullptr) {
        if (settings::table_sort != nullptr) notifier::error.warning("Option --sort has no effect without --tsv.");
        if (settings::table_top != nullptr) notifier::error.warning("Option --top has no effect without --tsv.");
    }

    notifier::progress.info("Performing start-up checks.");
    if (!startup_init()) exit_failure();

    std::vector<std::string> files;
    std::size_t total = 0;
    if (!read_and_check_input_datafiles(files, total)) exit_failure();

    // Every output file is created before the first datafile is read, so a bad path costs nothing.
    std::ofstream output, contexts, stats, filter_stats, table_file;
    if (settings::output_file != nullptr) _open_output(output, settings::output_file, "Cannot open output file: ");
    if (settings::table_file != nullptr && !table_to_stdout)
        _open_output(table_file, settings::table_file, "Cannot open table file: ");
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

    // memory that runs out while writing ends the run as plainly as anywhere else
    const char* stage = "";
    try {
        if (stats.is_open()) {
            stage = "the statistics file";
            notifier::progress.info("Writing statistics file.");
            const RunState& run = persistent::run;
            write_stats(stats, run.overall_stats, run.morphologic_filter, run.strings.lemmas.size(),
                        run.strings.tags.size(), run.ngrams);
            _close_written(stats, settings::stats_file);
            notifier::progress.elapsed("Finished writing statistics file.");
        }
        if (filter_stats.is_open()) {
            stage = "the morphologic filter statistics file";
            notifier::progress.info("Writing morphologic filter statistics file.");
            write_morphologic_filter_stats(filter_stats, persistent::run.morphologic_filter_file_stats,
                                           persistent::run.morphologic_filter, settings::n);
            _close_written(filter_stats, settings::morphologic_filter_stats_file);
            notifier::progress.elapsed("Finished writing morphologic filter statistics file.");
        }
        stage = settings::output_file != nullptr ? "the output datafile" : "the table";
        std::unique_ptr<TableWriter> table;
        if (settings::table_file != nullptr)
            table = std::make_unique<TableWriter>(table_to_stdout ? table_stdout : table_file, settings::n, sort_column,
                                                  top_rows, settings::precision, &persistent::run.strings);
        std::unique_ptr<OutputDatafileWriter> datafile;
        if (settings::output_file != nullptr) {
            notifier::progress.info(table ? "Writing output datafile and table." : "Writing output datafile.");
            datafile = std::make_unique<OutputDatafileWriter>(output, persistent::run.strings, settings::precision);
        } else {
            notifier::progress.info("Writing table.");
        }
        // one walk feeds both: the table sees each row first
        const std::array<RowObserver*, 2> observers{table.get(), datafile.get()};
        rate_rows(persistent::run.ngrams, settings::current().rating, observers);
        if (datafile) {
            datafile->finish();
            _close_written(output, settings::output_file);
        }
        if (table) {
            table->finish();
            if (table_to_stdout) {
                if (table_stdout.fail()) {
                    notifier::error.fatal_error("Cannot write the table to standard output!");
                    exit_failure();
                }
            } else {
                _close_written(table_file, settings::table_file);
            }
        }
        if (settings::output_file == nullptr)
            notifier::progress.elapsed("Finished writing table.");
        else
            notifier::progress.elapsed(table ? "Finished writing output datafile and table."
                                             : "Finished writing output datafile.");
        if (contexts.is_open()) {
            stage = "the context file";
            notifier::progress.info("Writing contexts to file.");
            write_contexts(contexts, persistent::run.ngrams, persistent::run.strings);
            _close_written(contexts, settings::context_output_file);
            notifier::progress.elapsed("Finished writing contexts to file.");
        }
    } catch (const std::bad_alloc&) {
        notifier::error.fatal_error(std::string("Not enough memory to write ") + stage + "!");
        exit_failure();
    }

    notifier::progress.info("Bye!");
    return 0;
}

}  // namespace
}  // namespace dgx

int main(int argc, char** argv) { return dgx::_run(argc, argv); }
