// The two string stores of a run: lemmas and morphologic tags.
#pragma once

#include "util/string_store.h"

namespace dgx {

struct StringStoreLimits {
    // Members keep 24 bits of a lemma index, so the lemma store stops short of 2^24 strings.
    static constexpr unsigned long lemmas_limit = 0xFFFFFFUL;

    unsigned long longest = 65535;  // longest string either store takes
    unsigned long lemmas = lemmas_limit;
    unsigned long tags = 255;
};

struct StringStores {
    static constexpr unsigned long lemmas_limit = StringStoreLimits::lemmas_limit;
    using Limits = StringStoreLimits;

    explicit StringStores(const Limits& limits = {})
        : lemmas(limits.longest, limits.lemmas), tags(limits.longest, limits.tags) {}

    StringStore<unsigned int> lemmas;
    StringStore<unsigned char> tags;
};

}  // namespace dgx
