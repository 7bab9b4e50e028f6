#include <cstdlib>
#include <cstring>
#include <string>

#include "cli/notifier.h"
#include "cli/params.h"
#include "run/run.h"
#include "util/failure.h"

namespace dgx {

namespace {

// Writes the termination notice to standard output; the status the process then ends with, after
// the run timer has reported.
int _terminated(int status) {
    notifier::progress.info("\nProgram terminated due to fatal error(s). See stderr output for more info.");
    return status;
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

    ParamsResult params = parse_params(argc, argv);
    const OutputOptions& output = params.settings.output;
    // only the table of --tsv=- may reach standard output then
    if (output.quiet || (output.table_file != nullptr && std::strcmp(output.table_file, "-") == 0))
        silence_standard_output();
    if (!params.ok()) {
        if (!params.cause.empty()) notifier::error.info(params.cause);
        notifier::error.fatal_error(params.error);
        if (params.usage) print_usage();
        if (params.help_hint) notifier::error.info("Run depgram --help for the options.");
        return _terminated(EXIT_FAILURE);
    }
    // the one place where what ends a run is reported
    try {
        run(std::move(params.settings));
    } catch (const Failure& failure) {
        for (const std::string& message : failure.messages()) notifier::error.fatal_error(message);
        return _terminated(failure.status());
    }
    notifier::progress.info("Bye!");
    return 0;
}

}  // namespace
}  // namespace dgx

int main(int argc, char** argv) { return dgx::_run(argc, argv); }
