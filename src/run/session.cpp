/*
 * Counts a set of datafiles once and then answers rating questions from the kept counts. The
 * constructor scans the arguments, runs the start-up checks, reads the datafile list and fills the
 * RunState. After that, query scans the options of one question, joins them to the session's
 * counting options and builds the row selection, and rate walks the counts with the result.
 * Settings hold pointers into an ArgumentVector, so the vector that a scan used has to live as
 * long as the settings it gave.
 */
#include "run/session.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <utility>

#include "cli/notifier.h"
#include "cli/params.h"
#include "run/datafile_list.h"
#include "run/datafile_loop.h"
#include "run/selection_check.h"
#include "run/startup.h"
#include "util/cancel.h"

namespace dgx {

namespace {

std::vector<std::string> _option_messages(const std::string& cause, const std::string& message) {
    if (cause.empty()) return {message};
    return {cause, message};
}

// The arguments of a scan: the program's name, the given ones, and an output that makes the
// configuration complete (the session writes nothing; the output is cleared after the scan).
std::vector<std::string> _scanned(const std::vector<std::string>& arguments) {
    std::vector<std::string> all;
    all.reserve(arguments.size() + 2);
    all.emplace_back("depgram");
    all.insert(all.end(), arguments.begin(), arguments.end());
    all.emplace_back("--tsv=-");
    return all;
}

Settings _parsed(ArgumentVector& arguments) {
    ParamsResult params = parse_params(arguments.argc(), arguments.argv());
    if (!params.ok()) throw OptionFailure(std::move(params.cause), std::move(params.error));
    return std::move(params.settings);
}

// Nothing is written: every output file's path goes, the table's options stay.
void _clear_outputs(OutputOptions& output) {
    output.output_file = nullptr;
    output.context_output_file = nullptr;
    output.stats_file = nullptr;
    output.morphologic_filter_stats_file = nullptr;
    output.table_file = nullptr;
    output.counts_file = nullptr;
    output.examples_file = nullptr;
    output.html_file = nullptr;
}

}  // namespace

// The base is initialised first and reads both strings; they are moved into the members only
// afterwards, so the messages are built from intact text.
OptionFailure::OptionFailure(std::string cause, std::string message)
    : Failure(_option_messages(cause, message)), _cause(std::move(cause)), _message(std::move(message)) {}

// Each argument gets a heap array of its own, so the pointers in _argv do not depend on where
// _strings keeps its elements. Three arguments give four entries in _argv, the last one null, and
// argc() reports 3.
ArgumentVector::ArgumentVector(const std::vector<std::string>& arguments) {
    _strings.reserve(arguments.size());
    _argv.reserve(arguments.size() + 1);
    for (const std::string& argument : arguments) {
        _strings.emplace_back(new char[argument.size() + 1]);
        std::memcpy(_strings.back().get(), argument.c_str(), argument.size() + 1);
        _argv.push_back(_strings.back().get());
    }
    _argv.push_back(nullptr);
}

Session::Session(const std::vector<std::string>& arguments) : _arguments(_scanned(arguments)) {
    _settings = _parsed(_arguments);
    // This has to run while the output options are still set: with a context filter file but no
    // context output file, it warns and does not load the context rules. Clearing the outputs
    // first would count without that filter.
    startup_init(_settings);
    Datafiles datafiles = read_and_check_input_datafiles(_settings);
    _datafiles = datafiles.paths;
    _clear_outputs(_settings.output);

    _state = std::make_unique<RunState>(_settings);
    const StrictInput strict(_settings.strict);
    // an old request must not end this count
    clear_cancel();
    try {
        process(_settings, *_state, datafiles.paths, datafiles.total);
    } catch (const Failure&) {
        // The bare rethrow keeps the type of a Failure subclass, which a new Failure made from the
        // text would lose.
        throw;
    } catch (const std::exception& e) {
        // whatever else ends the datafile loop ends the count with its text, as it ends a run
        throw Failure(e.what());
    }
}

std::unique_ptr<TableQuery> Session::query(const std::vector<std::string>& arguments) const {
    auto query = std::make_unique<TableQuery>();
    // The scan gets the session's N and "-" as its datafile, which is never read here. With N of 3
    // it sees depgram -n 3 -, then the question's options, then --tsv=-.
    std::vector<std::string> all{"-n", std::to_string(_settings.counting.n), "-"};
    all.insert(all.end(), arguments.begin(), arguments.end());
    query->arguments = std::make_unique<ArgumentVector>(_scanned(all));
    Settings scanned = _parsed(*query->arguments);
    Settings& settings = query->settings;
    // The session's counting options replace the scanned ones, so a question cannot change how the
    // counts were made. The checks below depend on this copy, since they take N and the relation
    // set from settings.
    settings.counting = _settings.counting;
    // The scanned rating is moved out here, so the later steps read settings.rating instead.
    settings.rating = std::move(scanned.rating);
    settings.output.precision = _settings.output.precision;
    settings.output.table_sort = scanned.output.table_sort;
    settings.output.table_top = scanned.output.table_top;
    settings.output.table_sort_column = scanned.output.table_sort_column;
    settings.output.table_top_rows = scanned.output.table_top_rows;
    settings.threads = _settings.threads;
    if (const auto problem = selection_problem(settings)) throw Failure(*problem);
    warn_pairs_only_thresholds(settings);
    const StrictInput strict(_settings.strict);
    for (const std::string& text : unmatched_selection(settings, *_state)) notifier::input_warning(text);
    auto selection =
        std::make_unique<RowSelection>(settings.rating.selection, settings.counting.read, _state->strings,
                                       _state->ngrams.layout());
    // An inactive selection is dropped, and rate then passes on a null pointer.
    if (selection->active()) query->selection = std::move(selection);
    return query;
}

// The query should come from this same session, because its selection was built with the strings
// and the N-gram layout of this state.
void Session::rate(const TableQuery& query, std::span<RowObserver* const> observers, unsigned threads) const {
    rate_rows(_state->ngrams, query.settings.rating, observers, query.selection.get(), threads);
}

}  // namespace dgx
