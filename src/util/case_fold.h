// Unicode case folding of lemmas and word forms (--lower), through utf8proc.
#pragma once

#include <string>
#include <string_view>

namespace dgx {

// False in a build without utf8proc (the 32-bit build): nothing is folded there.
bool case_folding_available();

// Full Unicode case folding of text, without any normalisation: the valid UTF-8 stretches are
// folded, every byte that is not part of valid UTF-8 is kept as it is. Unchanged where folding is
// not available.
std::string fold_case(std::string_view text);
// The same into out, reusing its memory.
void fold_case(std::string_view text, std::string& out);

// The Unicode version of the folding tables ("15.0.0"); empty where folding is not available.
std::string case_folding_unicode_version();

}  // namespace dgx
