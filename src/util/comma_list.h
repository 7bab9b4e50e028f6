// Comma-separated option values: "\," stands for a comma inside a value.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace dgx {

// The values of text in order, each without the blanks (spaces, TABs) around it, so "NOUN, PROPN"
// is NOUN and PROPN; an empty text is one empty value, and a backslash before any other
// character stays as it is.
std::vector<std::string> split_comma_list(std::string_view text);

// Adds the values of text to list, as a list option given once more does; a text of blanks alone
// (or none) empties the list instead.
void add_comma_list(std::vector<std::string>& list, std::string_view text);

}  // namespace dgx
