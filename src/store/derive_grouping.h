// Grouping projections of full N-grams with their equals, cut by the top bits of their digest
// into pieces small enough for the cache, so that grouping touches memory in streams rather than
// probing one large table at random.
#pragma once

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "store/ngram_layout.h"
#include "util/hash_mix.h"
#include "util/huge_pages.h"

namespace dgx::derivation {

// Projections per piece: a piece and its grouping table stay within the second-level cache.
inline constexpr std::size_t piece_target = 8192;
// Pieces are numbered in 16 bits where each entry's piece is noted.
inline constexpr std::size_t max_pieces = 1024;
// Bytes of projections materialised at once; more pieces are done in further rounds, which
// cost little: each entry's piece is noted once per type, so a round projects only its own.
inline constexpr std::size_t round_budget = std::size_t(64) << 20;
// On several threads, a round of this many bytes per thread, if more: 10M words at n = 3 took
// 0.6 s to derive on eight threads with 256 MB rounds against 1.2 s with 64 MB, for 180 MB more.
inline constexpr std::size_t round_share = std::size_t(32) << 20;

// How a type's grouping is cut: projections per piece and bytes per round (the tests make them
// small, so that small stores take many pieces and rounds).
struct Grain {
    std::size_t piece_target = derivation::piece_target;
    std::size_t round_budget = derivation::round_budget;
};

// The bounds of `parts` ranges of [0, size) as even as can be, parts + 1 of them: range k is
// [bounds[k], bounds[k + 1]), empty where there are fewer entries than ranges.
inline std::vector<std::size_t> split_evenly(std::size_t size, std::size_t parts) {
    std::vector<std::size_t> bounds(parts + 1);
    for (std::size_t k = 0; k <= parts; ++k)
        bounds[k] = static_cast<std::size_t>(static_cast<std::uint64_t>(size) * k / parts);
    return bounds;
}

// The pieces each round takes, as the end of its range of pieces: as many as fit the budget of
// bytes given the pieces' sizes in projections of `stride` bytes, at least one.
inline std::vector<std::size_t> round_ends(const std::vector<std::size_t>& sizes, std::size_t stride,
                                           std::size_t budget) {
    std::vector<std::size_t> ends;
    for (std::size_t first = 0; first < sizes.size();) {
        std::size_t last = first, bytes = 0;
        while (last < sizes.size() && (last == first || bytes + sizes[last] * stride <= budget))
            bytes += sizes[last++] * stride;
        ends.push_back(last);
        first = last;
    }
    return ends;
}

// One member's bytes as a number. A narrow member's six are read as four and two bytes: an
// eight-byte read could pass the end of the record, and reading right after a narrower write
// would stall the load.
template <std::size_t member_size>
std::uint64_t member_bits(const char* member) {
    if constexpr (member_size == NGramLayout::wide_member_size) {
        std::uint64_t bits;
        std::memcpy(&bits, member, 8);
        return bits;
    } else {
        std::uint32_t low;
        std::uint16_t high;
        std::memcpy(&low, member, 4);
        std::memcpy(&high, member + 4, 2);
        return low | (static_cast<std::uint64_t>(high) << 32);
    }
}

// Memory for the projections of one round, kept from type to type: fresh memory would be
// zeroed and faulted in again for each.
class Scratch {
public:
    char* get(std::size_t bytes) {
        if (bytes > _size) {
            _space.reset();
            _space.reset(new char[bytes]);
            advise_huge_pages(_space.get(), bytes);
            _size = bytes;
        }
        return _space.get();
    }

private:
    std::unique_ptr<char[]> _space;
    std::size_t _size = 0;
};

// Projections of M members of member_size bytes cut into pieces by the top bits of their digest,
// each piece grouped within the cache. One projection in a piece: digest, count, a 4-byte number
// of what it stands for, then the members.
template <std::size_t member_size, std::size_t M>
class PieceGrouping {
public:
    static constexpr std::size_t key_size = member_size * M;
    static constexpr std::size_t key_at = 20;
    static constexpr std::size_t stride = key_at + key_size;

    PieceGrouping(std::size_t entries, std::size_t target) {
        const std::size_t wanted = std::bit_ceil(std::max<std::size_t>(entries / std::max<std::size_t>(target, 1), 1));
        _pieces = std::min(wanted, max_pieces);
        _shift = static_cast<unsigned>(64 - std::countr_zero(_pieces));
    }

    std::size_t pieces() const { return _pieces; }
    // The digest of the M members at the offsets, which go side by side into key.
    static std::uint64_t project(const char* members, const std::size_t* offsets, char* key) {
        std::uint64_t acc = hash_mix_seed;
        for (std::size_t j = 0; j < M; ++j) {
            const char* member = members + offsets[j];
            acc = hash_mix(acc, member_bits<member_size>(member));
            std::memcpy(key + j * member_size, member, member_size);
        }
        return acc;
    }
    std::size_t piece(std::uint64_t digest) const {
        return _pieces == 1 ? 0 : static_cast<std::size_t>(digest >> _shift);
    }

    // Groups the projections of one piece with their equals (digest and members): then every
    // projection has its group, and every group its first projection and the sum of its counts,
    // saturating at UINT64_MAX (which does not depend on the order the counts come in).
    void group(const char* piece, std::size_t size) {
        const std::size_t slots = std::bit_ceil(2 * size);
        const std::size_t mask = slots - 1;
        _slots.assign(slots, empty_slot);
        sums.clear();
        leaders.clear();
        group_of.resize(size);
        for (std::size_t e = 0; e < size; ++e) {
            const char* at = piece + e * stride;
            std::uint64_t digest, count;
            std::memcpy(&digest, at, 8);
            std::memcpy(&count, at + 8, 8);
            for (std::size_t s = static_cast<std::size_t>(digest) & mask;; s = (s + 1) & mask) {
                const std::uint32_t g = _slots[s];
                if (g == empty_slot) {
                    _slots[s] = static_cast<std::uint32_t>(sums.size());
                    group_of[e] = static_cast<std::uint32_t>(sums.size());
                    sums.push_back(count);
                    leaders.push_back(static_cast<std::uint32_t>(e));
                    break;
                }
                const char* leader = piece + leaders[g] * stride;
                if (std::memcmp(leader, at, 8) == 0 && std::memcmp(leader + key_at, at + key_at, key_size) == 0) {
                    group_of[e] = g;
                    const std::uint64_t sum = sums[g];
                    sums[g] = sum > UINT64_MAX - count ? UINT64_MAX : sum + count;
                    break;
                }
            }
        }
    }

    std::vector<std::uint64_t> sums;
    std::vector<std::uint32_t> leaders;
    std::vector<std::uint32_t> group_of;

private:
    static constexpr std::uint32_t empty_slot = UINT32_MAX;
    std::size_t _pieces = 1;
    unsigned _shift = 64;
    std::vector<std::uint32_t> _slots;
};

}  // namespace dgx::derivation
