// A counting session for callers inside another program (the Python module): the datafiles are
// counted once, as the command line would count them, and the counts are then rated as often as
// asked, each time with other table options, without counting again. Nothing is written.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "cli/config.h"
#include "rate/rating_walk.h"
#include "rate/row_selection.h"
#include "run/run_state.h"
#include "util/failure.h"

namespace dgx {

// What the option scan refused: its fatal message, and the line before it that names the option,
// its value and what it takes (empty where the message says it already). The messages are the
// cause, then the message, as the command line prints them.
class OptionFailure : public Failure {
public:
    OptionFailure(std::string cause, std::string message);
    const std::string& cause() const { return _cause; }
    const std::string& message() const { return _message; }

private:
    std::string _cause;
    std::string _message;
};

// Arguments in storage that stays put, since Settings keep pointers into them, and the argv the
// option scan takes (the program's name first).
class ArgumentVector {
public:
    explicit ArgumentVector(const std::vector<std::string>& arguments);
    ArgumentVector(const ArgumentVector&) = delete;
    ArgumentVector& operator=(const ArgumentVector&) = delete;
    int argc() const { return static_cast<int>(_argv.size()) - 1; }
    char** argv() { return _argv.data(); }

private:
    std::vector<std::unique_ptr<char[]>> _strings;
    std::vector<char*> _argv;  // null-terminated, as main's
};

// The rating and table options of one question to a session, checked as the command line checks
// them against the session's counting options.
struct TableQuery {
    TableQuery() = default;
    TableQuery(const TableQuery&) = delete;
    TableQuery& operator=(const TableQuery&) = delete;

    // The session's counting part, with the rating part and the table's --sort and --top of the
    // question
    Settings settings;
    // the rows the question selects; null when it selects every row
    std::unique_ptr<RowSelection> selection;
    std::unique_ptr<ArgumentVector> arguments;  // what settings point into
};

class Session {
public:
    // Scans the arguments (no program name, no output option) as the command line, runs its
    // start-up checks but those of the output files, reads the datafile list and counts every
    // datafile, count files among them merged. Warnings go to notifier::error, progress to
    // notifier::progress. Throws OptionFailure for what the scan refuses and Failure for what
    // ends a run (Cancelled once a cancel request is seen).
    explicit Session(const std::vector<std::string>& arguments);
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    // The configuration counted with; its output files are unset.
    const Settings& settings() const { return _settings; }
    const RunState& state() const { return *_state; }
    // The datafiles as the list gave them, in counting order.
    const std::vector<std::string>& datafiles() const { return _datafiles; }

    // Scans the options of a question (--sort, --top, -tf, -te, the thresholds, -ta or -to and
    // the selection options) as the command line would with this session's counting options,
    // and checks them as its start-up does. Warns, as the command line does after counting, of
    // selection values that no word has. Throws OptionFailure or Failure as the constructor.
    std::unique_ptr<TableQuery> query(const std::vector<std::string>& arguments) const;

    // The rating walk of the question over the counts, on that many threads when every observer
    // can format rows on worker threads.
    void rate(const TableQuery& query, std::span<RowObserver* const> observers, unsigned threads = 1) const;

private:
    ArgumentVector _arguments;
    Settings _settings;
    std::vector<std::string> _datafiles;
    std::unique_ptr<RunState> _state;
};

}  // namespace dgx
