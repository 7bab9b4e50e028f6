// The N-gram store: one hash table per N-gram type over packed records kept in block pools, the
// N-gram hash, and the walk over the full N-grams that gathers their sub-N-gram frequencies.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <iterator>
#include <memory>
#include <stdexcept>
#include <type_traits>
#include <utility>
#include <vector>

#include "config.h"
#include "ngram.h"
#include "pool.h"

namespace dgx {

class NGramHashCounter {
public:
    // Per member count (0 to 8): how each member is folded into the 64-bit hash.
    static const std::uint64_t _bits_per_member[9];
    static const std::uint64_t _lemma_bitmasks[9];
    static const std::uint64_t _parent_bitmasks[9];
    static const std::uint64_t _dependency_bitmasks[9];
    static const std::uint64_t _dp_shift[9];

    static constexpr std::uint64_t _seed = 0xDEADBEEFFEEDDEAFull;

    static std::uint64_t count_hash(const NGram* ngram);
    // True when the tables cover N-grams of n members.
    static bool check(unsigned char n);
};

struct NGramHasher {
    std::uint64_t operator()(const NGram* ngram) const { return NGramHashCounter::count_hash(ngram); }
    // A 64-bit mix of all member bytes, independent of the bucket choice. Its top 16 bits are the
    // fingerprint kept beside each pointer, so that a probe rejects most other records
    // without touching them; its low bits place the record in the lookup table.
    static std::uint64_t digest(const NGram* ngram);
    static std::uint16_t fingerprint(const NGram* ngram) { return static_cast<std::uint16_t>(digest(ngram) >> 48); }
};

// The same hash folded into 32 bits, for the 32-bit build's chained table: seed 0xDEADBEEF and
// narrower member fields. A member's value is ((parent_position AND parent mask) OR
// (dependency_code AND dependency mask)) shifted left by _dp_shift, OR (lemma index AND lemma
// mask); member k is XOR-ed in at bit k * _bits_per_member, and bits past bit 31 are dropped.
// The tag index never takes part. Per member count m:
//
//   m  bits  lemma bits   parent bits  dependency bits  member places
//   1   32   0-23         0-1 at 24-25  2-6 at 26-30    0
//   2   16   0-9          0-1 at 10-11  2-5 at 12-15    0, 16
//   3   11   0-7          0-1 at 8-9    2 at 10         0, 11, 22 (the last loses bit 10)
//   4    8   0-5          0-1 at 6-7    none            0, 8, 16, 24
//   5    6   0-5          none          none            0, 6, ..., 24
//   6    5   0-4          none          none            0, 5, ..., 25
//   7    5   0-4          none          none            0, 5, ..., 30 (the last keeps bits 0-1)
//   8    4   0-3          none          none            0, 4, ..., 28
//
// Lemma indices are handed out in order of first appearance, so their low bits vary most and
// get the room; fewer members leave room for the relation inside the N-gram as well.
class NGramHashCounter32 {
public:
    static const std::uint32_t _bits_per_member[9];
    static const std::uint32_t _lemma_bitmasks[9];
    static const std::uint32_t _parent_bitmasks[9];
    static const std::uint32_t _dependency_bitmasks[9];
    static const std::uint32_t _dp_shift[9];

    static constexpr std::uint32_t _seed = 0xDEADBEEFu;

    static std::uint32_t count_hash(const NGram* ngram);
};

struct NGramHasher32 {
    std::uint32_t operator()(const NGram* ngram) const { return NGramHashCounter32::count_hash(ngram); }
};

// Numbers the records that one pool hands out, in allocation order, and finds a record's number
// again from its address. The pool cuts records of one size from its blocks one after another,
// so the numbers are kept as runs of adjacent records, about one run per block.
class RecordDirectory {
public:
    explicit RecordDirectory(std::size_t record_size) : _record_size(record_size) {}

    // Registers the newest record of the pool and answers its number.
    std::uint32_t add(void* record);
    void* record(std::uint32_t number) const {
        const auto run = std::upper_bound(_runs.begin(), _runs.end(), number,
                                          [](std::uint32_t n, const Run& r) { return n < r.first; }) - 1;
        return run->base + (number - run->first) * _record_size;
    }
    std::uint32_t number(const void* record) const {
        const char* at = static_cast<const char*>(record);
        const auto run = std::upper_bound(_by_address.begin(), _by_address.end(), at, _below) - 1;
        return run->first + static_cast<std::uint32_t>(static_cast<std::size_t>(at - run->base) / _record_size);
    }
    // Number of records registered: the next record's number.
    std::uint32_t size() const { return _count; }

private:
    struct Run {
        char* base;
        std::uint32_t first;  // number of the record at base
    };
    static bool _below(const char* at, const Run& run) { return std::less<const char*>()(at, run.base); }
    std::size_t _record_size;
    std::vector<Run> _runs;        // by number
    std::vector<Run> _by_address;  // the same runs by address
    char* _next = nullptr;
    std::uint32_t _count = 0;
};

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
    HashVector(std::size_t buckets, std::size_t bucket_size, std::size_t crop_ratio, RecordDirectory* directory)
        : _bucket_size(bucket_size),
          _bucket_count(buckets),
          _count(0),
          _crop_ratio(crop_ratio),
          _directory(directory) {}
    HashVector(HashVector&&) noexcept = default;
    HashVector& operator=(HashVector&&) noexcept = default;

    // The record equal to *key, or null.
    T get(Key key) const { return _lookup(key, Hasher::digest(key)); }
    // The same for a key whose digest is known.
    T get(Key key, std::uint64_t digest) const { return _lookup(key, digest); }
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
        const std::uint64_t digest = Hasher::digest(key);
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
    static std::uint16_t entry_fingerprint(Entry entry) { return static_cast<std::uint16_t>(entry >> 48); }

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
    // The contents of every bucket in walk order, for inspection; a copy, built on each call.
    std::vector<Bucket> buckets() const;
    // Number of slots of the lookup table.
    std::size_t slot_count() const { return _mask_plus_one(); }

    struct Free {
        void operator()(void* memory) const { std::free(memory); }
    };

    std::size_t _bucket_size;
    std::size_t _bucket_count;
    Hasher hasher;
    std::size_t _count;
    // Kept for the -xc setting; the buckets are not stored, so no bucket has spare room to give back.
    std::size_t _crop_ratio;

private:
    std::size_t _mask_plus_one() const { return _slots ? _mask + 1 : 0; }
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
            if (((entry ^ tag) >> 48) == 0 && *entry_item(entry) == *key) return entry_item(entry);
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
};

// A chained hash set of pointers, equal when their records are: the store's table in the 32-bit
// build. The bucket count runs through a fixed sequence of primes from 193 on and moves to the
// next one whenever an insertion would leave more records than buckets. The chains are linked by
// index through one vector of nodes, so a record costs no allocation of its own; a node keeps
// its record's hash, which spares rehashing records on growth and comparing most of them on
// lookup. Every chain keeps its records in insertion order.
template <typename T, typename Hasher>
class ChainedHashSet {
public:
    using Key = const std::remove_pointer_t<T>*;
    using hash_type = std::invoke_result_t<const Hasher&, Key>;
    static constexpr std::size_t none = SIZE_MAX;

    struct Node {
        T item;
        hash_type hash;
        std::size_t next;  // next node of the chain, or none
    };

    struct Position {
        std::size_t bucket = 0;
        std::size_t node = none;
        bool operator==(const Position&) const = default;
    };

    // Roughly doubling primes, the classic sequence of hash-table sizes.
    static constexpr std::size_t _primes[] = {
        53ul,        97ul,        193ul,        389ul,        769ul,        1543ul,       3079ul,
        6151ul,      12289ul,     24593ul,      49157ul,      98317ul,      196613ul,     393241ul,
        786433ul,    1572869ul,   3145739ul,    6291469ul,    12582917ul,   25165843ul,   50331653ul,
        100663319ul, 201326611ul, 402653189ul,  805306457ul,  1610612741ul, 3221225473ul, 4294967291ul};
    static constexpr std::size_t initial_buckets = 193;

    // The smallest size of the sequence that is at least hint (the largest one past it).
    static constexpr std::size_t next_size(std::size_t hint) {
        for (std::size_t prime : _primes)
            if (prime >= hint) return prime;
        return _primes[std::size(_primes) - 1];
    }

    // Walks the records bucket by bucket, each chain from its first record.
    class const_iterator {
    public:
        using iterator_category = std::forward_iterator_tag;
        using value_type = T;
        using difference_type = std::ptrdiff_t;
        using pointer = const T*;
        using reference = T;

        const_iterator() = default;
        const_iterator(const ChainedHashSet* set, std::size_t bucket) : _set(set), _position{bucket, none} {
            _settle();
        }
        T operator*() const { return _set->at(_position); }
        const_iterator& operator++() {
            _position.node = _set->_nodes[_position.node].next;
            if (_position.node == none) {
                ++_position.bucket;
                _settle();
            }
            return *this;
        }
        const_iterator operator++(int) {
            const_iterator before = *this;
            ++*this;
            return before;
        }
        bool operator==(const const_iterator& other) const { return _position == other._position; }
        const Position& position() const { return _position; }

    private:
        // From the start of a bucket on, moves to the first record of the next non-empty bucket.
        void _settle() {
            while (_position.bucket < _set->_heads.size() && _set->_heads[_position.bucket] == none)
                ++_position.bucket;
            if (_position.bucket < _set->_heads.size()) _position.node = _set->_heads[_position.bucket];
        }
        const ChainedHashSet* _set = nullptr;
        Position _position;
    };

    explicit ChainedHashSet(std::size_t buckets = initial_buckets) : _heads(next_size(buckets), none), _count(0) {}

    std::pair<Position, bool> find(Key key) const { return _locate(key, hasher(key)); }

    // The record equal to *key and false, or the new record that make() returns, placed, and true.
    template <typename Make>
    std::pair<T, bool> insert(Key key, Make&& make) {
        const hash_type hash = hasher(key);
        const auto [position, found] = _locate(key, hash);
        if (found) return {at(position), false};
        T item = make();
        if (_count + 1 > _heads.size()) _rehash(next_size(_count + 1));
        _nodes.push_back(Node{item, hash, none});
        _append(hash % _heads.size(), _nodes.size() - 1);
        ++_count;
        return {item, true};
    }

    T at(const Position& position) const { return _nodes[position.node].item; }
    std::size_t bucket_count() const { return _heads.size(); }
    std::size_t size() const { return _count; }
    // Number of records chained in bucket b.
    std::size_t chain_length(std::size_t b) const {
        std::size_t length = 0;
        for (std::size_t i = _heads[b]; i != none; i = _nodes[i].next) ++length;
        return length;
    }
    const_iterator begin() const { return const_iterator(this, 0); }
    const_iterator end() const { return const_iterator(this, _heads.size()); }

    std::vector<std::size_t> _heads;  // first node of each bucket's chain, or none
    std::vector<Node> _nodes;         // in insertion order
    Hasher hasher;
    std::size_t _count;

private:
    std::pair<Position, bool> _locate(Key key, hash_type hash) const {
        const std::size_t b = hash % _heads.size();
        for (std::size_t i = _heads[b]; i != none; i = _nodes[i].next)
            if (_nodes[i].hash == hash && *_nodes[i].item == *key) return {Position{b, i}, true};
        return {Position{b, none}, false};
    }

    void _append(std::size_t b, std::size_t node) {
        std::size_t* link = &_heads[b];
        while (*link != none) link = &_nodes[*link].next;
        *link = node;
    }

    // Relinks every node into new_size buckets; going through the nodes backwards and putting each
    // in front of its chain leaves every chain in insertion order.
    void _rehash(std::size_t new_size) {
        std::vector<std::size_t> heads(new_size, none);
        for (std::size_t i = _nodes.size(); i-- > 0;) {
            Node& node = _nodes[i];
            const std::size_t b = node.hash % new_size;
            node.next = heads[b];
            heads[b] = i;
        }
        _heads.swap(heads);
    }
};

// The store's table: the tuned HashVector of the 64-bit build, the chained set of the 32-bit one.
#if DGX_STORE_TUNING
using NGramTable = HashVector<NGram*, NGramHasher>;
#else
using NGramTable = ChainedHashSet<NGram*, NGramHasher32>;
#endif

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

// Walks the full N-grams of a store in table order and gathers, for each, the total frequencies
// of all its sub-N-grams, indexed by type.
class NGramsProcessor {
public:
    explicit NGramsProcessor(const NGramStore& store);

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
#if DGX_STORE_TUNING
    // The projections of the current N-gram onto every type, one record space each, and their
    // digests: all sub-N-grams are looked up together.
    std::vector<char> _projections;
    std::vector<std::uint64_t> _digests;
#endif
};

}  // namespace dgx
