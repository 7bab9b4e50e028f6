// Relation labels given on the command line (--rel, --skip-rel) and the codes they stand for.
//
// A label is known when some datafile format has it: an analytical function of the six-column
// table, a UD relation or one of the UD subtypes with a code of its own. A UD relation without a
// subtype stands for its subtypes too, an analytical function without a suffix for its "_Ap",
// "_Co" and "_Pa" forms.
#pragma once

#include <bitset>
#include <optional>
#include <string>
#include <vector>

#include "cli/config.h"

namespace dgx {

// One bit per one-byte relation code.
using RelationCodes = std::bitset<256>;

// The codes of labels, or the message of the first label that cannot be used: one no format
// knows, or a UD subtype when set is RelationSet::base (such a run counts every subtype as its
// base). option names the option in the message ("rel" for --rel).
struct RelationCodesResult {
    RelationCodes codes;
    std::optional<std::string> error;
};
RelationCodesResult relation_codes(const std::vector<std::string>& labels, RelationSet set, const std::string& option);

}  // namespace dgx
