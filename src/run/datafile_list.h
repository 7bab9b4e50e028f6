// The datafile list named by -i.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "cli/config.h"

namespace dgx {

// The datafiles of a run in list order, and their byte sizes added up (standard input has none).
struct Datafiles {
    std::vector<std::string> paths;
    std::size_t total = 0;
};

// Reads the list named by -i (one path per line, each prefixed with -d as given; "-" for the list
// or a line "-": standard input), or takes the datafiles named on the command line without -i.
// Throws Failure with a message for every unreadable datafile, in list order; also when the list
// cannot be opened or lists nothing, and when standard input is named more than once.
Datafiles read_and_check_input_datafiles(const Settings& settings);

}  // namespace dgx
