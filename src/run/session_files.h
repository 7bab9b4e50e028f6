// The command line's output files for a session's counts, asked for after counting: each file
// the bytes a run with the session's counting options and these output options writes.
#pragma once

#include <string>
#include <vector>

#include "run/session.h"

namespace dgx {

// The settings of writing files from the session's counts: the arguments (output files, the
// table's and the rating's options; no datafile) scanned as the command line would scan them with
// the session's counting options, and checked as its start-up does. The command line a page shows
// is the session's counting arguments followed by these. Throws OptionFailure or Failure.
struct FileQuery {
    Settings settings;
    std::unique_ptr<ArgumentVector> arguments;  // what settings point into
};
std::unique_ptr<FileQuery> file_query(const Session& session, const std::vector<std::string>& arguments);

// Writes the files of the query as a run writes them, on the session's threads (outputs checked
// against each other, the session's inputs and, without --force, files holding a corpus; none left
// partial). Warns, as a run does after counting, of selection values no word has when rows are
// written. Throws Failure.
void write_session_files(const Session& session, const FileQuery& query);

}  // namespace dgx
