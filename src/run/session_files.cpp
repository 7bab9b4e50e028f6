#include "run/session_files.h"

#include <string_view>

#include "cli/notifier.h"
#include "cli/params.h"
#include "run/output_files.h"
#include "run/same_file_check.h"
#include "run/selection_check.h"
#include "run/startup.h"

namespace dgx {

namespace {

// The session's arguments as a page shows them, without what only made the scan count as the
// session counts (the table on standard output that completes it, the context and example
// files named "-" that turn on their tracing), and without the selection while counting: on the
// command line that is the selection of the rows too, which the question gives.
std::vector<std::string> _counting_arguments(const Settings& settings) {
    std::vector<std::string> shown;
    const std::vector<std::string>& all = settings.arguments;
    for (std::size_t i = 0; i < all.size(); ++i) {
        if (all[i] == "--tsv=-" || all[i] == "--examples=-") continue;
        const std::string_view name = std::string_view(all[i]).substr(0, all[i].find('='));
        if (name == "--rel" || name == "--head-tag" || name == "--dep-tag" || name == "--lemma") continue;
        if (all[i] == "-c" && i + 1 < all.size() && all[i + 1] == "-") {
            ++i;
            continue;
        }
        shown.push_back(all[i]);
    }
    return shown;
}

bool _writes_rows(const OutputOptions& output) {
    return output.output_file != nullptr || output.table_file != nullptr || output.examples_file != nullptr ||
           output.html_file != nullptr;
}

}  // namespace

std::unique_ptr<FileQuery> file_query(const Session& session, const std::vector<std::string>& arguments) {
    const Settings& counted = session.settings();
    auto query = std::make_unique<FileQuery>();
    std::vector<std::string> all{"depgram", "-n", std::to_string(counted.counting.n), "-"};
    // only the question's options are kept, but the scan must see that the counts have tags
    if (counted.tags_read()) all.insert(all.end(), {"-m", "*"});
    all.insert(all.end(), arguments.begin(), arguments.end());
    query->arguments = std::make_unique<ArgumentVector>(all);
    ParamsResult params = parse_params(query->arguments->argc(), query->arguments->argv());
    if (!params.ok()) throw OptionFailure(std::move(params.cause), std::move(params.error));
    Settings& settings = query->settings;
    settings = counted;
    settings.rating = std::move(params.settings.rating);
    settings.output = params.settings.output;
    settings.output.quiet = true;
    settings.arguments = _counting_arguments(counted);
    settings.arguments.insert(settings.arguments.end(), arguments.begin(), arguments.end());
    // the scan took the sketch's tree order for granted
    if (settings.sketch() && counted.counting.order != MemberOrder::tree)
        throw Failure("A word sketch (--sketch) counts in tree order: --order=sentence cannot go with it!");
    if (const auto problem = selection_problem(settings)) throw Failure(*problem);
    warn_pairs_only_thresholds(settings);
    return query;
}

void write_session_files(const Session& session, const FileQuery& query) {
    const Settings& settings = query.settings;
    std::vector<NamedFile> inputs = input_files(session.settings());
    for (const std::string& path : session.datafiles())
        if (path != "-") inputs.push_back({path, "a datafile"});
    if (_writes_rows(settings.output)) {
        const StrictInput strict(settings.strict);
        for (const std::string& text : unmatched_selection(settings, session.state())) notifier::input_warning(text);
    }
    write_output_files(settings, session.state(), inputs, settings.threads);
}

}  // namespace dgx
