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

    static std::uint64_t count_hash(const NGram* ngram);
    // True when the tables cover N-grams of n members.
    static bool check(unsigned char n);
};

struct NGramHasher {
    std::uint64_t operator()(const NGram* ngram) const { return NGramHashCounter::count_hash(ngram); }
    // A 64-bit mix of all member bytes, independent of the bucket choice. Its top 16 bits are the
    // fingerprint kept beside each pointer, so that a probe rejects most other records
    // without touching them; its low bits place the record in the lookup table.
    static std::uint64_t digest(const NGram* ngram);
    static std::uint16_t fingerprint(const NGram* ngram) { return static_cast<std::uint16_t>(digest(ngram) >> 48); }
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
};

struct NGramHasher32 {
    std::uint32_t operator()(const NGram* ngram) const { return NGramHashCounter32::count_hash(ngram); }
};

// Inline: every lookup of the store and of the frequency walk starts here.
inline std::uint64_t NGramHasher::digest(const NGram* ngram) {
    const std::size_t m = ngram->members_count();
    const char* bytes = reinterpret_cast<const char*>(ngram->members());
    std::uint64_t acc = hash_mix_seed;
    for (std::size_t k = 0; k < m; ++k, bytes += sizeof(NGram::Member)) {
        std::uint64_t x = 0;
        std::memcpy(&x, bytes, sizeof(NGram::Member));
        acc = hash_mix(acc, x);
    }
    return acc;
}

}  // namespace dgx
