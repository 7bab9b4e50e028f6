// Deriving the sub-N-gram counts from the full N-grams: every projection of a full N-gram onto a
// sub-type is grouped with its equals, one type at a time. A type with few groups next to the full
// N-grams keeps them, and the types of its subsets are grouped from those groups instead. The
// units of work are taken in the plan's order, all threads working on one type at a time: types
// differ in cost by several times, and the largest would otherwise end the run on one thread.
#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <vector>

#include "store/derive.h"
#include "store/derive_grouping.h"
#include "store/derive_plan.h"
#include "store/ngram_store.h"
#include "store/sub_ngram_deriver.h"
#include "util/cancel.h"
#include "util/huge_pages.h"
#include "util/work_pool.h"

namespace dgx {

namespace {

using derivation::Derivation;
using derivation::ParentGroups;

// What the threads share from unit to unit: one room each, however many threads there are.
class Workspace {
public:
    // Room for each entry's piece (pieces are fewer than 2^16).
    std::uint16_t* piece_of(std::size_t entries) {
        static_assert(derivation::max_pieces <= 65536);
        if (!_piece_of) {
            _piece_of.reset(new std::uint16_t[std::max<std::size_t>(entries, 1)]);
            advise_huge_pages(_piece_of.get(), entries * sizeof(std::uint16_t));
        }
        return _piece_of.get();
    }
    // Room for count cells of a parent's groups and its children.
    std::uint64_t* rows(std::size_t count) {
        if (count > _rows_size) {
            _rows.reset();
            _rows.reset(new std::uint64_t[count]);
            advise_huge_pages(_rows.get(), count * sizeof(std::uint64_t));
            _rows_size = count;
        }
        return _rows.get();
    }
    // What only parents need, given back before the types derived directly.
    void release_parents() {
        parent = ParentGroups();
        _rows.reset();
        _rows_size = 0;
    }
    derivation::Scratch scratch;
    ParentGroups parent;

private:
    std::unique_ptr<std::uint16_t[]> _piece_of;
    std::unique_ptr<std::uint64_t[]> _rows;
    std::size_t _rows_size = 0;
};

// Calls fn(begin, end) for ranges of [0, size) on the pool's threads.
template <class Fn>
void _in_ranges(WorkPool& pool, std::size_t size, Fn&& fn) {
    const std::size_t ranges = pool.size() == 1 ? 1 : std::size_t(4) * pool.size();
    const std::vector<std::size_t> bounds = derivation::split_evenly(size, ranges);
    pool.run_all(ranges, [&](std::size_t k, unsigned) { fn(bounds[k], bounds[k + 1]); });
}

void _run_unit(const Derivation& d, const DeriveUnit& unit, Workspace& workspace, WorkPool& pool) {
    const derivation::TypeWork work{pool, workspace.piece_of(d.records.size()), workspace.scratch};
    d.counts.allocate(unit.type, d.accepted);
    const std::uint8_t type = static_cast<std::uint8_t>(unit.type);
    if (unit.children.empty()) {
        workspace.release_parents();
        return derivation::derive_from_full(d, work, type);
    }
    ParentGroups& parent = workspace.parent;
    parent.start(d.records.size(), static_cast<std::size_t>(std::popcount(unit.type)),
                 d.wide ? NGramLayout::wide_member_size : NGramLayout::narrow_member_size);
    derivation::derive_from_full(d, work, type, &parent);
    // per parent group a row: its own cell, then one per child
    const std::size_t row = unit.children.size() + 1;
    const std::size_t groups = parent.size();
    std::uint64_t* rows = workspace.rows(std::max<std::size_t>(groups * row, 1));
    _in_ranges(pool, groups, [&](std::size_t begin, std::size_t end) {
        for (std::size_t g = begin; g < end; ++g) rows[g * row] = parent.cells[g];
    });
    // a parent's groups are no more than the records, so the pieces' room serves them too
    for (std::size_t c = 0; c < unit.children.size(); ++c) {
        const std::uint8_t child = static_cast<std::uint8_t>(unit.children[c]);
        d.counts.allocate(child, d.accepted);
        derivation::derive_from_parent(d, work, parent, unit.type, rows + c + 1, row, child);
    }
    // one pass over the full N-grams gives each its cells of the parent and the children at once
    _in_ranges(pool, d.accepted, [&](std::size_t begin, std::size_t end) {
        constexpr std::size_t ahead = 16;
        for (std::size_t r = begin; r < end; ++r) {
            if (r + ahead < end)
                __builtin_prefetch(rows + static_cast<std::size_t>(d.counts.cell(unit.type, r + ahead)) * row);
            const std::uint64_t* cells = rows + static_cast<std::size_t>(d.counts.cell(unit.type, r)) * row;
            d.counts.set(unit.type, r, cells[0]);
            for (std::size_t c = 0; c < unit.children.size(); ++c) d.counts.set(unit.children[c], r, cells[c + 1]);
        }
    });
}

}  // namespace

void NGramStore::derive(MultiRulesFilter& filter, const TagStore& tags, unsigned threads) {
    const std::uint8_t full = _layout.full_type;
    if (_tables.size() <= full || full == 0) return;
    const RecordDirectory& directory = full_directory();
    // nothing is looked up from here on; the walk order stays
    _tables[full].release_lookup();
    for (Table& rejected : _rejected) rejected.release_lookup();
    const Table& accepted = _tables[full];
    const std::vector<std::uint32_t> ranks = derivation::walk_ranks(accepted, directory);

    SubNGramCounts counts;
    counts.init(_layout.types_count, frequency(*header()) > UINT32_MAX);
    WorkPool pool(std::max(threads, 1u));
    derivation::Grain grain;
    // every round scans all the entries, however many threads group it: on several, larger
    // rounds save most of those scans (not in a 32-bit address space, which is short of room)
    if constexpr (sizeof(void*) > 4)
        grain.round_budget = std::max(grain.round_budget, pool.size() * derivation::round_share);
    if (_derive_piece_target != 0) grain.piece_target = _derive_piece_target;
    if (_derive_round_budget != 0) grain.round_budget = _derive_round_budget;
    const Derivation d{directory, _overflows, ranks, accepted.size(), _layout.n, filter, tags, counts, _layout.wide,
                       grain};
    const std::vector<DeriveUnit> units = plan_derivation(_layout.n);
    Workspace workspace;
    std::size_t units_left = _derive_units_left;
    for (const DeriveUnit& unit : units) {
        check_cancel();
        if (units_left-- == 0) throw std::bad_alloc();
        _run_unit(d, unit, workspace, pool);
    }
    counts._distinct[full] = accepted.size();
    _derived = std::move(counts);
}

}  // namespace dgx
