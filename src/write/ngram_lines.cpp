/*
 * Turns N-gram records and their numbers into tab-separated lines, put into whichever block the
 * caller passes. put_members and put_n_members both go through put_member, which looks up a
 * member's lemma and tag in the string stores and its dependency code in a table of 256 labels.
 * The observed cells and the measure values make one line each. The templates are defined here and
 * not in the header, so the list at the end decides which block types they can be used with.
 */
#include "write/ngram_lines.h"

#include <array>
#include <cstdint>
#include <string_view>

#include "read/dependencies.h"

namespace dgx {

namespace {

// The label of every dependency code with its length, made once.
std::string_view _label(unsigned char code) {
    // A local static is initialised once even when several threads arrive together. The views
    // point at what dependency2cstring returns, so those strings have to outlive the table.
    static const auto labels = [] {
        std::array<std::string_view, 256> table;
        for (std::size_t c = 0; c < table.size(); ++c) table[c] = dependency2cstring(static_cast<unsigned char>(c));
        return table;
    }();
    return labels[code];
}

}  // namespace

template <typename Out>
void put_member(Out& block, unsigned position, const NGram& ngram, std::size_t k, const NGramLayout& layout,
                const StringStores& strings) {
    const NGram::Member& member = ngram.member(k, layout);
    block.put_unsigned(position);
    block.put('\t');
    block.put(strings.lemmas.view(ngram.lemma(k, layout)));
    block.put('\t');
    block.put(strings.tags.view(ngram.tag(k, layout)));
    block.put('\t');
    block.put_unsigned(member.parent_position);
    block.put('\t');
    block.put(_label(member.dependency_code));
    block.put('\n');
}

template <typename Out>
void put_members(Out& block, const NGram* ngram, const NGramLayout& layout, const StringStores& strings) {
    const std::size_t count = ngram->members_count();
    for (std::size_t k = 0; k < count; ++k) put_member(block, static_cast<unsigned>(k + 1), *ngram, k, layout, strings);
}

template <typename Out>
void put_tables(Out& block, const EvaluationTables& tables) {
    const std::vector<std::uint64_t>& observed = tables.observed();
    for (std::size_t t = 0; t < observed.size(); ++t) {
        // The tab goes before each value but the first, so no line ends in a tab; no values give
        // an empty line.
        if (t != 0) block.put('\t');
        block.put_unsigned(observed[t]);
    }
    block.put('\n');
}

template <typename Out>
void put_stats(Out& block, const std::vector<double>& values, std::size_t precision) {
    for (std::size_t i = 0; i < values.size(); ++i) {
        if (i != 0) block.put('\t');
        block.put_double(values[i], precision);
    }
    block.put('\n');
}

template <typename Out>
void put_n_members(Out& block, const NGram* gram, const NGramLayout& layout, const StringStores& strings) {
    const std::uint8_t type = gram->type();
    const unsigned n = layout.n;
    std::size_t k = 0;
    for (unsigned i = 1; i <= n; ++i) {
        // Position 1 is the highest of the n bits. With n = 3 and type 101 in binary, positions 1
        // and 3 are written from members 0 and 1, and position 2 as "2" and "*". k moves on only
        // at a selected position, because the record is indexed by its own members and not by
        // position.
        if (type & (1u << (n - i))) {
            put_member(block, i, *gram, k++, layout, strings);
        } else {
            block.put_unsigned(i);
            block.put("\t*\n");
        }
    }
}

// Each template needs a line here for each block type; a use with another type compiles but fails
// to link.
template void put_member(Block&, unsigned, const NGram&, std::size_t, const NGramLayout&, const StringStores&);
template void put_members(Block&, const NGram*, const NGramLayout&, const StringStores&);
template void put_tables(Block&, const EvaluationTables&);
template void put_stats(Block&, const std::vector<double>&, std::size_t);
template void put_n_members(Block&, const NGram*, const NGramLayout&, const StringStores&);
template void put_member(StringBlock&, unsigned, const NGram&, std::size_t, const NGramLayout&, const StringStores&);
template void put_members(StringBlock&, const NGram*, const NGramLayout&, const StringStores&);
template void put_tables(StringBlock&, const EvaluationTables&);
template void put_stats(StringBlock&, const std::vector<double>&, std::size_t);
template void put_n_members(StringBlock&, const NGram*, const NGramLayout&, const StringStores&);

}  // namespace dgx
