/*
 * Packs full N-grams back to back as fixed-size records in one byte buffer, each with its filter
 * verdict, and later counts them into the store. The adding methods write at index _count;
 * emptying resets the count but keeps the memory, so later sentences reuse it. Counting a range
 * first computes its digests, then walks it in order while prefetching ahead. The same layout must
 * serve for packing and counting, since it gives the record stride.
 */
#include "extract/full_ngram_batch.h"

#include <new>

namespace dgx {

bool FullNGramBatch::add(const MemberList& members, const ExtractionTarget& target, ExtractionScratch& scratch) {
    return add(members, target.ngrams.layout(), target.morphologic_filter, target.strings.tags, scratch);
}

bool FullNGramBatch::add(const MemberList& members, const NGramLayout& layout, MultiRulesFilter& filter,
                         const TagStore& tags, ExtractionScratch& scratch) {
    const std::size_t size = layout.record_space();
    // Grows to twice the space needed: at _count 2 three records are required, and room for six is
    // made. Growth moves the records, so earlier pointers into them become invalid.
    if (_space.size() < (_count + 1) * size) _space.resize(2 * (_count + 1) * size);
    const std::uint8_t full = layout.full_type;
    // With the filter off, no tag list is built. A rejected N-gram is packed too, because counting
    // needs its verdict.
    const bool accepted = !filter.is_on() || filter.match(_filter_tags(members, full, tags, scratch.filter_tags), true);
    new (_space.data() + _count * size) NGram(members, full, layout);
    if (_accepted.size() <= _count) _accepted.resize(_count + 1);
    _accepted[_count++] = accepted;
    return accepted;
}

// The source record must lie outside this batch, as growth comes before the copy.
NGram& FullNGramBatch::append(const NGram& record, bool accepted, const NGramLayout& layout) {
    const std::size_t size = layout.record_space();
    if (_space.size() < (_count + 1) * size) _space.resize(2 * (_count + 1) * size);
    NGram* copy = new (_space.data() + _count * size) NGram(record, layout);
    if (_accepted.size() <= _count) _accepted.resize(_count + 1);
    _accepted[_count++] = accepted;
    return *copy;
}

void FullNGramBatch::add_counted(const NGram& record, bool accepted, std::uint64_t times, const NGramLayout& layout) {
    const std::size_t size = layout.record_space();
    if (_space.size() < (_count + 1) * size) _space.resize(2 * (_count + 1) * size);
    new (_space.data() + _count * size) NGram(record.type(), record.member_bytes(), layout);
    if (_accepted.size() <= _count) _accepted.resize(_count + 1);
    _accepted[_count] = accepted;
    // Records packed by the other methods have no entry here, so the gap is filled with ones: two
    // plain records, then one counted 5 times, give 1, 1, 5.
    if (_times.size() < _count) _times.resize(_count, 1);
    _times.push_back(times);
    ++_count;
}

void FullNGramBatch::store(NGramStore& store, DataFileStats& stats) {
    _store(store, stats, 0, _count);
    clear();
}

void FullNGramBatch::_store(NGramStore& store, DataFileStats& stats, std::size_t begin, std::size_t end) {
    const std::size_t size = store.layout().record_space();
    auto ngram = [&](std::size_t k) { return reinterpret_cast<const NGram*>(_space.data() + k * size); };
    if (_digests.size() < end - begin) _digests.resize(end - begin);
    // the digest of N-gram k, kept at k - begin
    auto digest = [&](std::size_t k) -> std::uint64_t& { return _digests[k - begin]; };
    for (std::size_t k = begin; k < end; ++k) digest(k) = store.digest(ngram(k));
    // A pipeline: the slot of an N-gram some places ahead is asked for, then, once it has had
    // time to arrive, the record it points to, so that each count finds both in cache while
    // only a few loads are in flight at once.
    constexpr std::size_t slot_ahead = 16;
    constexpr std::size_t record_ahead = 8;
    auto slot = [&](std::size_t k) { store.prefetch_full(ngram(k), _accepted[k], false, digest(k)); };
    auto record = [&](std::size_t k) { store.prefetch_full(ngram(k), _accepted[k], true, digest(k)); };
    // These two loops prime the first places; the main loop takes over from there. N-gram 20 of a
    // range has its slot requested at step 4, its record at step 12.
    for (std::size_t k = begin; k < end && k < begin + slot_ahead; ++k) slot(k);
    for (std::size_t k = begin; k < end && k < begin + record_ahead; ++k) record(k);
    for (std::size_t k = begin; k < end; ++k) {
        if (k + slot_ahead < end) slot(k + slot_ahead);
        if (k + record_ahead < end) record(k + record_ahead);
        store.count_full(ngram(k), _accepted[k], digest(k));
        store.inc(*store.header());
        ++stats.extracted;
        ++(_accepted[k] ? stats.passed : stats.filtered);
    }
}

}  // namespace dgx
