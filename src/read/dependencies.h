// Analytical-function labels and their one-byte codes.
#pragma once

#include <cstddef>
#include <map>
#include <string>

namespace dgx {

// Label text by code; a code is the position of its label in this table.
extern const char* const dependency_to_cstring_tab[118];

namespace dependency {
// Codes of "Head" (root member of every N-gram) and "Undef" (any unknown label): their positions
// in the table.
inline constexpr unsigned char head = 96;
inline constexpr unsigned char undef = 117;
// Number of labels in the table.
inline constexpr std::size_t count = 118;
}  // namespace dependency

// Codes past the table are the CoNLL-U relations of read/ud_relations.h.
const char* dependency2cstring(unsigned char code);

// Exact, case-sensitive lookup; unknown labels give dependency::undef.
unsigned char string2dependency(std::string& label);
// Same result for the label of len bytes at text, without building a string; faster, for the
// parser.
unsigned char string2dependency(const char* text, std::size_t len);

}  // namespace dgx
