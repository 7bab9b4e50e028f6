// One word of a sentence as the reader hands it on.
#pragma once

#include <cstdint>

namespace dgx {

// Lemma and tag are indices into the string stores; order and parent count from 1 in the
// sentence (parent 0: the root); dependency is the label's code.
struct Word {
    std::uint32_t lemma;
    std::uint16_t tag;
    std::uint16_t order;
    std::uint16_t parent;
    std::uint8_t dependency;
    // left out by --skip-rel or --skip-tag: counted in its sentence, but in no N-gram or context
    bool skipped = false;
};

}  // namespace dgx
