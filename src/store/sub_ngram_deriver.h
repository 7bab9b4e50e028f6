// One sub-type's counts: the projections of the full N-grams onto the type's members, or of a
// parent type's groups, grouped with their equals.
#pragma once

#include <cstddef>
#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

#include "filter/filter.h"
#include "read/string_stores.h"
#include "store/derive_columns.h"
#include "store/derive_grouping.h"
#include "store/ngram.h"
#include "store/ngram_table.h"
#include "util/huge_pages.h"
#include "util/record_directory.h"
#include "util/work_pool.h"

namespace dgx::derivation {

// The walk rank of a full N-gram the filter rejected: it feeds the sub-types but has no cells.
inline constexpr std::uint32_t no_rank = UINT32_MAX;

// Every accepted full N-gram's walk rank by its number in the directory (no_rank for the others).
std::vector<std::uint32_t> walk_ranks(const NGramTable& accepted, const RecordDirectory& directory);

// What the derivation of every type shares.
struct Derivation {
    const RecordDirectory& records;
    const NGramOverflows& overflows;
    const std::vector<std::uint32_t>& ranks;
    std::size_t accepted;
    unsigned n;
    MultiRulesFilter& filter;
    const TagStore& tags;
    SubNGramCounts& counts;
    bool wide;
    Grain grain = {};
};

// What the threads share while one type is derived: the pool, each entry's piece (pieces are fewer
// than 2^16) and the round's projections. The pool's threads take ranges of the entries, then
// pieces; with one thread the work is the one a single pass does.
struct TypeWork {
    WorkPool& pool;
    std::uint16_t* piece_of;
    Scratch& scratch;
};

// The groups of a parent type, kept while the types of its subsets are derived from them: per
// group its sum before the filter zeroes any, its cell (the sum after) and its members. Until the
// children are done, the parent's column holds each accepted full N-gram's group number.
struct ParentGroups {
    // Kept from parent to parent: fresh memory would be faulted in again for each. Untouched pages
    // cost nothing: room for the most groups there can be, not written until groups fill it, on
    // the threads that make them.
    void start(std::size_t records, std::size_t members, std::size_t member_size) {
        key_size = members * member_size;
        _size = 0;
        _make(sums, _room, records);
        _make(cells, _room, records);
        _make(keys, _key_room, records * key_size);
        _room = std::max(_room, records);
        _key_room = std::max(_key_room, records * key_size);
    }
    std::size_t size() const { return _size; }
    // Room for count more groups, which the caller fills: answers the first one's number.
    std::size_t extend(std::size_t count) {
        const std::size_t first = _size;
        _size += count;
        return first;
    }

    std::size_t key_size = 0;
    std::unique_ptr<std::uint64_t[]> sums;
    std::unique_ptr<std::uint64_t[]> cells;
    std::unique_ptr<char[]> keys;

private:
    template <typename T>
    static void _make(std::unique_ptr<T[]>& items, std::size_t room, std::size_t count) {
        if (items && room >= count) return;
        items.reset();
        items.reset(new T[std::max<std::size_t>(count, 1)]);
        advise_huge_pages(items.get(), count * sizeof(T));
    }
    std::size_t _size = 0;
    std::size_t _room = 0;
    std::size_t _key_room = 0;
};

// The type's cells from the full N-grams, work.piece_of giving room for each record's piece. With
// keep, the type's groups are kept there as a parent's, and its column holds group numbers
// meanwhile. The groups are numbered as one thread numbers them: by piece, then in record order.
void derive_from_full(const Derivation& d, const TypeWork& work, std::uint8_t type, ParentGroups* keep = nullptr);

// The cells of a type whose members are a subset of the parent type's, from the parent's groups:
// each parent group's cell in this type goes to its row, rows[group * row] (rows pointing at the
// type's slot in the first group's row), from which the accepted full N-grams take theirs.
// work.piece_of gives room for each parent group's piece.
void derive_from_parent(const Derivation& d, const TypeWork& work, const ParentGroups& parent, unsigned parent_type,
                        std::uint64_t* rows, std::size_t row, std::uint8_t type);

}  // namespace dgx::derivation
