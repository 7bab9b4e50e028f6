// The loop over the datafiles of a run.
#pragma once

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "cli/config.h"
#include "run/run_state.h"
#include "util/failure.h"

namespace dgx {

// Significant digits of the overall progress percentage.
inline constexpr std::uint32_t processing_progress_precision = 4;

// Runs the extraction pass over every datafile in turn, with progress messages, per-datafile
// statistics and the optional frequency sort afterwards. Exhausted memory, a full string store,
// a count file that cannot be merged and an input warning under --strict end the loop with a
// Failure.
void process(const Settings& settings, RunState& run, std::vector<std::string>& files, std::size_t total);

}  // namespace dgx
