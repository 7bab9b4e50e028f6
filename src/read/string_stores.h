// The two string stores of a run: lemmas and morphologic tags.
#pragma once

#include <cstdint>

#include "util/string_store.h"

namespace dgx {

// Tag indices are 16-bit; the narrow member layout keeps 8 bits of them.
using TagStore = StringStore<std::uint16_t>;

struct StringStoreLimits {
    // Narrow members keep 24 bits of a lemma index and 8 of a tag index, so the lemma store
    // stops short of 2^24 strings and the tag store short of 2^8; wide members keep 32 and 16.
    static constexpr unsigned long lemmas_limit = 0xFFFFFFUL;
    static constexpr unsigned long tags_limit = 0xFFUL;
    static constexpr unsigned long wide_lemmas_limit = 0xFFFFFFFFUL;
    static constexpr unsigned long wide_tags_limit = 0xFFFFUL;

    // The limits of the member layout.
    static StringStoreLimits of_layout(bool wide) {
        StringStoreLimits limits;
        if (wide) {
            limits.lemmas = wide_lemmas_limit;
            limits.tags = wide_tags_limit;
        }
        return limits;
    }

    unsigned long longest = 65535;  // longest string either store takes
    unsigned long lemmas = lemmas_limit;
    unsigned long tags = tags_limit;
};

struct StringStores {
    static constexpr unsigned long lemmas_limit = StringStoreLimits::lemmas_limit;
    using Limits = StringStoreLimits;

    explicit StringStores(const Limits& limits = {})
        : lemmas(limits.longest, limits.lemmas), tags(limits.longest, limits.tags) {}

    StringStore<unsigned int> lemmas;
    TagStore tags;
};

}  // namespace dgx
