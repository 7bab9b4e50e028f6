// Deriving the sub-N-gram counts from the full N-grams: every projection of a full N-gram onto a
// sub-type is grouped with its equals, one type at a time. A type with few groups next to the full
// N-grams keeps them, and the types of its subsets are grouped from those groups instead. The
// units of work go to the threads in the plan's order.
#include <algorithm>
#include <atomic>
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

// What one thread reuses from unit to unit.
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

void _run_unit(const Derivation& d, const DeriveUnit& unit, Workspace& workspace) {
    std::uint16_t* piece_of = workspace.piece_of(d.records.size());
    d.counts.allocate(unit.type, d.accepted);
    const std::uint8_t type = static_cast<std::uint8_t>(unit.type);
    if (unit.children.empty()) {
        workspace.release_parents();
        return derivation::derive_from_full(d, piece_of, type, workspace.scratch);
    }
    ParentGroups& parent = workspace.parent;
    parent.start(d.records.size(), static_cast<std::size_t>(std::popcount(unit.type)),
                 d.wide ? NGramLayout::wide_member_size : NGramLayout::narrow_member_size);
    derivation::derive_from_full(d, piece_of, type, workspace.scratch, &parent);
    // per parent group a row: its own cell, then one per child
    const std::size_t row = unit.children.size() + 1;
    const std::size_t groups = parent.size();
    std::uint64_t* rows = workspace.rows(std::max<std::size_t>(groups * row, 1));
    for (std::size_t g = 0; g < groups; ++g) rows[g * row] = parent.cells[g];
    // a parent's groups are no more than the records, so the pieces' room serves them too
    for (std::size_t c = 0; c < unit.children.size(); ++c) {
        const std::uint8_t child = static_cast<std::uint8_t>(unit.children[c]);
        d.counts.allocate(child, d.accepted);
        derivation::derive_from_parent(d, parent, unit.type, rows + c + 1, row, piece_of, child, workspace.scratch);
    }
    // one pass over the full N-grams gives each its cells of the parent and the children at once
    constexpr std::size_t ahead = 16;
    for (std::size_t r = 0; r < d.accepted; ++r) {
        if (r + ahead < d.accepted)
            __builtin_prefetch(rows + static_cast<std::size_t>(d.counts.cell(unit.type, r + ahead)) * row);
        const std::uint64_t* cells = rows + static_cast<std::size_t>(d.counts.cell(unit.type, r)) * row;
        d.counts.set(unit.type, r, cells[0]);
        for (std::size_t c = 0; c < unit.children.size(); ++c) d.counts.set(unit.children[c], r, cells[c + 1]);
    }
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
    const Derivation d{directory, _overflows, ranks, accepted.size(), _layout.n, filter, tags, counts, _layout.wide};
    const std::vector<DeriveUnit> units = plan_derivation(_layout.n);
    std::atomic<std::size_t> units_left{_derive_units_left};
    // One job per worker, taking the units in the plan's order with a workspace of its own that
    // it gives back once none is left; after a failure no unit starts.
    std::atomic<std::size_t> next{0};
    std::atomic<bool> failed{false};
    WorkPool pool(static_cast<unsigned>(std::min<std::size_t>(std::max(threads, 1u), units.size())));
    pool.run_all(pool.size(), [&](std::size_t, unsigned) {
        Workspace workspace;
        try {
            for (std::size_t i = next++; i < units.size() && !failed; i = next++) {
                check_cancel();
                if (units_left.fetch_sub(1) == 0) throw std::bad_alloc();
                _run_unit(d, units[i], workspace);
            }
        } catch (...) {
            failed = true;
            throw;
        }
    });
    counts._distinct[full] = accepted.size();
    _derived = std::move(counts);
}

}  // namespace dgx
