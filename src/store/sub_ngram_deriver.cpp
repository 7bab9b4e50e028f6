#include "store/sub_ngram_deriver.h"

#include <algorithm>
#include <bit>
#include <cstddef>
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
    // visit(number, members, count) for every entry numbered in [first, last), count() giving its
    // count.
    template <class Visit>
    void for_each(std::size_t first, std::size_t last, Visit&& visit) const {
        _records.for_each(static_cast<std::uint32_t>(first), static_cast<std::uint32_t>(last),
                          [&](std::uint32_t i, const void* memory) {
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
    void for_each(std::size_t first, std::size_t last, Visit&& visit) const {
        const std::uint32_t end = static_cast<std::uint32_t>(std::min(last, _parent.size()));
        for (std::uint32_t g = static_cast<std::uint32_t>(first); g < end; ++g)
            visit(g, _parent.keys.get() + g * _parent.key_size, [&] { return _parent.sums[g]; });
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
//
// On several threads, ranges of the entries are projected side by side, each range's projections
// of a piece placed after those of the ranges before, so that every piece holds its projections in
// entry order as one thread places them; then the pieces are grouped side by side. A parent's
// groups are numbered by piece once the round's pieces are grouped, as one thread numbers them.
template <class Source, std::size_t member_size, std::size_t M>
class SubNGramDeriver {
    using Grouping = PieceGrouping<member_size, M>;
    // One projection in a piece: digest, count of its entry, what the entry stands for (Source::id),
    // then the projected members. Once grouped, a kept type's count gives way to its group in the
    // piece.
    static constexpr std::size_t key_size = Grouping::key_size;
    static constexpr std::size_t key_at = Grouping::key_at;
    static constexpr std::size_t stride = Grouping::stride;

    // What each thread groups with: its table, and the filter's decisions it has taken.
    struct Grouper {
        Grouping grouping;
        TagDecisions<member_size, M> decisions;
        std::size_t distinct = 0;
    };
    // A kept type's groups of one piece until the round's groups are numbered.
    struct PieceGroups {
        std::vector<std::uint64_t> sums;  // before the filter
        std::vector<std::uint64_t> cells;
        std::vector<std::uint32_t> leaders;
    };

public:
    SubNGramDeriver(Source& source, const Derivation& d, const TypeWork& work, std::uint8_t type, ParentGroups* keep)
        : _source(source),
          _work(work),
          _type(type),
          _filter(d.filter),
          _counts(d.counts),
          _keep(keep),
          _grain(d.grain),
          _cut(source.size(), d.grain.piece_target) {
        std::size_t j = 0;
        for (unsigned k = 0; k < d.n; ++k)
            if ((static_cast<unsigned>(type) >> (d.n - 1 - k)) & 1u) {
                _selected[j] = k;
                _offsets[j++] = source.position(k) * member_size;
            }
        for (unsigned t = 0; t < work.pool.size(); ++t) {
            _groupers.push_back(Grouper{_cut, TagDecisions<member_size, M>(d.filter, d.tags, d.n), 0});
            _groupers.back().decisions.init(_selected);
        }
    }

    void run() {
        WorkPool& pool = _work.pool;
        const std::size_t pieces = _cut.pieces();
        // a few ranges per thread, so that a thread slowed down leaves the others work
        const std::size_t ranges = pool.size() == 1 ? 1 : std::size_t(4) * pool.size();
        const std::vector<std::size_t> bounds = split_evenly(_source.size(), ranges);
        // per range, how many of its entries each piece takes
        std::vector<std::size_t> taken(ranges * pieces, 0);
        pool.run_all(ranges, [&](std::size_t range, unsigned) {
            std::size_t* counts = taken.data() + range * pieces;
            char key[key_size];
            _source.for_each(bounds[range], bounds[range + 1], [&](std::uint32_t i, const char* members, auto&&) {
                const std::size_t p = _cut.piece(Grouping::project(members, _offsets, key));
                _work.piece_of[i] = static_cast<std::uint16_t>(p);
                ++counts[p];
            });
        });
        std::vector<std::size_t> sizes(pieces, 0);
        for (std::size_t range = 0; range < ranges; ++range)
            for (std::size_t p = 0; p < pieces; ++p) sizes[p] += taken[range * pieces + p];

        std::size_t first = 0;
        for (const std::size_t last : round_ends(sizes, stride, _grain.round_budget)) {
            // where each piece of the round starts, and where each range's part of it does
            std::vector<std::size_t> starts(last - first + 1, 0);
            for (std::size_t p = first; p < last; ++p) starts[p - first + 1] = starts[p - first] + sizes[p];
            std::vector<std::size_t> cursors(ranges * (last - first));
            for (std::size_t p = first; p < last; ++p) {
                std::size_t at = starts[p - first];
                for (std::size_t range = 0; range < ranges; ++range) {
                    cursors[range * (last - first) + p - first] = at;
                    at += taken[range * pieces + p];
                }
            }
            char* space = _work.scratch.get(std::max<std::size_t>(starts.back() * stride, 1));
            pool.run_all(ranges, [&](std::size_t range, unsigned) {
                _fill(bounds[range], bounds[range + 1], first, last, space, cursors.data() + range * (last - first));
            });
            if (_keep == nullptr) {
                pool.run_all(last - first, [&](std::size_t k, unsigned worker) {
                    const std::size_t p = first + k;
                    _group(_groupers[worker], space + starts[k] * stride, sizes[p]);
                });
            } else if (pool.size() == 1) {
                for (std::size_t p = first; p < last; ++p)
                    _keep_piece(_groupers[0], space + starts[p - first] * stride, sizes[p]);
            } else {
                _keep_round(space, starts, sizes, first, last);
            }
            first = last;
        }
        std::size_t& distinct = _counts._distinct[_type];
        for (const Grouper& grouper : _groupers) distinct += grouper.distinct;
    }

private:
    // Projects the entries [begin, end) that fall in the pieces [first, last), each at its piece's
    // cursor.
    void _fill(std::size_t begin, std::size_t end, std::size_t first, std::size_t last, char* space,
               std::size_t* cursors) {
        char key[key_size];
        _source.for_each(begin, end, [&](std::uint32_t i, const char* members, auto&& count_of) {
            const std::size_t p = _work.piece_of[i];
            if (p < first || p >= last) return;
            const std::uint64_t digest = Grouping::project(members, _offsets, key);
            char* at = space + cursors[p - first]++ * stride;
            const std::uint64_t count = count_of();
            const std::uint32_t id = _source.id(i);
            std::memcpy(at, &digest, 8);
            std::memcpy(at + 8, &count, 8);
            std::memcpy(at + 16, &id, 4);
            std::memcpy(at + key_at, key, key_size);
        });
    }

    // Groups the projections of one piece and hands every entry its group's cell.
    void _group(Grouper& grouper, const char* piece, std::size_t size) {
        if (size == 0) return;
        grouper.grouping.group(piece, size);
        _filter_groups(grouper, piece);
        const std::vector<std::uint64_t>& sums = grouper.grouping.sums;
        const std::vector<std::uint32_t>& group_of = grouper.grouping.group_of;
        for (std::size_t e = 0; e < size; ++e) {
            std::uint32_t id;
            std::memcpy(&id, piece + e * stride + 16, 4);
            _source.assign(id, sums[group_of[e]]);
        }
    }

    // On one thread, a kept type's piece: its groups follow those of the pieces before at once.
    void _keep_piece(Grouper& grouper, const char* piece, std::size_t size) {
        if (size == 0) return;
        grouper.grouping.group(piece, size);
        const std::vector<std::uint64_t>& sums = grouper.grouping.sums;
        const std::vector<std::uint32_t>& leaders = grouper.grouping.leaders;
        const std::size_t base = _keep->extend(sums.size());
        std::copy(sums.begin(), sums.end(), _keep->sums.get() + base);
        for (std::size_t g = 0; g < leaders.size(); ++g)
            std::memcpy(_keep->keys.get() + (base + g) * key_size, piece + leaders[g] * stride + key_at, key_size);
        _filter_groups(grouper, piece);
        std::copy(sums.begin(), sums.end(), _keep->cells.get() + base);
        const std::vector<std::uint32_t>& group_of = grouper.grouping.group_of;
        for (std::size_t e = 0; e < size; ++e) {
            std::uint32_t id;
            std::memcpy(&id, piece + e * stride + 16, 4);
            _source.assign(id, base + group_of[e]);
        }
    }

    // A kept type's round on several threads: its pieces grouped side by side, then their groups numbered after those
    // of the pieces before and kept, and every entry handed its group's number.
    void _keep_round(char* space, const std::vector<std::size_t>& starts, const std::vector<std::size_t>& sizes,
                     std::size_t first, std::size_t last) {
        WorkPool& pool = _work.pool;
        std::vector<PieceGroups> groups(last - first);
        pool.run_all(last - first, [&](std::size_t k, unsigned worker) {
            const std::size_t size = sizes[first + k];
            if (size == 0) return;
            Grouper& grouper = _groupers[worker];
            char* piece = space + starts[k] * stride;
            const std::vector<std::uint64_t>& sums = grouper.grouping.sums;
            PieceGroups& mine = groups[k];
            grouper.grouping.group(piece, size);
            mine.sums = sums;
            _filter_groups(grouper, piece);
            mine.cells = sums;
            mine.leaders = grouper.grouping.leaders;
            const std::vector<std::uint32_t>& group_of = grouper.grouping.group_of;
            for (std::size_t e = 0; e < size; ++e) std::memcpy(piece + e * stride + 8, &group_of[e], 4);
        });
        std::vector<std::size_t> bases(last - first + 1, _keep->size());
        for (std::size_t k = 0; k < last - first; ++k) bases[k + 1] = bases[k] + groups[k].sums.size();
        _keep->extend(bases.back() - bases.front());
        pool.run_all(last - first, [&](std::size_t k, unsigned) {
            const PieceGroups& mine = groups[k];
            const std::size_t base = bases[k];
            const char* piece = space + starts[k] * stride;
            std::copy(mine.sums.begin(), mine.sums.end(), _keep->sums.get() + base);
            std::copy(mine.cells.begin(), mine.cells.end(), _keep->cells.get() + base);
            for (std::size_t g = 0; g < mine.leaders.size(); ++g)
                std::memcpy(_keep->keys.get() + (base + g) * key_size, piece + mine.leaders[g] * stride + key_at,
                            key_size);
            // the group numbers, not yet the cells: the children's cells follow from them too
            for (std::size_t e = 0; e < sizes[first + k]; ++e) {
                std::uint32_t id, group;
                std::memcpy(&id, piece + e * stride + 16, 4);
                std::memcpy(&group, piece + e * stride + 8, 4);
                _source.assign(id, base + group);
            }
        });
    }

    // The distinct groups of a piece just grouped, a sub-N-gram the filter rejects not counted: its
    // cell is 0.
    void _filter_groups(Grouper& grouper, const char* piece) {
        std::vector<std::uint64_t>& sums = grouper.grouping.sums;
        const std::vector<std::uint32_t>& leaders = grouper.grouping.leaders;
        if (_filter.is_on())
            for (std::size_t g = 0; g < sums.size(); ++g)
                if (!grouper.decisions.accepts(piece + leaders[g] * stride + key_at)) sums[g] = 0;
        for (const std::uint64_t sum : sums) grouper.distinct += sum != 0;
    }

    Source& _source;
    const TypeWork& _work;
    std::uint8_t _type;
    MultiRulesFilter& _filter;
    SubNGramCounts& _counts;
    ParentGroups* _keep;
    Grain _grain;
    unsigned _selected[M] = {};
    std::size_t _offsets[M] = {};
    // how the type's projections are cut into pieces; each thread's grouper a copy of it
    Grouping _cut;
    std::vector<Grouper> _groupers;
};

// The deriver for the type's member count: M counts up to the type's number of members.
template <std::size_t member_size, class Source, std::size_t M = 1>
void _derive_members(Source& source, const Derivation& d, const TypeWork& work, std::uint8_t type,
                     ParentGroups* keep) {
    if constexpr (M <= Source::most_members) {
        if (static_cast<std::size_t>(std::popcount(static_cast<unsigned>(type))) != M)
            return _derive_members<member_size, Source, M + 1>(source, d, work, type, keep);
        SubNGramDeriver<Source, member_size, M>(source, d, work, type, keep).run();
    } else {
        throw std::logic_error("sub-N-gram of " + std::to_string(std::popcount(type)) + " members");
    }
}

// The deriver of the layout's member size, chosen once per type.
template <class Source>
void _derive(Source& source, const Derivation& d, const TypeWork& work, std::uint8_t type, ParentGroups* keep) {
    if (d.wide)
        _derive_members<NGramLayout::wide_member_size>(source, d, work, type, keep);
    else
        _derive_members<NGramLayout::narrow_member_size>(source, d, work, type, keep);
}

}  // namespace

void derive_from_full(const Derivation& d, const TypeWork& work, std::uint8_t type, ParentGroups* keep) {
    FullNGrams source(d, type);
    _derive(source, d, work, type, keep);
}

void derive_from_parent(const Derivation& d, const TypeWork& work, const ParentGroups& parent, unsigned parent_type,
                        std::uint64_t* rows, std::size_t row, std::uint8_t type) {
    ParentGroupEntries source(parent, parent_type, d.n, rows, row);
    _derive(source, d, work, type, nullptr);
}

}  // namespace dgx::derivation
