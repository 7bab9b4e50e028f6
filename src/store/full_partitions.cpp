#include "store/full_partitions.h"

#include <sys/mman.h>

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <mutex>
#include <new>

#include "util/huge_pages.h"

namespace dgx {

FullPartition::FullPartition(const NGramLayout& layout, unsigned partitions)
    : _layout(layout), _hasher(layout), _stride(key_size + layout.record_space()), _partitions(std::max(partitions, 1u)) {}

void FullPartition::Unmap::operator()(char* memory) const { ::munmap(memory, bytes); }

void FullPartition::prefetch_record(std::uint64_t digest) const {
    if (!_slots) return;
    const std::uint64_t high = digest >> 32;
    for (std::size_t i = _home(high);; i = (i + 1) & _mask) {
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
        for (std::size_t i = _home(high);; i = (i + 1) & _mask) {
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
    if ((std::size_t(_count) + 1) * 4 > (_slots ? _mask + 1 : 0) * 3) _grow_slots(_slots ? 2 * (_mask + 1) : 64);
    if ((_count >> chunk_shift) == _chunks.size()) {
        if (_chunks.size() == _chunks.capacity()) _chunks.reserve(2 * _chunks.size() + 8);
        const std::size_t bytes = _stride << chunk_shift;
        void* memory = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (memory == MAP_FAILED) throw std::bad_alloc();
        _chunks.emplace_back(static_cast<char*>(memory), Unmap{bytes});
    }
    if (_count == UINT32_MAX - 1) throw std::bad_alloc();
    char* at = _at(_count);
    const std::uint64_t key = ordinal << 1 | rejected;
    std::memcpy(at, &key, key_size);
    if (!accepted) ++_rejected;
    NGram* record = new (at + key_size) NGram(ngram->type(), ngram->member_bytes(), _layout);
    // the overflows are keyed by the record, so it is counted where it stays
    record->add(_overflows, times);
    _place(high << 32 | (std::uint64_t(_count) + 1));
    ++_count;
}

void FullPartition::reserve(std::size_t records) {
    std::size_t size = _slots ? _mask + 1 : 64;
    while ((records + 1) * 4 > size * 3) size *= 2;
    if (!_slots || size > _mask + 1) _grow_slots(size);
}

void FullPartition::_grow_slots(std::size_t size) {
    const std::size_t old_size = _slots ? _mask + 1 : 0;
    std::unique_ptr<std::uint64_t[], Free> slots(static_cast<std::uint64_t*>(std::malloc(size * sizeof(std::uint64_t))));
    if (!slots) throw std::bad_alloc();
    advise_huge_pages(slots.get(), size * sizeof(std::uint64_t));
    // zeroed by writing: fresh pages first read map the zero page, and the write after replaces
    // it, a fault that stops every thread of the process to flush its translations
    std::memset(slots.get(), 0, size * sizeof(std::uint64_t));
    std::unique_ptr<std::uint64_t[], Free> old(std::move(_slots));
    _slots = std::move(slots);
    _mask = size - 1;
    _bits = static_cast<unsigned>(std::countr_zero(size));
    // each entry's new slot follows from the half digest it keeps; taken in the old order, the
    // entries go to the new slots nearly in sweep
    for (std::size_t i = 0; i < old_size; ++i)
        if (old[i] != 0) _place(old[i]);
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
    for (unsigned p = 0; p < std::max(count, 1u); ++p) _partitions.emplace_back(layout, std::max(count, 1u));
}

void FullPartitions::_reset() {
    const std::size_t count = _partitions.size();
    _partitions.clear();
    for (std::size_t p = 0; p < count; ++p) _partitions.emplace_back(_layout, static_cast<unsigned>(count));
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

void FullPartitions::_merge_one_by_one(NGramStore& store) {
    const unsigned count = size();
    std::vector<std::uint32_t> next(count, 0);
    // a record merged is copied with its counter, which must be empty
    std::vector<char> space(_layout.record_space());
    for (;;) {
        unsigned best = count;
        for (unsigned p = 0; p < count; ++p)
            if (next[p] < _partitions[p].size() &&
                (best == count || _partitions[p].key(next[p]) < _partitions[best].key(next[best])))
                best = p;
        if (best == count) return;
        const std::uint32_t i = next[best]++;
        const NGram& from = _partitions[best].record(i);
        const NGram* token = new (space.data()) NGram(from.type(), from.member_bytes(), _layout);
        store.merge(token, (_partitions[best].key(i) & 1) == 0, _partitions[best].frequency(i));
        _partitions[best].release_below(next[best]);
    }
}

void FullPartitions::move_into(NGramStore& store, WorkPool& pool, std::size_t range_records) {
    for (FullPartition& partition : _partitions) partition.release_slots();
    if (!store.holds_no_full()) {
        _merge_one_by_one(store);
        _reset();
        return;
    }
    const unsigned count = size();
    const std::size_t total = records();
    // The first-seen keys are cut into ranges, each merged on its own from every partition's
    // records in it: those before it in all partitions tell where its records go. The ranges
    // are taken in order, and a partition's memory goes once every range before is done.
    std::uint64_t end_key = 0;
    for (const FullPartition& partition : _partitions)
        if (partition.size() != 0) end_key = std::max(end_key, partition.key(partition.size() - 1) + 1);
    const std::size_t by_size = total / std::max<std::size_t>(range_records, 1) + 1;
    const std::size_t ranges = std::max<std::size_t>(1, std::min<std::size_t>(16 * pool.size(), by_size));
    // starts[r * count + p]: the first record of partition p in range r
    std::vector<std::uint32_t> starts((ranges + 1) * count);
    for (std::size_t r = 0; r <= ranges; ++r) {
        const std::uint64_t cut = r == ranges ? end_key : end_key / ranges * r;
        for (unsigned p = 0; p < count; ++p) starts[r * count + p] = _partitions[p].lower_bound(cut);
    }
    const std::size_t size = _layout.memory_size(_layout.n);
    // records counted past the counter, put into the store's overflows on this thread
    std::vector<std::vector<std::pair<NGram*, std::uint64_t>>> large(ranges);
    std::mutex mutex;
    std::vector<char> done(ranges, 0);
    std::size_t low = 0;  // under mutex: every range before it is done
    std::size_t rejected_count = 0;
    for (const FullPartition& partition : _partitions) rejected_count += partition.rejected();
    store.add_full_records(total, rejected_count, pool, [&](NGramStore::FullRoom& room) {
        const std::vector<std::pair<std::size_t, char*>>& runs = room.runs;
        if (runs.empty()) return;
        pool.run_all(ranges, [&](std::size_t r, unsigned) {
            const std::uint32_t* from = starts.data() + r * count;
            const std::uint32_t* to = from + count;
            std::vector<std::uint32_t> next(from, from + count);
            constexpr std::uint64_t none = UINT64_MAX;
            std::vector<std::uint64_t> heads(count, none);
            std::size_t g = 0;
            for (unsigned p = 0; p < count; ++p) {
                g += next[p];
                if (next[p] < to[p]) heads[p] = _partitions[p].key(next[p]);
            }
            // the run of the room that holds record g, then walked along
            auto run = std::upper_bound(runs.begin(), runs.end(), g,
                                        [](std::size_t i, const auto& held) { return i < held.first; }) -
                       1;
            NGramOverflows unused;
            for (;; ++g) {
                unsigned best = 0;
                for (unsigned p = 1; p < count; ++p)
                    if (heads[p] < heads[best]) best = p;
                if (heads[best] == none) break;
                const FullPartition& partition = _partitions[best];
                const std::uint32_t i = next[best]++;
                heads[best] = next[best] < to[best] ? partition.key(next[best]) : none;
                if (run + 1 != runs.end() && (run + 1)->first <= g) ++run;
                char* at = run->second + (g - run->first) * size;
                const NGram& record = partition.record(i);
                NGram* copy = new (at) NGram(record.type(), record.member_bytes(), _layout);
                const std::uint64_t frequency = partition.frequency(i);
                // the counter alone holds it: the overflows are not touched
                if (frequency <= NGram::_max_frequency)
                    copy->add(unused, frequency);
                else
                    large[r].emplace_back(copy, frequency);
                room.place(g, *copy, (partition.key(i) & 1) != 0);
            }
            const std::lock_guard lock(mutex);
            done[r] = 1;
            const std::size_t before = low;
            while (low < ranges && done[low]) ++low;
            if (low != before)
                for (unsigned p = 0; p < count; ++p) _partitions[p].release_below(starts[low * count + p]);
        });
    });
    for (const auto& records : large)
        for (const auto& [copy, frequency] : records) copy->add(store.overflows(), frequency);
    _reset();
}

}  // namespace dgx
