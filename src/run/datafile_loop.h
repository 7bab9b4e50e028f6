// The loop over the datafiles of a run.
#pragma once

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "run/fatal_error.h"

namespace dgx {

// Significant digits of the overall progress percentage.
extern std::uint32_t processing_progress_precision;

// Runs the extraction pass over every datafile in turn, with progress messages, per-datafile
// statistics and the optional frequency sort afterwards. Exhausted memory and a full string
// store end the loop with fatal_error.
void process(std::vector<std::string>& files, std::size_t total);

}  // namespace dgx
