/*
 * Folds an N-gram's members into one 64-bit or 32-bit word by masking each member's fields,
 * shifting them to the member's own place and XOR-ing them into a seed. The member count picks the
 * column of every table, so the five tables of a class must be changed together. Tags and counters
 * stay out, so records differing only in tags collide and need a full comparison.
 */
#include "store/ngram_hash.h"

#include <cstring>

namespace dgx {

// Places may run past the top: three members start at bits 0, 22 and 44, and the last one loses
// its two highest dependency bits.
const std::uint64_t NGramHashCounter::_bits_per_member[9] = {0, 64, 32, 22, 16, 13, 11, 10, 8};
const std::uint64_t NGramHashCounter::_lemma_bitmasks[9] = {0,    0xFFFFFFFF, 0xFFFFFF, 0xFFFF, 0x3FF,
                                                            0xFF, 0xFF,       0xFF,     0xFF};
// Two bits are kept, so parent positions 1 and 5 look the same.
const std::uint64_t NGramHashCounter::_parent_bitmasks[9] = {0, 0x3, 0x3, 0x3, 0x3, 0x3, 0x0, 0x0, 0x0};
const std::uint64_t NGramHashCounter::_dependency_bitmasks[9] = {0, 0x7C, 0x7C, 0x3C, 0x3C, 0x1C, 0x1C, 0x0C, 0x04};
// With six members no parent bits are kept, so a shift of 6 puts dependency bits 2 to 4 at 8 to
// 10, right above the lemma bits.
const std::uint64_t NGramHashCounter::_dp_shift[9] = {0, 32, 24, 16, 10, 8, 6, 6, 0};

std::uint64_t NGramHashCounter::count_hash(const NGram* ngram) {
    const std::size_t m = ngram->members_count();
    const std::uint64_t lemma_mask = _lemma_bitmasks[m];
    const std::uint64_t parent_mask = _parent_bitmasks[m];
    const std::uint64_t dependency_mask = _dependency_bitmasks[m];
    const std::uint64_t dp_shift = _dp_shift[m];
    const std::uint64_t step = _bits_per_member[m];
    const NGram::Member* member = ngram->members();
    std::uint64_t h = _seed;
    std::uint64_t p = 0;
    for (std::size_t k = 0; k < m; ++k, p += step) {
        const std::uint64_t v =
            (((member[k].parent_position & parent_mask) | (member[k].dependency_code & dependency_mask)) << dp_shift) |
            (member[k].lemma() & lemma_mask);
        // p reaches at most 60, with seven members, so the shift stays below the word's width.
        h ^= v << p;
    }
    return h;
}

bool NGramHashCounter::check(unsigned char n) { return n <= 8; }

const std::uint32_t NGramHashCounter32::_bits_per_member[9] = {0, 32, 16, 11, 8, 6, 5, 5, 4};
// With two members ten lemma bits remain, so lemmas 3 and 1027 fold to the same value.
const std::uint32_t NGramHashCounter32::_lemma_bitmasks[9] = {0, 0xFFFFFF, 0x3FF, 0xFF, 0x3F, 0x3F, 0x1F, 0x1F, 0xF};
const std::uint32_t NGramHashCounter32::_parent_bitmasks[9] = {0, 0x3, 0x3, 0x3, 0x3, 0x0, 0x0, 0x0, 0x0};
const std::uint32_t NGramHashCounter32::_dependency_bitmasks[9] = {0, 0x7C, 0x3C, 0x04, 0x0, 0x0, 0x0, 0x0, 0x0};
const std::uint32_t NGramHashCounter32::_dp_shift[9] = {0, 24, 10, 8, 6, 0, 0, 0, 0};

std::uint32_t NGramHashCounter32::count_hash(const NGram* ngram) {
    const std::size_t m = ngram->members_count();
    const std::uint32_t lemma_mask = _lemma_bitmasks[m];
    const std::uint32_t parent_mask = _parent_bitmasks[m];
    const std::uint32_t dependency_mask = _dependency_bitmasks[m];
    const std::uint32_t dp_shift = _dp_shift[m];
    const std::uint32_t step = _bits_per_member[m];
    const NGram::Member* member = ngram->members();
    std::uint32_t h = _seed;
    std::uint32_t p = 0;
    for (std::size_t k = 0; k < m; ++k, p += step) {
        const std::uint32_t v =
            (((member[k].parent_position & parent_mask) | (member[k].dependency_code & dependency_mask)) << dp_shift) |
            (member[k].lemma() & lemma_mask);
        h ^= v << p;  // the last member's place is at most bit 30 for every member count
    }
    return h;
}

}  // namespace dgx
