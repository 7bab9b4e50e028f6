// Context words of stored N-grams: the (lemma, tag) words seen around an N-gram, with counts.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "read/parser.h"

namespace dgx {

// A lemma index in bits 0-23 and a tag index in bits 24-31 of one 32-bit word. Byte-aligned so
// that it can sit inside the packed N-gram members.
struct __attribute__((packed)) TaggedLemma {
    static constexpr std::uint32_t _lemma_bits_mask = 0xFFFFFF;
    static constexpr std::size_t _last_bit_index = 3;

    std::uint32_t value;

    // The lemma index with its top byte replaced by the tag index.
    static TaggedLemma make(std::uint32_t lemma, std::uint8_t tag) {
        return TaggedLemma{(lemma & _lemma_bits_mask) | (static_cast<std::uint32_t>(tag) << (8 * _last_bit_index))};
    }
    std::uint32_t lemma() const { return value & _lemma_bits_mask; }
    std::uint8_t tag() const { return static_cast<std::uint8_t>(value >> (8 * _last_bit_index)); }
};
static_assert(sizeof(TaggedLemma) == 4 && alignof(TaggedLemma) == 1);

// One context word of an N-gram with its count; the top bit of frequency marks the word just
// before or after a full N-gram (narrow context) rather than a word of the context window.
struct PartOfContext {
    static constexpr std::uint32_t _max_frequency = 0x7fffffff;
    static constexpr std::uint32_t _narrow_flag_bitmask = 0x80000000;

    std::uint32_t frequency;
    TaggedLemma tagged_lemma;

    PartOfContext() : frequency(0), tagged_lemma{0} {}
    // An entry of count 1 for the given word.
    PartOfContext(TaggedLemma word, bool narrow)
        : frequency(1 | (narrow ? _narrow_flag_bitmask : 0)), tagged_lemma(word) {}
    PartOfContext(const Word& word, bool narrow) : PartOfContext(TaggedLemma::make(word.lemma, word.tag), narrow) {}

    // One more occurrence; the count stops at _max_frequency.
    void inc() {
        if ((frequency & _max_frequency) != _max_frequency) ++frequency;
    }

    std::uint32_t count() const { return frequency & _max_frequency; }
    bool narrow() const { return (frequency & _narrow_flag_bitmask) != 0; }
    std::uint32_t lemma() const { return tagged_lemma.lemma(); }
    std::uint8_t tag() const { return tagged_lemma.tag(); }

    // Same word and same kind; counts are not compared.
    bool operator==(const PartOfContext& other) const {
        return tagged_lemma.value == other.tagged_lemma.value && narrow() == other.narrow();
    }
};

// The context list of one N-gram, highest count first.
using ContextList = std::vector<PartOfContext>;

// Adds one occurrence of entry to list (appended with count 1 when new), keeping the list in
// non-increasing order of count; among equal counts the earlier one stays in front.
void add_to_context_list(ContextList& list, const PartOfContext& entry);

}  // namespace dgx
