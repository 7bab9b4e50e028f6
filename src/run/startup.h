// Start-up checks, run before any output file is opened.
#pragma once

#include "cli/config.h"

namespace dgx {

// Reads the rule files into the counting part of the configuration and warns about options
// without effect. Throws Failure when a rule file cannot be opened or a selection or skip option
// cannot work (an unknown relation label, a subtype under --relations=base, tag patterns without
// tags).
void startup_init(Settings& settings);

}  // namespace dgx
