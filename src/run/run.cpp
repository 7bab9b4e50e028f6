#include "run/run.h"

#include <exception>
#include <string>
#include <vector>

#include "cli/notifier.h"
#include "run/corpus_guard.h"
#include "run/datafile_list.h"
#include "run/datafile_loop.h"
#include "run/output_files.h"
#include "run/run_state.h"
#include "run/same_file_check.h"
#include "run/selection_check.h"
#include "run/startup.h"
#include "util/failure.h"

namespace dgx {

void run(Settings settings) {
    notifier::progress.info("Performing start-up checks.");
    startup_init(settings);
    Datafiles datafiles = read_and_check_input_datafiles(settings);

    std::vector<NamedFile> inputs = input_files(settings);
    for (const std::string& path : datafiles.paths)
        if (path != "-") inputs.push_back({path, "a datafile"});
    if (auto problem = same_file_problem(output_files(settings.output), inputs)) throw Failure(*problem);
    if (!settings.output.force)
        if (auto problem = corpus_problem(output_files(settings.output))) throw Failure(*problem);

    OutputFiles files(settings.output);
    files.open(settings.context_tracing_on());
    notifier::progress.elapsed("Finished performing start-up checks.");

    RunState state(settings);
    {
        const StrictInput strict(settings.strict);
        try {
            process(settings, state, datafiles.paths, datafiles.total);
            // only a run that writes rows has rows to miss: a shard saving its counts for a merge
            // may well lack a lemma that the merged corpus has
            const OutputOptions& out = settings.output;
            if (out.output_file != nullptr || out.table_file != nullptr || out.examples_file != nullptr ||
                out.html_file != nullptr)
                for (const std::string& text : unmatched_selection(settings, state)) notifier::input_warning(text);
        } catch (const Failure&) {
            throw;
        } catch (const std::exception& e) {
            // whatever else ends the datafile loop ends the run with its text
            throw Failure(e.what());
        }
    }

    write_outputs(settings, state, files, settings.threads);
    files.complete();
}

}  // namespace dgx
