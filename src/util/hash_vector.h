// Hash table of record pointers whose buckets fix only the order of a walk.
#pragma once

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <memory>
#include <new>
#include <stdexcept>
#include <type_traits>
#include <utility>
#include <vector>

#include "util/huge_pages.h"
#include "util/record_directory.h"

namespace dgx {

// A set of record pointers in buckets whose number is a power of two and doubles when the
// average fill passes _bucket_size; the buckets decide only the order of a walk over the table.
//
// The N-gram hash places every N-gram in the bucket of its first member (the other members'
// bits lie above the bucket bits), so in running text some buckets grow to thousands of records
// that no doubling splits. Lookups therefore never go through the buckets: one open-addressing
// table over all records, keyed by the records' digests, finds a record (or its absence) by
// usually touching one slot, and the record itself only when the fingerprints match.
//
// The buckets are not kept either. A table's records are numbered by their pool's directory in
// the order they were inserted, so the lookup table alone tells the insertion order. Since a
// doubling splits each bucket keeping relative order and insertions append, the walk order is
// that of a stable sort by bucket of: the walk order last derived (for a bucket count that
// divides the current one, and possibly sorted by frequency inside its buckets), then the
// records inserted since, by number. It is derived when a walk starts or a position is asked
// for, and kept until the next insertion.
template <typename T, typename Hasher>
class HashVector {
public:
    // A slot of the lookup table: the pointer in its low 48 bits and the record's fingerprint in
    // the high 16 bits; 0 is an empty slot.
    using Entry = std::uint64_t;
    // The records of one bucket in walk order (a read-only view, see buckets()).
    using Bucket = std::vector<T>;
    // What frees the table's arrays (a walk handed in, see adopt_released).
    struct Free {
        void operator()(void* memory) const { std::free(memory); }
    };

    struct Position {
        std::size_t bucket = 0;
        std::size_t index = 0;
        bool operator==(const Position&) const = default;
    };

    // Walks the records bucket by bucket, each bucket in stored order.
    class const_iterator {
    public:
        using iterator_category = std::forward_iterator_tag;
        using value_type = T;
        using difference_type = std::ptrdiff_t;
        using pointer = const T*;
        using reference = T;

        const_iterator() = default;
        const_iterator(const HashVector* table, std::size_t rank) : _table(table), _rank(rank) {}
        T operator*() const { return _table->_record(_table->_walk.get()[_rank]); }
        const_iterator& operator++() {
            ++_rank;
            return *this;
        }
        const_iterator operator++(int) {
            const_iterator before = *this;
            ++*this;
            return before;
        }
        bool operator==(const const_iterator& other) const { return _rank == other._rank; }
        // The bucket and the place in it of the current record; {bucket count, 0} at the end.
        Position position() const { return _table->_position_of_rank(_rank); }

    private:
        const HashVector* _table = nullptr;
        std::size_t _rank = 0;  // place in the walk
    };

    using Key = const std::remove_pointer_t<T>*;

    // The table's records are numbered by directory, which may serve other tables too.
    HashVector(std::size_t buckets, std::size_t bucket_size, RecordDirectory* directory, Hasher records_hasher = {})
        : _bucket_size(bucket_size), _bucket_count(buckets), hasher(records_hasher), _count(0), _directory(directory) {}
    HashVector(HashVector&&) noexcept = default;
    HashVector& operator=(HashVector&&) noexcept = default;

    // The record equal to *key, or null.
    T get(Key key) const { return get(key, hasher.record_digest(key)); }
    // The same for a key whose digest is known.
    T get(Key key, std::uint64_t digest) const {
        _check_lookup();
        return _lookup(key, digest);
    }

    // Keeps the walk and gives back the lookup slots, for a table that takes no more records and
    // answers no more lookups: the full N-grams once their sub-N-grams are derived, when the
    // slots would only add to the peak.
    void release_lookup() {
        _order();
        _slots.reset();
        _mask = 0;
        _released = true;
    }
    // Starts loading the slot where a lookup of digest begins, so that the misses of several
    // independent lookups overlap.
    void prefetch_slot(std::uint64_t digest) const {
        if (_slots) __builtin_prefetch(_slots.get() + (static_cast<std::size_t>(digest) & _mask));
    }
    // Starts loading the first record whose fingerprint matches digest (the likely match).
    void prefetch_record(std::uint64_t digest) const {
        if (!_slots) return;
        const Entry* slots = _slots.get();
        for (std::size_t i = static_cast<std::size_t>(digest) & _mask;; i = (i + 1) & _mask) {
            const Entry entry = slots[i];
            if (entry == 0) return;
            if (((entry ^ digest) >> 48) == 0) {
                __builtin_prefetch(entry_item(entry));
                return;
            }
        }
    }

    // Where the record equal to *key sits and true, or the end of its bucket and false.
    std::pair<Position, bool> find(Key key) const;

    // The record equal to *key and false, or the new record that make() returns, placed, and true.
    template <typename Make>
    std::pair<T, bool> insert(Key key, Make&& make) {
        return insert(key, hasher.record_digest(key), std::forward<Make>(make));
    }
    // The same for a key whose digest is known.
    template <typename Make>
    std::pair<T, bool> insert(Key key, std::uint64_t digest, Make&& make) {
        _check_lookup();
        if (T found = _lookup(key, digest)) return {found, false};
        // Room first, so that a failed allocation leaves the table as it was.
        if ((_count + 1) * 4 > _mask_plus_one() * 3) _grow_slots();
        T item = make();
        if ((static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(item)) >> 48) != 0)
            throw std::runtime_error("N-gram record outside the 48-bit address range");
        _directory->add(item);
        // The buckets double before the new record is placed, so it lands in its bucket of the larger table.
        const bool full = _bucket_size <= SIZE_MAX / _bucket_count && _count + 1 > _bucket_count * _bucket_size;
        if (full) _bucket_count *= 2;
        _place(make_entry(item, static_cast<std::uint16_t>(digest >> 48)), digest);
        ++_count;
        return {item, true};
    }

    // The bucket count once the table holds count records.
    std::size_t bucket_count_for(std::size_t count) const {
        std::size_t buckets = _bucket_count;
        while (_bucket_size <= SIZE_MAX / buckets && count > buckets * _bucket_size) buckets *= 2;
        return buckets;
    }
    // Takes count of the directory's records, the table's whole walk given: walk[0..count) holds
    // their numbers as inserting them one by one in ascending order of their numbers into this
    // empty table would order them, by bucket at bucket_count_for(count) (a stable sort by
    // bucket). The table has no lookup slots: for records counted elsewhere that are only
    // walked from here on (as after release_lookup).
    void adopt_released(std::size_t count, std::unique_ptr<std::uint32_t[], Free> walk) {
        if (_count != 0 || _slots) throw std::logic_error("records adopted by a table that holds some");
        _bucket_count = bucket_count_for(count);
        _walk = std::move(walk);
        _count = count;
        _ordered = count;
        _ordered_buckets = _bucket_count;
        _numbered = _directory->size();
        _released = true;
    }

    // Reorders every bucket by less (stable); records inserted later follow in their buckets.
    template <typename Less>
    void sort_buckets(Less&& less) {
        _order();
        std::uint32_t* numbers = _walk.get();
        std::vector<std::pair<T, std::uint32_t>> bucket;
        for (std::size_t low = 0, high; low < _count; low = high) {
            bucket.clear();
            const std::size_t b = _bucket_of(numbers[low]);
            for (high = low; high < _count && _bucket_of(numbers[high]) == b; ++high)
                bucket.emplace_back(_record(numbers[high]), numbers[high]);
            std::stable_sort(bucket.begin(), bucket.end(),
                             [&](const auto& x, const auto& y) { return less(x.first, y.first); });
            for (std::size_t i = low; i < high; ++i) numbers[i] = bucket[i - low].second;
        }
    }

    static Entry make_entry(T item, std::uint16_t fingerprint) {
        return static_cast<Entry>(reinterpret_cast<std::uintptr_t>(item)) | (static_cast<Entry>(fingerprint) << 48);
    }
    static T entry_item(Entry entry) {
        return reinterpret_cast<T>(static_cast<std::uintptr_t>(entry & 0xFFFFFFFFFFFFull));
    }

    T at(const Position& position) const {
        _order();
        return _record(_walk.get()[_bucket_range(position.bucket).first + position.index]);
    }
    std::size_t bucket_count() const { return _bucket_count; }
    std::size_t size() const { return _count; }
    const_iterator begin() const {
        _order();
        return const_iterator(this, 0);
    }
    const_iterator end() const { return const_iterator(this, _count); }
    // Calls visit(rank, number) for every record in walk order with its number in the directory,
    // which the walk holds already: no record is looked up.
    template <typename Visit>
    void for_each_number(Visit&& visit) const {
        _order();
        const std::uint32_t* walk = _walk.get();
        for (std::size_t rank = 0; rank < _count; ++rank) visit(rank, walk[rank]);
    }
    // The directory that numbers the records.
    const RecordDirectory* directory() const { return _directory; }
    // The contents of every bucket in walk order, for inspection; a copy, built on each call.
    std::vector<Bucket> buckets() const;
    // Number of slots of the lookup table.
    std::size_t slot_count() const { return _mask_plus_one(); }


    std::size_t _bucket_size;
    std::size_t _bucket_count;
    Hasher hasher;
    std::size_t _count;

private:
    std::size_t _mask_plus_one() const { return _slots ? _mask + 1 : 0; }
    void _check_lookup() const {
        if (_released) throw std::logic_error("lookup in a table whose lookup slots were released");
    }
    T _record(std::uint32_t number) const { return static_cast<T>(_directory->record(number)); }
    std::size_t _bucket_of(std::uint32_t number) const {
        return static_cast<std::size_t>(hasher(_record(number)) % _bucket_count);
    }
    T _lookup(Key key, std::uint64_t digest) const {
        if (!_slots) return nullptr;
        const Entry* slots = _slots.get();
        const std::uint64_t tag = digest & 0xFFFF000000000000ull;
        for (std::size_t i = static_cast<std::size_t>(digest) & _mask;; i = (i + 1) & _mask) {
            const Entry entry = slots[i];
            if (entry == 0) return nullptr;
            // Most other records differ in the fingerprint and are skipped without a memory access.
            if (((entry ^ tag) >> 48) == 0 && hasher.equal(*entry_item(entry), *key)) return entry_item(entry);
        }
    }
    void _place(Entry entry, std::uint64_t digest) {
        Entry* slots = _slots.get();
        std::size_t i = static_cast<std::size_t>(digest) & _mask;
        while (slots[i] != 0) i = (i + 1) & _mask;
        slots[i] = entry;
    }
    // Doubles the lookup table, rehashing every record.
    void _grow_slots();
    // Derives the walk order for the current bucket count and records.
    void _order() const;
    // The ranks [first, second) of bucket b's records in the walk.
    std::pair<std::size_t, std::size_t> _bucket_range(std::size_t b) const;
    Position _position_of_rank(std::size_t rank) const;

    std::unique_ptr<Entry[], Free> _slots;
    std::size_t _mask = 0;
    RecordDirectory* _directory;
    // Record numbers in walk order for _ordered_buckets; the records numbered from _numbered on
    // came later.
    mutable std::unique_ptr<std::uint32_t[], Free> _walk;
    mutable std::size_t _ordered = 0;
    mutable std::size_t _ordered_buckets = 0;
    mutable std::uint32_t _numbered = 0;
    bool _released = false;
};

template <typename T, typename Hasher>
void HashVector<T, Hasher>::_grow_slots() {
    const std::size_t old_size = _mask_plus_one();
    const std::size_t size = old_size == 0 ? 64 : 2 * old_size;
    if (size > SIZE_MAX / sizeof(Entry)) throw std::bad_alloc();
    // Fresh zero pages: only the slots written become resident.
    std::unique_ptr<Entry[], Free> slots(static_cast<Entry*>(std::calloc(size, sizeof(Entry))));
    if (!slots) throw std::bad_alloc();
    advise_huge_pages(slots.get(), size * sizeof(Entry));
    std::unique_ptr<Entry[], Free> old(std::move(_slots));
    _slots = std::move(slots);
    _mask = size - 1;
    // The slot keeps only 16 digest bits, so each record's home comes from its digest again. The
    // old table is emptied from the top and cut down as it goes: a record moves to about its old
    // place or that plus old_size, so the new table's pages fill as the old one's are given back
    // and the two are never resident in full at once.
    constexpr std::size_t step = std::size_t(1) << 15;
    for (std::size_t high = old_size; high > 0;) {
        const std::size_t low = high > step ? high - step : 0;
        for (std::size_t i = low; i < high; ++i) {
            // The records lie all over memory: ask for one a few slots ahead while this one is hashed.
            constexpr std::size_t ahead = 8;
            if (i + ahead < high && old[i + ahead] != 0) __builtin_prefetch(entry_item(old[i + ahead]));
            if (const Entry entry = old[i]; entry != 0) _place(entry, hasher.record_digest(entry_item(entry)));
        }
        high = low;
        if (high == 0) break;
        if (void* shrunk = std::realloc(old.get(), high * sizeof(Entry))) {
            (void)old.release();
            old.reset(static_cast<Entry*>(shrunk));
        }
    }
}

template <typename T, typename Hasher>
void HashVector<T, Hasher>::_order() const {
    if (_ordered == _count && _ordered_buckets == _bucket_count) return;
    // The records inserted since the last walk order, as a bitmap over their numbers: read in
    // order, it gives them in insertion order.
    const std::uint32_t numbered = _directory->size();
    std::vector<std::uint64_t> later((static_cast<std::size_t>(numbered - _numbered) + 63) / 64, 0);
    const Entry* slots = _slots.get();
    for (std::size_t i = 0; i < _mask_plus_one(); ++i) {
        if (slots[i] == 0) continue;
        const std::uint32_t number = _directory->number(entry_item(slots[i]));
        if (number < _numbered) continue;
        const std::uint32_t k = number - _numbered;
        later[k / 64] |= std::uint64_t(1) << (k % 64);
    }
    auto for_later = [&](auto&& visit) {
        for (std::size_t w = 0; w < later.size(); ++w)
            for (std::uint64_t bits = later[w]; bits != 0; bits &= bits - 1)
                visit(static_cast<std::uint32_t>(_numbered + w * 64 + static_cast<unsigned>(std::countr_zero(bits))));
    };
    // A stable counting sort by bucket of the last walk order followed by the later records.
    // Each record's bucket is hashed once, in the counting pass, and kept for the placing pass
    // (a bucket number is below the record count, so it fits the record numbers' width).
    const std::uint32_t* walked = _walk.get();
    std::vector<std::size_t> starts(_bucket_count + 1, 0);
    std::unique_ptr<std::uint32_t[], Free> buckets(
        static_cast<std::uint32_t*>(std::malloc(std::max<std::size_t>(_count, 1) * sizeof(std::uint32_t))));
    if (!buckets) throw std::bad_alloc();
    std::size_t k = 0;
    auto count = [&](std::uint32_t number) {
        const std::size_t b = _bucket_of(number);
        buckets[k++] = static_cast<std::uint32_t>(b);
        ++starts[b + 1];
    };
    for (std::size_t i = 0; i < _ordered; ++i) count(walked[i]);
    for_later(count);
    for (std::size_t b = 0; b < _bucket_count; ++b) starts[b + 1] += starts[b];
    std::unique_ptr<std::uint32_t[], Free> ordered(
        static_cast<std::uint32_t*>(std::malloc(std::max<std::size_t>(_count, 1) * sizeof(std::uint32_t))));
    if (!ordered) throw std::bad_alloc();
    k = 0;
    for (std::size_t i = 0; i < _ordered; ++i) ordered[starts[buckets[k++]]++] = walked[i];
    for_later([&](std::uint32_t number) { ordered[starts[buckets[k++]]++] = number; });
    _walk = std::move(ordered);
    _ordered = _count;
    _ordered_buckets = _bucket_count;
    _numbered = numbered;
}

template <typename T, typename Hasher>
std::pair<std::size_t, std::size_t> HashVector<T, Hasher>::_bucket_range(std::size_t b) const {
    const std::uint32_t* walk = _walk.get();
    const std::uint32_t* first =
        std::partition_point(walk, walk + _count, [&](std::uint32_t number) { return _bucket_of(number) < b; });
    const std::uint32_t* last =
        std::partition_point(first, walk + _count, [&](std::uint32_t number) { return _bucket_of(number) == b; });
    return {static_cast<std::size_t>(first - walk), static_cast<std::size_t>(last - walk)};
}

template <typename T, typename Hasher>
typename HashVector<T, Hasher>::Position HashVector<T, Hasher>::_position_of_rank(std::size_t rank) const {
    if (rank >= _count) return Position{_bucket_count, 0};
    _order();
    const std::size_t b = _bucket_of(_walk.get()[rank]);
    return Position{b, rank - _bucket_range(b).first};
}

template <typename T, typename Hasher>
std::pair<typename HashVector<T, Hasher>::Position, bool> HashVector<T, Hasher>::find(Key key) const {
    const T item = get(key);
    const std::size_t b = static_cast<std::size_t>(hasher(key) % _bucket_count);
    _order();
    const auto [first, last] = _bucket_range(b);
    if (item != nullptr)
        for (std::size_t i = first; i < last; ++i)
            if (_record(_walk.get()[i]) == item) return {Position{b, i - first}, true};
    return {Position{b, last - first}, false};
}

template <typename T, typename Hasher>
std::vector<typename HashVector<T, Hasher>::Bucket> HashVector<T, Hasher>::buckets() const {
    _order();
    std::vector<Bucket> buckets(_bucket_count);
    for (std::size_t i = 0; i < _count; ++i) buckets[_bucket_of(_walk.get()[i])].push_back(_record(_walk.get()[i]));
    return buckets;
}

}  // namespace dgx
