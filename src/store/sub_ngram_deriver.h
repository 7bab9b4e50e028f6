// One sub-type's counts: the projections of the full N-grams onto the type's members, or of a
// parent type's groups, grouped with their equals.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "filter/filter.h"
#include "read/string_stores.h"
#include "store/derive_columns.h"
#include "store/derive_grouping.h"
#include "store/ngram.h"
#include "store/ngram_table.h"
#include "util/huge_pages.h"
#include "util/record_directory.h"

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
};

// The groups of a parent type, kept while the types of its subsets are derived from them: per
// group its sum before the filter zeroes any, its cell (the sum after) and its members. Until the
// children are done, the parent's column holds each accepted full N-gram's group number.
struct ParentGroups {
    // Kept from parent to parent: fresh memory would be faulted in again for each.
    void start(std::size_t records, std::size_t members, std::size_t member_size) {
        key_size = members * member_size;
        sums.clear();
        cells.clear();
        keys.clear();
        // untouched pages cost nothing: room for the most groups there can be
        _reserve(sums, records);
        _reserve(cells, records);
        _reserve(keys, records * key_size);
    }
    std::size_t size() const { return sums.size(); }

    std::size_t key_size = 0;
    std::vector<std::uint64_t> sums;
    std::vector<std::uint64_t> cells;
    std::vector<char> keys;

private:
    template <typename T>
    static void _reserve(std::vector<T>& items, std::size_t count) {
        if (items.capacity() >= count) return;
        items.reserve(count);
        advise_huge_pages(items.data(), count * sizeof(T));
    }
};

// The type's cells from the full N-grams, piece_of giving room for each record's piece. With keep,
// the type's groups are kept there as a parent's, and its column holds group numbers meanwhile.
void derive_from_full(const Derivation& d, std::uint16_t* piece_of, std::uint8_t type, Scratch& scratch,
                      ParentGroups* keep = nullptr);

// The cells of a type whose members are a subset of the parent type's, from the parent's groups:
// each parent group's cell in this type goes to its row, rows[group * row] (rows pointing at the
// type's slot in the first group's row), from which the accepted full N-grams take theirs.
// piece_of gives room for each parent group's piece.
void derive_from_parent(const Derivation& d, const ParentGroups& parent, unsigned parent_type, std::uint64_t* rows,
                        std::size_t row, std::uint16_t* piece_of, std::uint8_t type, Scratch& scratch);

}  // namespace dgx::derivation
