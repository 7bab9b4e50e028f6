#include "rate/ngrams_processor.h"

#include <new>

namespace dgx {

NGramsProcessor::NGramsProcessor(const NGramStore& store)
    : _store(&store), _current_ngram(nullptr), _frequencies(store.layout().types_count, 0) {
    const NGramLayout& layout = store.layout();
    if (store._tables.size() > layout.full_type) {
        const NGramStore::Table& table = store.table(layout.full_type);
        _position = table.begin();
        _end = table.end();
    }
    _projections.resize(layout.types_count * layout.record_space());
    _digests.resize(layout.types_count);
}

NGramsProcessor::NGramsProcessor(const NGramStore& store, NGramStore::Table::const_iterator from,
                                 NGramStore::Table::const_iterator to)
    : _store(&store), _position(from), _end(to), _current_ngram(nullptr), _frequencies(store.layout().types_count, 0) {
    const NGramLayout& layout = store.layout();
    _projections.resize(layout.types_count * layout.record_space());
    _digests.resize(layout.types_count);
}

bool NGramsProcessor::next() {
    if (_position == _end) return false;
    _current_ngram = *_position;
    const NGramLayout& layout = _store->layout();
    const std::uint8_t full = layout.full_type;
    _frequencies[full] = _store->frequency(*_current_ngram);
    // The lookups of the sub-N-grams are independent: their slots, then their likely records,
    // are loaded together before any of them is compared, so the cache misses overlap.
    const std::size_t space = layout.record_space();
    _frequencies[0] = _store->frequency(*_store->header());
    for (unsigned t = 1; t < full; ++t) {
        const NGram* projection =
            new (_projections.data() + t * space) NGram(*_current_ngram, static_cast<std::uint8_t>(t), layout);
        _digests[t] = _store->digest(projection);
        _store->prefetch_slot(static_cast<std::uint8_t>(t), _digests[t]);
    }
    for (unsigned t = 1; t < full; ++t) _store->prefetch_record(static_cast<std::uint8_t>(t), _digests[t]);
    for (unsigned t = 1; t < full; ++t) {
        const NGram* projection = reinterpret_cast<const NGram*>(_projections.data() + t * space);
        const NGram* stored = _store->get(projection, _digests[t]);
        // Every projection of a stored N-gram is stored too; a missing one would count as never seen.
        _frequencies[t] = stored != nullptr ? _store->frequency(*stored) : 0;
    }
    ++_position;
    return true;
}

}  // namespace dgx
