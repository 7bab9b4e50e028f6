// Full N-grams counted in partitions by digest, each partition by one thread at a time, every
// record with the place in the corpus where it was first seen; put together in that order, the
// partitions leave the store as counting every record on one thread does.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "store/ngram.h"
#include "store/ngram_hash.h"
#include "store/ngram_layout.h"
#include "store/ngram_store.h"
#include "util/work_pool.h"

namespace dgx {

// One partition: its records in the order first seen (which, as it is handed the records in
// corpus order, is the order of their first-seen ordinals), found again by open addressing on
// their digests.
class FullPartition {
public:
    // One of partitions partitions, whose records' digests partition_of() sends here.
    explicit FullPartition(const NGramLayout& layout, unsigned partitions = 1);
    FullPartition(FullPartition&&) noexcept = default;
    FullPartition(const FullPartition&) = delete;
    FullPartition& operator=(const FullPartition&) = delete;

    // Counts times occurrences of the full record ngram (the N-gram filter's verdict is part of
    // what it is, as the store keeps rejected records apart), whose digest is given; a new record
    // keeps ordinal as the place it was first seen. Ordinals come in ascending order. Throws
    // std::bad_alloc with the partition as it was.
    void count(const NGram* ngram, bool accepted, std::uint64_t digest, std::uint64_t ordinal, std::uint64_t times);
    // Starts loading the slot a lookup of digest begins at, or the record it likely finds.
    void prefetch_slot(std::uint64_t digest) const {
        if (_slots) __builtin_prefetch(_slots.get() + _home(digest >> 32));
    }
    void prefetch_record(std::uint64_t digest) const;

    std::uint32_t size() const { return _count; }
    // Makes room in the lookup for records in all at once, rather than by doubling on the way.
    // Throws std::bad_alloc.
    void reserve(std::size_t records);
    // Of them, those the N-gram filter rejected.
    std::uint32_t rejected() const { return _rejected; }
    const NGram& record(std::uint32_t i) const { return *reinterpret_cast<const NGram*>(_at(i) + key_size); }
    // The first-seen ordinal of record i, shifted left by one, its low bit set for a rejected one.
    std::uint64_t key(std::uint32_t i) const {
        std::uint64_t key;
        std::memcpy(&key, _at(i), key_size);
        return key;
    }
    std::uint64_t frequency(std::uint32_t i) const { return record(i).frequency(_overflows); }
    // The index of the first record whose key is at least key.
    std::uint32_t lower_bound(std::uint64_t key) const;
    // Gives back the memory of the records before i, which are read no more.
    void release_below(std::uint32_t i) {
        for (std::size_t c = _released_chunks; c < (i >> chunk_shift); ++c) _chunks[c].reset();
        _released_chunks = std::max<std::size_t>(_released_chunks, i >> chunk_shift);
    }
    // Gives back the lookup slots: nothing is counted any more.
    void release_slots() {
        _slots.reset();
        _mask = 0;
        _bits = 0;
    }

private:
    static constexpr std::size_t key_size = sizeof(std::uint64_t);
    static constexpr unsigned chunk_shift = 14;
    const char* _at(std::uint32_t i) const {
        return _chunks[i >> chunk_shift].get() + std::size_t(i & ((1u << chunk_shift) - 1)) * _stride;
    }
    char* _at(std::uint32_t i) {
        return _chunks[i >> chunk_shift].get() + std::size_t(i & ((1u << chunk_shift) - 1)) * _stride;
    }
    // The slot a lookup of a digest whose high half is high starts at. It is taken from the
    // high half alone, which the slot keeps, so that growing needs no record: the bits below
    // those that chose the partition, the first _bits of them, so that doubling the slots
    // sends a record from slot h to 2h or 2h + 1.
    std::size_t _home(std::uint64_t high) const {
        const std::uint64_t within = (high * _partitions) & 0xFFFFFFFFu;
        return _bits <= 32 ? static_cast<std::size_t>(within >> (32 - _bits))
                           : static_cast<std::size_t>(within << (_bits - 32));
    }
    // The lookup rebuilt with size slots (a power of two, more than it has).
    void _grow_slots(std::size_t size);
    void _place(std::uint64_t entry) {
        std::size_t i = _home(entry >> 32);
        while (_slots[i] != 0) i = (i + 1) & _mask;
        _slots[i] = entry;
    }

    struct Free {
        void operator()(std::uint64_t* memory) const { std::free(memory); }
    };
    // The records' memory is mapped piece by piece: a piece given back goes to the system at
    // once, while the store fills, rather than stay with the allocator's free memory.
    struct Unmap {
        std::size_t bytes;
        void operator()(char* memory) const;
    };
    NGramLayout _layout;
    NGramHasher _hasher;
    std::size_t _stride;
    std::vector<std::unique_ptr<char[], Unmap>> _chunks;
    std::uint32_t _count = 0;
    std::uint32_t _rejected = 0;
    std::size_t _released_chunks = 0;
    // (the digest's high half, record index + 1); 0 is an empty slot
    std::unique_ptr<std::uint64_t[], Free> _slots;
    std::size_t _mask = 0;
    unsigned _bits = 0;  // the slots' count is 2^_bits
    std::uint64_t _partitions;
    NGramOverflows _overflows;
};

class FullPartitions {
public:
    FullPartitions(const NGramLayout& layout, unsigned count);

    unsigned size() const { return static_cast<unsigned>(_partitions.size()); }
    FullPartition& operator[](unsigned p) { return _partitions[p]; }
    const FullPartition& operator[](unsigned p) const { return _partitions[p]; }
    // The digest a record is placed and found by, and the partition it belongs to.
    std::uint64_t digest(const NGram* ngram) const { return _hasher.record_digest(ngram); }
    unsigned partition_of(std::uint64_t digest) const {
        return static_cast<unsigned>(((digest >> 32) * _partitions.size()) >> 32);
    }
    // Distinct records over all partitions.
    std::size_t records() const;
    // The first-seen ordinal of the k-th record, in first-seen order, of those each partition
    // made from its mark on (k below their number).
    std::uint64_t nth_ordinal_since(const std::vector<std::uint32_t>& marks, std::size_t k) const;

    // Puts every record into the store, counted, in first-seen order, as counting their
    // occurrences there would; the partitions are emptied. The store's full tables are filled
    // at once where they are empty, on the pool's threads, record by record otherwise. Each
    // partition's memory is given back as its records go. Throws std::bad_alloc. The pieces of
    // work take about range_records records each (tests take small ones).
    void move_into(NGramStore& store, WorkPool& pool, std::size_t range_records = 16384);

private:
    void _merge_one_by_one(NGramStore& store);  // Empty partitions in place of the counted ones.
    void _reset();

    NGramLayout _layout;
    NGramHasher _hasher;
    std::vector<FullPartition> _partitions;
};

}  // namespace dgx
