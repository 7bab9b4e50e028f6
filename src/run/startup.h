// Start-up checks, run before any output file is opened.
#pragma once

#include "cli/config.h"

namespace dgx {

// Reads the rule files into the counting part of the configuration and warns about options
// without effect. False, after its fatal message, only when a rule file cannot be opened.
bool startup_init(Settings& settings);

}  // namespace dgx
