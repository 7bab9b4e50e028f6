// The N-gram store: one hash table per N-gram type over packed records kept in block pools.
#pragma once

#include <cstddef>
#include <utility>
#include <vector>

#include "cli/config.h"
#include "store/ngram.h"
#include "store/ngram_table.h"
#include "util/pool.h"
#include "util/record_directory.h"

namespace dgx {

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

    // The type-0 N-gram: counts all N-gram occurrences.
    NGram* header() { return this; }
    const NGram* header() const { return this; }

    const Table& table(unsigned char type) const { return _tables[type]; }
    // Number of distinct N-grams stored for type.
    std::size_t count(unsigned char type) const { return _tables[type]._count; }

    std::vector<VoidPool> _pools;
    std::vector<Table> _tables;
#if DGX_STORE_TUNING
    // Entry m numbers the records of _pools[m] for the tables.
    std::vector<RecordDirectory> _directories;
#endif
};

}  // namespace dgx
