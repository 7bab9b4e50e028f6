// Universal Dependencies relations and their one-byte codes, for CoNLL-U input.
//
// The analytical-function table takes codes 0 to 117; the UD relations follow it in a fixed
// order, so a code never depends on the labels a run happens to meet: first the 37 universal
// relations, then a fixed list of common subtypes, each list in byte order of the names.
#pragma once

#include <cstddef>
#include <string_view>

namespace dgx {

namespace ud {

inline constexpr unsigned char first_code = 118;
inline constexpr std::size_t universal_count = 37;
inline constexpr std::size_t subtype_count = 35;
inline constexpr std::size_t count = universal_count + subtype_count;

// Names by code - first_code.
extern const char* const names[count];

// How a label was turned into a code.
enum class Match {
    exact,    // a universal relation, a listed subtype or an analytical function
    folded,   // a subtype outside the list, counted as its universal base relation
    unknown,  // nothing known: counted as Undef
};

struct Relation {
    unsigned char code;
    Match match;
};

// The code of a CoNLL-U DEPREL. With base_only every subtype folds into its base, and such a fold
// counts as exact (it was asked for).
Relation relation(std::string_view label, bool base_only);

}  // namespace ud

}  // namespace dgx
