// Start-up work done before any output file is opened: the start-up checks and the datafile list.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace dgx {

// Prepares the N-gram model, the store, the contingency tables and the rule filters for the
// settings of the run, and warns about options without effect. False, after its fatal message,
// only when a rule file cannot be opened.
bool startup_init();

// Reads the list named by -i (one path per line, each prefixed with -d as given), appends the
// paths to files and adds their byte sizes to total. Reports every unreadable datafile before
// returning false; also false when the list cannot be opened or lists nothing.
bool read_and_check_input_datafiles(std::vector<std::string>& files, std::size_t& total);

}  // namespace dgx
