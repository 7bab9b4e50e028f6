// The datafile list named by -i.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "cli/config.h"

namespace dgx {

// Reads the list named by -i (one path per line, each prefixed with -d as given; "-" for the list
// or a line "-": standard input), or takes the datafiles named on the command line without -i,
// appends the paths to files and adds their byte sizes to total. Reports every unreadable
// datafile before returning false; also false when the list cannot be opened or lists nothing,
// and when standard input is named more than once.
bool read_and_check_input_datafiles(const Settings& settings, std::vector<std::string>& files, std::size_t& total);

}  // namespace dgx
