#include "store/sub_ngram_deriver.h"

#include <bit>
#include <cstring>
#include <stdexcept>
#include <string>

#include "store/derive_filter.h"

namespace dgx::derivation {

std::vector<std::uint32_t> walk_ranks(const NGramTable& accepted, const RecordDirectory& directory) {
    std::vector<std::uint32_t> ranks(directory.size(), no_rank);
#if !DGX_CHAINED_STORE
    // the walk holds the numbers: two searches of the directory per record saved
    if (accepted.directory() == &directory) {
        accepted.for_each_number(
            [&](std::size_t rank, std::uint32_t number) { ranks[number] = static_cast<std::uint32_t>(rank); });
        return ranks;
    }
#endif
    std::uint32_t rank = 0;
    for (const NGram* ngram : accepted) ranks[directory.number(ngram)] = rank++;
    return ranks;
}

namespace {

// Projections from the full N-grams, one per record of the directory, the record's number naming
// it. A group's cell goes to the column at the walk rank of each accepted full N-gram in it.
class FullNGrams {
public:
    // a sub-N-gram leaves out at least one of at most 7 members
    static constexpr std::size_t most_members = 6;

    FullNGrams(const Derivation& d, std::uint8_t type)
        : _records(d.records), _overflows(d.overflows), _ranks(d.ranks), _counts(d.counts), _type(type) {}

    std::size_t size() const { return _records.size(); }
    // Where word place k's member sits among an entry's members.
    std::size_t position(unsigned k) const { return k; }
    // visit(number, members, count) for every entry, count() giving its count.
    template <class Visit>
    void for_each(Visit&& visit) const {
        _records.for_each([&](std::uint32_t i, const void* memory) {
            const NGram* record = static_cast<const NGram*>(memory);
            visit(i, record->member_bytes(), [&] { return record->frequency(_overflows); });
        });
    }
    // What the entry stands for in the piece: its full N-gram's walk rank.
    std::uint32_t id(std::uint32_t i) const { return _ranks[i]; }
    void assign(std::uint32_t rank, std::uint64_t value) {
        if (rank != no_rank) _counts.set(_type, rank, value);
    }

private:
    const RecordDirectory& _records;
    const NGramOverflows& _overflows;
    const std::vector<std::uint32_t>& _ranks;
    SubNGramCounts& _counts;
    std::uint8_t _type;
};

// Projections from a parent type's groups, one per group, counting the group's sum before the
// filter. A group's cell in the child type goes to the parent group's row.
class ParentGroupEntries {
public:
    // a child has fewer members than its parent, a sub-N-gram
    static constexpr std::size_t most_members = 5;

    ParentGroupEntries(const ParentGroups& parent, unsigned parent_type, unsigned n, std::uint64_t* rows,
                       std::size_t row)
        : _parent(parent), _parent_type(parent_type), _n(n), _rows(rows), _row(row) {}

    std::size_t size() const { return _parent.size(); }
    // the parent's members before word place k
    std::size_t position(unsigned k) const {
        return static_cast<std::size_t>(std::popcount(_parent_type >> (_n - k)));
    }
    template <class Visit>
    void for_each(Visit&& visit) const {
        const std::uint32_t groups = static_cast<std::uint32_t>(_parent.size());
        for (std::uint32_t g = 0; g < groups; ++g)
            visit(g, _parent.keys.data() + g * _parent.key_size, [&] { return _parent.sums[g]; });
    }
    std::uint32_t id(std::uint32_t g) const { return g; }
    void assign(std::uint32_t g, std::uint64_t value) { _rows[g * _row] = value; }

private:
    const ParentGroups& _parent;
    unsigned _parent_type;
    unsigned _n;
    std::uint64_t* _rows;
    std::size_t _row;
};

// The projections of Source's entries onto a type of M members grouped piece by piece, each group's
// cell handed to its entries. With M and the member size known at compile time, copying and
// comparing the projected members are a few moves instead of library calls.
template <class Source, std::size_t member_size, std::size_t M>
class SubNGramDeriver {
    using Grouping = PieceGrouping<member_size, M>;
    // One projection in a piece: digest, count of its entry, what the entry stands for (Source::id),
    // then the projected members.
    static constexpr std::size_t key_size = Grouping::key_size;
    static constexpr std::size_t key_at = Grouping::key_at;
    static constexpr std::size_t stride = Grouping::stride;

public:
    SubNGramDeriver(Source& source, const Derivation& d, std::uint16_t* piece_of, std::uint8_t type,
                    ParentGroups* keep)
        : _source(source),
          _piece_of(piece_of),
          _type(type),
          _filter(d.filter),
          _counts(d.counts),
          _keep(keep),
          _grouping(source.size()),
          _decisions(d.filter, d.tags, d.n) {
        std::size_t j = 0;
        for (unsigned k = 0; k < d.n; ++k)
            if ((static_cast<unsigned>(type) >> (d.n - 1 - k)) & 1u) {
                _selected[j] = k;
                _offsets[j++] = source.position(k) * member_size;
            }
        _decisions.init(_selected);
    }

    void run(Scratch& scratch) {
        std::vector<std::size_t> sizes(_grouping.pieces(), 0);
        char key[key_size];
        _source.for_each([&](std::uint32_t i, const char* members, auto&&) {
            const std::size_t p = _grouping.piece(Grouping::project(members, _offsets, key));
            _piece_of[i] = static_cast<std::uint16_t>(p);
            ++sizes[p];
        });
        const auto fill = [&](std::size_t first, std::size_t last, auto&& place) {
            _source.for_each([&](std::uint32_t i, const char* members, auto&& count_of) {
                const std::size_t p = _piece_of[i];
                if (p < first || p >= last) return;
                const std::uint64_t digest = Grouping::project(members, _offsets, key);
                char* at = place(p);
                const std::uint64_t count = count_of();
                const std::uint32_t id = _source.id(i);
                std::memcpy(at, &digest, 8);
                std::memcpy(at + 8, &count, 8);
                std::memcpy(at + 16, &id, 4);
                std::memcpy(at + key_at, key, key_size);
            });
        };
        _grouping.in_rounds(sizes, scratch, fill, [&](const char* piece, std::size_t size) { _group(piece, size); });
    }

private:
    // Groups the projections of one piece and hands every entry its group's cell.
    void _group(const char* piece, std::size_t size) {
        if (size == 0) return;
        _grouping.group(piece, size);
        std::vector<std::uint64_t>& sums = _grouping.sums;
        const std::vector<std::uint32_t>& leaders = _grouping.leaders;
        const std::vector<std::uint32_t>& group_of = _grouping.group_of;
        if (_keep != nullptr) {
            _keep->sums.insert(_keep->sums.end(), sums.begin(), sums.end());
            for (const std::uint32_t leader : leaders) {
                const char* key = piece + leader * stride + key_at;
                _keep->keys.insert(_keep->keys.end(), key, key + key_size);
            }
        }
        // a sub-N-gram the filter rejects is not counted: its cell is 0
        if (_filter.is_on())
            for (std::size_t g = 0; g < sums.size(); ++g)
                if (!_decisions.accepts(piece + leaders[g] * stride + key_at)) sums[g] = 0;
        std::size_t& distinct = _counts._distinct[_type];
        for (const std::uint64_t sum : sums) distinct += sum != 0;
        if (_keep != nullptr) {
            // the group numbers, not yet the cells: the children's cells follow from them too
            const std::size_t base = _keep->cells.size();
            _keep->cells.insert(_keep->cells.end(), sums.begin(), sums.end());
            for (std::size_t e = 0; e < size; ++e) {
                std::uint32_t id;
                std::memcpy(&id, piece + e * stride + 16, 4);
                _source.assign(id, base + group_of[e]);
            }
            return;
        }
        for (std::size_t e = 0; e < size; ++e) {
            std::uint32_t id;
            std::memcpy(&id, piece + e * stride + 16, 4);
            _source.assign(id, sums[group_of[e]]);
        }
    }

    Source& _source;
    std::uint16_t* _piece_of;
    std::uint8_t _type;
    MultiRulesFilter& _filter;
    SubNGramCounts& _counts;
    ParentGroups* _keep;
    unsigned _selected[M] = {};
    std::size_t _offsets[M] = {};
    Grouping _grouping;
    TagDecisions<member_size, M> _decisions;
};

// The deriver for the type's member count: M counts up to the type's number of members.
template <std::size_t member_size, class Source, std::size_t M = 1>
void _derive_members(Source& source, const Derivation& d, std::uint16_t* piece_of, std::uint8_t type, Scratch& scratch,
             ParentGroups* keep) {
    if constexpr (M <= Source::most_members) {
        if (static_cast<std::size_t>(std::popcount(static_cast<unsigned>(type))) != M)
            return _derive_members<member_size, Source, M + 1>(source, d, piece_of, type, scratch, keep);
        SubNGramDeriver<Source, member_size, M>(source, d, piece_of, type, keep).run(scratch);
    } else {
        throw std::logic_error("sub-N-gram of " + std::to_string(std::popcount(type)) + " members");
    }
}

// The deriver of the layout's member size, chosen once per type.
template <class Source>
void _derive(Source& source, const Derivation& d, std::uint16_t* piece_of, std::uint8_t type, Scratch& scratch,
             ParentGroups* keep) {
    if (d.wide)
        _derive_members<NGramLayout::wide_member_size>(source, d, piece_of, type, scratch, keep);
    else
        _derive_members<NGramLayout::narrow_member_size>(source, d, piece_of, type, scratch, keep);
}

}  // namespace

void derive_from_full(const Derivation& d, std::uint16_t* piece_of, std::uint8_t type, Scratch& scratch,
                      ParentGroups* keep) {
    FullNGrams source(d, type);
    _derive(source, d, piece_of, type, scratch, keep);
}

void derive_from_parent(const Derivation& d, const ParentGroups& parent, unsigned parent_type, std::uint64_t* rows,
                        std::size_t row, std::uint16_t* piece_of, std::uint8_t type, Scratch& scratch) {
    ParentGroupEntries source(parent, parent_type, d.n, rows, row);
    _derive(source, d, piece_of, type, scratch, nullptr);
}

}  // namespace dgx::derivation
