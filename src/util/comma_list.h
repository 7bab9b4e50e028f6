// Comma-separated option values: "\," stands for a comma inside a value.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace dgx {

// The values of text in order; an empty text is one empty value, and a backslash before any other
// character stays as it is.
std::vector<std::string> split_comma_list(std::string_view text);

}  // namespace dgx
