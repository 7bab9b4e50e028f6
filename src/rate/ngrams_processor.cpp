#include "rate/ngrams_processor.h"

#include <new>

#include "store/ngram_hash.h"

namespace dgx {

NGramsProcessor::NGramsProcessor(const NGramStore& store)
    : _store(&store), _current_ngram(nullptr), _frequencies(NGram::_types_count, 0) {
    if (store._tables.size() > NGram::_full_ngram_type) {
        const NGramStore::Table& table = store.table(NGram::_full_ngram_type);
        _position = table.begin();
        _end = table.end();
    }
#if DGX_STORE_TUNING
    _projections.resize(NGram::_ngrams_memory_sizes.empty() ? 0
                                                            : NGram::_types_count * NGram::_ngrams_memory_sizes.back());
    _digests.resize(NGram::_types_count);
#endif
}

bool NGramsProcessor::next() {
    if (_position == _end) return false;
    _current_ngram = *_position;
    const std::uint8_t full = NGram::_full_ngram_type;
    _frequencies[full] = _current_ngram->frequency();
#if DGX_STORE_TUNING
    // The lookups of the sub-N-grams are independent: their slots, then their likely records,
    // are loaded together before any of them is compared, so the cache misses overlap.
    const std::size_t space = NGram::_ngrams_memory_sizes.back();
    _frequencies[0] = _store->header()->frequency();
    for (unsigned t = 1; t < full; ++t) {
        const NGram* projection =
            new (_projections.data() + t * space) NGram(*_current_ngram, static_cast<std::uint8_t>(t));
        _digests[t] = NGramHasher::digest(projection);
        _store->table(static_cast<unsigned char>(t)).prefetch_slot(_digests[t]);
    }
    for (unsigned t = 1; t < full; ++t) _store->table(static_cast<unsigned char>(t)).prefetch_record(_digests[t]);
    for (unsigned t = 1; t < full; ++t) {
        const NGram* projection = reinterpret_cast<const NGram*>(_projections.data() + t * space);
        const NGram* stored = _store->table(static_cast<unsigned char>(t)).get(projection, _digests[t]);
        // Every projection of a stored N-gram is stored too; a missing one would count as never seen.
        _frequencies[t] = stored != nullptr ? stored->frequency() : 0;
    }
    ++_position;
    return true;
#else
    for (unsigned t = 0; t < full; ++t) {
        const NGram* stored = _store->get(NGramToken::get(_current_ngram, static_cast<std::uint8_t>(t)));
        // Every projection of a stored N-gram is stored too; a missing one would count as never seen.
        _frequencies[t] = stored != nullptr ? stored->frequency() : 0;
    }
    ++_position;
    return true;
#endif
}

}  // namespace dgx
