#include "store/full_partitions.h"

#include <algorithm>
#include <cstdlib>
#include <new>

#include "util/huge_pages.h"

namespace dgx {

FullPartition::FullPartition(const NGramLayout& layout)
    : _layout(layout), _hasher(layout), _stride(key_size + layout.record_space()) {}

void FullPartition::prefetch_record(std::uint64_t digest) const {
    if (!_slots) return;
    const std::uint64_t high = digest >> 32;
    for (std::size_t i = digest & _mask;; i = (i + 1) & _mask) {
        const std::uint64_t entry = _slots[i];
        if (entry == 0) return;
        if ((entry >> 32) == high) {
            __builtin_prefetch(_at(static_cast<std::uint32_t>(entry) - 1));
            return;
        }
    }
}

void FullPartition::count(const NGram* ngram, bool accepted, std::uint64_t digest, std::uint64_t ordinal,
                          std::uint64_t times) {
    const std::uint64_t high = digest >> 32;
    const std::uint64_t rejected = accepted ? 0 : 1;
    if (_slots) {
        for (std::size_t i = digest & _mask;; i = (i + 1) & _mask) {
            const std::uint64_t entry = _slots[i];
            if (entry == 0) break;
            if ((entry >> 32) != high) continue;
            const auto index = static_cast<std::uint32_t>(entry) - 1;
            char* at = _at(index);
            NGram& record = *reinterpret_cast<NGram*>(at + key_size);
            if ((key(index) & 1) == rejected && _hasher.equal(record, *ngram)) {
                if (times == 1)
                    record.inc(_overflows);
                else
                    record.add(_overflows, times);
                return;
            }
        }
    }
    // room first, so that a failed allocation leaves the partition as it was
    if ((std::size_t(_count) + 1) * 4 > (_slots ? _mask + 1 : 0) * 3) _grow_slots();
    if ((_count >> chunk_shift) == _chunks.size()) {
        if (_chunks.size() == _chunks.capacity()) _chunks.reserve(2 * _chunks.size() + 8);
        _chunks.emplace_back(new char[_stride << chunk_shift]);
    }
    if (_count == UINT32_MAX - 1) throw std::bad_alloc();
    char* at = _at(_count);
    const std::uint64_t key = ordinal << 1 | rejected;
    std::memcpy(at, &key, key_size);
    NGram* record = new (at + key_size) NGram(ngram->type(), ngram->member_bytes(), _layout);
    // the overflows are keyed by the record, so it is counted where it stays
    record->add(_overflows, times);
    _place(high << 32 | (std::uint64_t(_count) + 1), digest);
    ++_count;
}

void FullPartition::_grow_slots() {
    const std::size_t size = _slots ? 2 * (_mask + 1) : 64;
    std::unique_ptr<std::uint64_t[], Free> slots(static_cast<std::uint64_t*>(std::calloc(size, sizeof(std::uint64_t))));
    if (!slots) throw std::bad_alloc();
    advise_huge_pages(slots.get(), size * sizeof(std::uint64_t));
    _slots = std::move(slots);
    _mask = size - 1;
    // the slots keep half the digest: each record's comes from the record again, in the order
    // the records lie in memory
    for (std::uint32_t i = 0; i < _count; ++i) {
        const std::uint64_t digest = _hasher.record_digest(&record(i));
        _place((digest >> 32) << 32 | (std::uint64_t(i) + 1), digest);
    }
}

std::uint32_t FullPartition::lower_bound(std::uint64_t key) const {
    std::uint32_t low = 0;
    std::uint32_t high = _count;
    while (low < high) {
        const std::uint32_t middle = low + (high - low) / 2;
        if (this->key(middle) < key)
            low = middle + 1;
        else
            high = middle;
    }
    return low;
}

FullPartitions::FullPartitions(const NGramLayout& layout, unsigned count) : _layout(layout), _hasher(layout) {
    _partitions.reserve(std::max(count, 1u));
    for (unsigned p = 0; p < std::max(count, 1u); ++p) _partitions.emplace_back(layout);
}

void FullPartitions::_reset() {
    const std::size_t count = _partitions.size();
    _partitions.clear();
    for (std::size_t p = 0; p < count; ++p) _partitions.emplace_back(_layout);
}

std::size_t FullPartitions::records() const {
    std::size_t total = 0;
    for (const FullPartition& partition : _partitions) total += partition.size();
    return total;
}

std::uint64_t FullPartitions::nth_ordinal_since(const std::vector<std::uint32_t>& marks, std::size_t k) const {
    std::vector<std::uint64_t> keys;
    for (unsigned p = 0; p < size(); ++p)
        for (std::uint32_t i = marks[p]; i < _partitions[p].size(); ++i) keys.push_back(_partitions[p].key(i));
    std::nth_element(keys.begin(), keys.begin() + static_cast<std::ptrdiff_t>(k), keys.end());
    return keys[k] >> 1;
}

void FullPartitions::move_into(NGramStore& store) {
    for (FullPartition& partition : _partitions) partition.release_slots();
    const unsigned count = size();
    std::vector<std::uint32_t> next(count, 0);
    // each partition's next key, the largest for one that has none left: ordinals stay below it
    constexpr std::uint64_t none = UINT64_MAX;
    std::vector<std::uint64_t> heads(count, none);
    for (unsigned p = 0; p < count; ++p)
        if (_partitions[p].size() != 0) heads[p] = _partitions[p].key(0);
    // the partition whose next record was seen first; its records go as they are taken
    auto earliest = [&] {
        unsigned best = 0;
        for (unsigned p = 1; p < count; ++p)
            if (heads[p] < heads[best]) best = p;
        return heads[best] == none ? count : best;
    };
    auto take = [&](unsigned p) {
        const std::uint32_t i = next[p]++;
        FullPartition& partition = _partitions[p];
        partition.release_below(next[p]);
        heads[p] = next[p] < partition.size() ? partition.key(next[p]) : none;
        return i;
    };
    if (!store.holds_no_full()) {
        // a record merged is copied with its counter, which must be empty
        std::vector<char> space(_layout.record_space());
        for (unsigned p = earliest(); p != count; p = earliest()) {
            const std::uint32_t i = next[p];
            const NGram& from = _partitions[p].record(i);
            const NGram* token = new (space.data()) NGram(from.type(), from.member_bytes(), _layout);
            store.merge(token, (_partitions[p].key(i) & 1) == 0, _partitions[p].frequency(i));
            take(p);
        }
    } else {
        store.add_full_records(records(), [&](std::size_t, char* memory) {
            const unsigned p = earliest();
            const std::uint32_t i = next[p];
            const FullPartition& partition = _partitions[p];
            const NGram& from = partition.record(i);
            NGram* record = new (memory) NGram(from.type(), from.member_bytes(), _layout);
            record->add(store.overflows(), partition.frequency(i));
            const bool rejected = (partition.key(i) & 1) != 0;
            take(p);
            return rejected;
        });
    }
    _reset();
}

}  // namespace dgx
