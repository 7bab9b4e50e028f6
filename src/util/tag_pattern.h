// Tag patterns of the selection and skip options: "-" stands for any character at its place.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace dgx {

// The tag is at least as long as the pattern and agrees with it at every place the pattern does
// not leave open, so "NN" matches "NNS" and "VERB" matches "VERB" alone among UD tags.
inline bool tag_matches(std::string_view pattern, std::string_view tag) {
    if (tag.size() < pattern.size()) return false;
    for (std::size_t i = 0; i < pattern.size(); ++i)
        if (pattern[i] != '-' && pattern[i] != tag[i]) return false;
    return true;
}

inline bool tag_matches_any(const std::vector<std::string>& patterns, std::string_view tag) {
    for (const std::string& pattern : patterns)
        if (tag_matches(pattern, tag)) return true;
    return false;
}

}  // namespace dgx
