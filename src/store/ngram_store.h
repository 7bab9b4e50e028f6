// The N-gram store: one hash table per N-gram type over packed records kept in block pools.
#pragma once

#include <cstddef>
#include <memory>
#include <utility>
#include <vector>

#include "cli/config.h"
#include "filter/filter.h"
#include "store/ngram.h"
#include "store/ngram_layout.h"
#include "store/ngram_table.h"
#include "util/pool.h"
#include "util/record_directory.h"
#include "util/string_store.h"

namespace dgx {

// The sub-N-gram counts derived from the full N-grams: per sub-type, the number of distinct
// sub-N-grams and, for every accepted full N-gram in walk order, the count of its projection.
class SubNGramCounts {
public:
    // Cells are 32 bits wide while every count fits, which the number of extractions bounds.
    void init(std::size_t types, bool wide);
    // Room for the cells of one type, for ngrams full N-grams.
    void allocate(std::size_t type, std::size_t ngrams);
    bool empty() const { return _distinct.empty(); }
    std::uint64_t cell(std::size_t type, std::size_t rank) const {
        return _wide ? _wide_columns[type][rank] : _narrow_columns[type][rank];
    }
    void set(std::size_t type, std::size_t rank, std::uint64_t value) {
        if (_wide)
            _wide_columns[type][rank] = value;
        else
            _narrow_columns[type][rank] = static_cast<std::uint32_t>(value);
    }
    std::vector<std::size_t> _distinct;

private:
    bool _wide = false;
    // Every accepted full N-gram's cell is written, so the columns start uninitialised.
    std::vector<std::unique_ptr<std::uint32_t[]>> _narrow_columns;
    std::vector<std::unique_ptr<std::uint64_t[]>> _wide_columns;
};

class NGramStore : public NGram {
public:
    using Table = NGramTable;
    using Position = Table::Position;

    // Builds the tables and pools at once unless ngrams_within_block is 0.
    explicit NGramStore(std::size_t ngrams_within_block);
    NGramStore(const NGramStore&) = delete;
    NGramStore& operator=(const NGramStore&) = delete;

    // One table per type and one pool per member count; does nothing when ngrams_within_block is 0
    // or the store is already built.
    void init(std::size_t ngrams_within_block);

    // The stored record equal to ngram and false, or a new copy of ngram and true; for type 0 the
    // store's own header and false. Counting is left to the caller's inc().
    std::pair<NGram*, bool> insert(const NGram* ngram);
    // The stored record equal to ngram, or null; for type 0 the store's header.
    const NGram* get(const NGram* ngram) const;
    // Where the record equal to ngram sits, and whether there is one.
    std::pair<Position, bool> _find(const NGram* ngram) const;

#if DGX_STORE_TUNING
    // Orders each bucket by descending total frequency (ties keep their order); type 0 sorts
    // every type from 1 to the full type.
    void sort(unsigned char type);
#endif

    // Counting only the full N-grams while reading (the sub-N-grams are derived afterwards)
    // instead of every type; the full type's table then holds the accepted ones alone.
    void count_full_only(bool on) { _full_only = on; }
    bool counts_full_only() const { return _full_only; }
    // Counts one occurrence of a full N-gram; one the N-gram filter rejected is kept apart: it
    // feeds the sub-N-grams only.
    void count_full(const NGram* ngram, bool accepted);
    // Starts loading what count_full(ngram, accepted) will look at: its lookup slot, or with
    // record set the record the slot likely points to. Issued for several N-grams before they
    // are counted, the cache misses overlap.
    void prefetch_full(const NGram* ngram, bool accepted, bool record) const;
    // Derives every sub-type's counts from the full N-grams counted so far, the N-gram filter
    // deciding each sub-N-gram by its own tags.
    void derive(MultiRulesFilter& filter, const StringStore<unsigned char>& tags);
    bool derived() const { return !_derived.empty(); }
    const SubNGramCounts& derived_counts() const { return _derived; }

    // The record shape of this store's run.
    const NGramLayout& layout() const { return _layout; }
    // A stored record's total frequency, its counter and any overflowed part.
    std::uint64_t frequency(const NGram& ngram) const { return ngram.frequency(); }

    // The type-0 N-gram: counts all N-gram occurrences.
    NGram* header() { return this; }
    const NGram* header() const { return this; }

    const Table& table(unsigned char type) const { return _tables[type]; }
    // Number of distinct N-grams stored for type.
    std::size_t count(unsigned char type) const {
        if (derived() && type != 0 && type < _derived._distinct.size() && type != NGram::_full_ngram_type)
            return _derived._distinct[type];
        return _tables[type]._count;
    }

    std::vector<VoidPool> _pools;
    std::vector<Table> _tables;
#if DGX_STORE_TUNING
    // Entry m numbers the records of _pools[m] for the tables.
    std::vector<RecordDirectory> _directories;
#else
    // Numbers the full N-gram records in first-seen order, rejected ones included.
    std::vector<RecordDirectory> _full_directory;
#endif
    // The full N-grams the N-gram filter rejected, and by first-seen number whether a full
    // N-gram is one of them.
    std::vector<Table> _rejected;
    std::vector<bool> _rejected_numbers;

    // The directory numbering every full N-gram record in first-seen order.
    const RecordDirectory& full_directory() const;

private:
    NGramLayout _layout;
    bool _full_only = false;
    SubNGramCounts _derived;
};

}  // namespace dgx
