// The N-gram store: one hash table per N-gram type over packed records kept in block pools, the
// N-gram hash, and the walk over the full N-grams that gathers their sub-N-gram frequencies.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <utility>
#include <vector>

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
    // A 16-bit digest of all member bytes, independent of the bucket choice, kept beside each
    // pointer so that a bucket scan rejects most other records without touching them.
    static std::uint16_t fingerprint(const NGram* ngram);
};

// Buckets of pointers whose number is a power of two and doubles when the average fill passes
// _bucket_size. Each bucket entry holds the pointer in its low 48 bits and the record's
// fingerprint in the high 16 bits.
template <typename T, typename Hasher>
class HashVector {
public:
    using Entry = std::uint64_t;
    using Bucket = std::vector<Entry>;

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
        const_iterator(const HashVector* table, Position position) : _table(table), _position(position) { _settle(); }
        T operator*() const { return _table->at(_position); }
        const_iterator& operator++() {
            ++_position.index;
            _settle();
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
        // Moves past the end of a bucket to the first record of the next non-empty bucket.
        void _settle() {
            while (_position.bucket < _table->_buckets.size() &&
                   _position.index >= _table->_buckets[_position.bucket].size()) {
                ++_position.bucket;
                _position.index = 0;
            }
        }
        const HashVector* _table = nullptr;
        Position _position;
    };

    HashVector(std::size_t buckets, std::size_t bucket_size, std::size_t crop_ratio)
        : _bucket_size(bucket_size), _buckets(buckets), _count(0), _crop_ratio(crop_ratio) {}

    static Entry make_entry(T item, std::uint16_t fingerprint) {
        return static_cast<Entry>(reinterpret_cast<std::uintptr_t>(item)) | (static_cast<Entry>(fingerprint) << 48);
    }
    static T entry_item(Entry entry) {
        return reinterpret_cast<T>(static_cast<std::uintptr_t>(entry & 0xFFFFFFFFFFFFull));
    }
    static std::uint16_t entry_fingerprint(Entry entry) { return static_cast<std::uint16_t>(entry >> 48); }

    T at(const Position& position) const { return entry_item(_buckets[position.bucket][position.index]); }
    std::size_t bucket_count() const { return _buckets.size(); }
    std::size_t size() const { return _count; }
    const_iterator begin() const { return const_iterator(this, Position{}); }
    const_iterator end() const { return const_iterator(this, Position{_buckets.size(), 0}); }

    // Doubles the buckets; each split keeps the relative order of the records in both halves.
    void _expand();

    std::size_t _bucket_size;
    std::vector<Bucket> _buckets;
    Hasher hasher;
    std::size_t _count;
    std::size_t _crop_ratio;
};

class NGramStore : public NGram {
public:
    using Table = HashVector<NGram*, NGramHasher>;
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

    // Orders each bucket by descending total frequency (ties keep their order); type 0 sorts
    // every type from 1 to the full type.
    void sort(unsigned char type);

    // The type-0 N-gram: counts all N-gram occurrences.
    NGram* header() { return this; }
    const NGram* header() const { return this; }

    const Table& table(unsigned char type) const { return _tables[type]; }
    // Number of distinct N-grams stored for type.
    std::size_t count(unsigned char type) const { return _tables[type]._count; }

    std::vector<VoidPool> _pools;
    std::vector<Table> _tables;

private:
    std::pair<Position, bool> _locate(const NGram* ngram, std::uint64_t hash, std::uint16_t fingerprint) const;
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
};

}  // namespace dgx
