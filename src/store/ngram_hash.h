// The N-gram hashes: the 64-bit bucket hash and digest, and the 32-bit build's narrower hash.
#pragma once

#include <cstdint>
#include <cstring>

#include "store/ngram.h"
#include "util/hash_mix.h"

namespace dgx {

class NGramHashCounter {
public:
    // Per member count (0 to 8): how each member is folded into the 64-bit hash.
    static const std::uint64_t _bits_per_member[9];
    static const std::uint64_t _lemma_bitmasks[9];
    static const std::uint64_t _parent_bitmasks[9];
    static const std::uint64_t _dependency_bitmasks[9];
    static const std::uint64_t _dp_shift[9];

    static constexpr std::uint64_t _seed = 0xDEADBEEFFEEDDEAFull;

    // The hash of a record of the narrow layout.
    static std::uint64_t count_hash(const NGram* ngram);
    // The same of a record whose members are member_size bytes: its whole lemma indices, which
    // are those of the narrow layout wherever they fit it.
    template <std::size_t member_size>
    static std::uint64_t count_hash(const NGram* ngram);
    // True when the tables cover N-grams of n members.
    static bool check(unsigned char n);
};

// The hashes and the comparison of the records of one layout: every call tells the two member
// sizes apart once per record, the loops over the members are compiled for each.
struct NGramHasher {
    NGramHasher() = default;
    explicit NGramHasher(const NGramLayout& layout) : wide(layout.wide) {}

    std::uint64_t operator()(const NGram* ngram) const {
        return wide ? NGramHashCounter::count_hash<NGramLayout::wide_member_size>(ngram)
                    : NGramHashCounter::count_hash(ngram);
    }
    // A 64-bit mix of all member bytes, independent of the bucket choice. Its top 16 bits are the
    // fingerprint kept beside each pointer, so that a probe rejects most other records
    // without touching them; its low bits place the record in the lookup table. A wide member is
    // mixed as the eight bytes it has, a narrow one as its six: the same number for the same
    // indices.
    static std::uint64_t digest(const NGram* ngram) { return digest<NGramLayout::narrow_member_size>(ngram); }
    template <std::size_t member_size>
    static std::uint64_t digest(const NGram* ngram);
    static std::uint16_t fingerprint(const NGram* ngram) { return static_cast<std::uint16_t>(digest(ngram) >> 48); }
    // The digest of a record of this layout.
    std::uint64_t record_digest(const NGram* ngram) const {
        return wide ? digest<NGramLayout::wide_member_size>(ngram) : digest(ngram);
    }
    bool equal(const NGram& a, const NGram& b) const {
        return wide ? same_record<NGramLayout::wide_member_size>(a, b) : a == b;
    }

    bool wide = false;
};

// The same hash folded into 32 bits, for the 32-bit build's chained table: seed 0xDEADBEEF and
// narrower member fields. A member's value is ((parent_position AND parent mask) OR
// (dependency_code AND dependency mask)) shifted left by _dp_shift, OR (lemma index AND lemma
// mask); member k is XOR-ed in at bit k * _bits_per_member, and bits past bit 31 are dropped.
// The tag index never takes part. Per member count m:
//
//   m  bits  lemma bits   parent bits  dependency bits  member places
//   1   32   0-23         0-1 at 24-25  2-6 at 26-30    0
//   2   16   0-9          0-1 at 10-11  2-5 at 12-15    0, 16
//   3   11   0-7          0-1 at 8-9    2 at 10         0, 11, 22 (the last loses bit 10)
//   4    8   0-5          0-1 at 6-7    none            0, 8, 16, 24
//   5    6   0-5          none          none            0, 6, ..., 24
//   6    5   0-4          none          none            0, 5, ..., 25
//   7    5   0-4          none          none            0, 5, ..., 30 (the last keeps bits 0-1)
//   8    4   0-3          none          none            0, 4, ..., 28
//
// Lemma indices are handed out in order of first appearance, so their low bits vary most and
// get the room; fewer members leave room for the relation inside the N-gram as well.
class NGramHashCounter32 {
public:
    static const std::uint32_t _bits_per_member[9];
    static const std::uint32_t _lemma_bitmasks[9];
    static const std::uint32_t _parent_bitmasks[9];
    static const std::uint32_t _dependency_bitmasks[9];
    static const std::uint32_t _dp_shift[9];

    static constexpr std::uint32_t _seed = 0xDEADBEEFu;

    static std::uint32_t count_hash(const NGram* ngram);
    template <std::size_t member_size>
    static std::uint32_t count_hash(const NGram* ngram);
};

struct NGramHasher32 {
    NGramHasher32() = default;
    explicit NGramHasher32(const NGramLayout& layout) : wide(layout.wide) {}

    std::uint32_t operator()(const NGram* ngram) const {
        return wide ? NGramHashCounter32::count_hash<NGramLayout::wide_member_size>(ngram)
                    : NGramHashCounter32::count_hash(ngram);
    }
    bool equal(const NGram& a, const NGram& b) const {
        return wide ? same_record<NGramLayout::wide_member_size>(a, b) : a == b;
    }

    bool wide = false;
};

// Inline: every lookup of the store and of the frequency walk starts here.
template <std::size_t member_size>
inline std::uint64_t NGramHasher::digest(const NGram* ngram) {
    const std::size_t m = ngram->members_count();
    const char* bytes = ngram->member_bytes();
    std::uint64_t acc = hash_mix_seed;
    for (std::size_t k = 0; k < m; ++k, bytes += member_size) {
        std::uint64_t x = 0;
        std::memcpy(&x, bytes, member_size);
        acc = hash_mix(acc, x);
    }
    return acc;
}

// The lemma index of member k, whole.
template <std::size_t member_size>
inline std::uint32_t _hashed_lemma(const NGram* ngram, std::size_t k) {
    const char* member = ngram->member_bytes() + k * member_size;
    std::uint32_t low;
    std::memcpy(&low, member, 4);
    low &= 0xFFFFFF;
    if constexpr (member_size == NGramLayout::wide_member_size)
        return low | static_cast<std::uint32_t>(static_cast<unsigned char>(member[6])) << 24;
    return low;
}

template <std::size_t member_size>
std::uint64_t NGramHashCounter::count_hash(const NGram* ngram) {
    const std::size_t m = ngram->members_count();
    const std::uint64_t step = _bits_per_member[m];
    std::uint64_t h = _seed;
    std::uint64_t p = 0;
    for (std::size_t k = 0; k < m; ++k, p += step) {
        const NGram::Member& member = *reinterpret_cast<const NGram::Member*>(ngram->member_bytes() + k * member_size);
        const std::uint64_t v =
            (((member.parent_position & _parent_bitmasks[m]) | (member.dependency_code & _dependency_bitmasks[m]))
             << _dp_shift[m]) |
            (_hashed_lemma<member_size>(ngram, k) & _lemma_bitmasks[m]);
        h ^= v << p;
    }
    return h;
}

template <std::size_t member_size>
std::uint32_t NGramHashCounter32::count_hash(const NGram* ngram) {
    const std::size_t m = ngram->members_count();
    const std::uint32_t step = _bits_per_member[m];
    std::uint32_t h = _seed;
    std::uint32_t p = 0;
    for (std::size_t k = 0; k < m; ++k, p += step) {
        const NGram::Member& member = *reinterpret_cast<const NGram::Member*>(ngram->member_bytes() + k * member_size);
        const std::uint32_t v =
            (((member.parent_position & _parent_bitmasks[m]) | (member.dependency_code & _dependency_bitmasks[m]))
             << _dp_shift[m]) |
            (_hashed_lemma<member_size>(ngram, k) & _lemma_bitmasks[m]);
        h ^= v << p;
    }
    return h;
}

}  // namespace dgx
