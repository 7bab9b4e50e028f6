// The walk over the full N-grams of a store that gathers their sub-N-gram frequencies.
#pragma once

#include <cstdint>
#include <vector>

#include "store/ngram.h"
#include "store/ngram_store.h"

namespace dgx {

// Walks the full N-grams of a store in table order and gathers, for each, the total frequencies
// of all its sub-N-grams, indexed by type.
class NGramsProcessor {
public:
    explicit NGramsProcessor(const NGramStore& store);
    // Walks only the full N-grams from `from` up to `to` of the full type's table: one piece of
    // a walk shared out among threads.
    NGramsProcessor(const NGramStore& store, NGramStore::Table::const_iterator from,
                    NGramStore::Table::const_iterator to);

    // False when the walk is over; otherwise moves to the next full N-gram and fills frequencies().
    bool next();

    const NGram* current() const { return _current_ngram; }
    const std::vector<std::uint64_t>& frequencies() const { return _frequencies; }

private:
    const NGramStore* _store;
    NGramStore::Table::const_iterator _position;
    NGramStore::Table::const_iterator _end;
    const NGram* _current_ngram;
    std::vector<std::uint64_t> _frequencies;
    // The projections of the current N-gram onto every type, one record space each, and their
    // digests: all sub-N-grams are looked up together.
    std::vector<char> _projections;
    std::vector<std::uint64_t> _digests;
};

}  // namespace dgx
