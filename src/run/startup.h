// Start-up checks, run before any output file is opened.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace dgx {

// Prepares the N-gram model, the store, the contingency tables and the rule filters for the
// settings of the run, and warns about options without effect. False, after its fatal message,
// only when a rule file cannot be opened.
bool startup_init();

}  // namespace dgx
