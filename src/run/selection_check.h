// Selection values that no counted word has (--head-tag=verb where the tag is VERB): the table
// would be a header alone, so they are warned about once counting is over.
#pragma once

#include <string>
#include <vector>

#include "cli/config.h"
#include "run/run_state.h"

namespace dgx {

// The warnings, in the order --rel, --head-tag, --dep-tag, --lemma and each list's order, each
// with the closest value seen, then --sketch's lemma in no counted pair (or in none with the tag of
// --sketch-tag):
//   --head-tag: no word has the tag "verb" (tags seen include VERB).
//   Lemma "Make" of --sketch is in no counted pair (did you mean "make"? --lower folds case).
std::vector<std::string> unmatched_selection(const Settings& settings, const RunState& run);

}  // namespace dgx
