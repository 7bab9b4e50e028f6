// Start-up checks, run before any output file is opened.
#pragma once

#include <optional>
#include <string>

#include "cli/config.h"

namespace dgx {

// Reads the rule files into the counting part of the configuration and warns about options
// without effect. Throws Failure when a rule file cannot be opened or a selection or skip option
// cannot work (an unknown relation label, a subtype under --relations=base, tag patterns without
// tags).
void startup_init(Settings& settings);

// The message of the first selection or skip option that cannot work (an unknown relation
// label, a subtype under --relations=base, tag patterns without tags), or nothing.
std::optional<std::string> selection_problem(const Settings& settings);

// Warns of the thresholds of measures that only pairs have, when the N-grams are larger.
void warn_pairs_only_thresholds(const Settings& settings);

}  // namespace dgx
