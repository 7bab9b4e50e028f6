// Chained hash set of record pointers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <type_traits>
#include <utility>
#include <vector>

namespace dgx {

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
        53ul,        97ul,        193ul,       389ul,       769ul,        1543ul,       3079ul,
        6151ul,      12289ul,     24593ul,     49157ul,     98317ul,      196613ul,     393241ul,
        786433ul,    1572869ul,   3145739ul,   6291469ul,   12582917ul,   25165843ul,   50331653ul,
        100663319ul, 201326611ul, 402653189ul, 805306457ul, 1610612741ul, 3221225473ul, 4294967291ul};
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
            while (_position.bucket < _set->_heads.size() && _set->_heads[_position.bucket] == none) ++_position.bucket;
            if (_position.bucket < _set->_heads.size()) _position.node = _set->_heads[_position.bucket];
        }
        const ChainedHashSet* _set = nullptr;
        Position _position;
    };

    explicit ChainedHashSet(std::size_t buckets = initial_buckets, Hasher records_hasher = {})
        : _heads(next_size(buckets), none), hasher(records_hasher), _count(0) {}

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

    // Takes count items, which for_each(visit) calls visit(item, hash) for in order, each with
    // its hash (computed ahead, maybe on other threads), as inserting them one by one would (the
    // caller vouches that none equals another or one of the set's): the same bucket count and
    // chains.
    template <typename ForEach>
    void adopt(std::size_t count, ForEach&& for_each) {
        std::size_t size = _heads.size();
        while (_count + count > size) {
            const std::size_t next = next_size(size + 1);
            if (next == size) break;
            size = next;
        }
        _nodes.reserve(_nodes.size() + count);
        for_each([&](T item, hash_type hash) { _nodes.push_back(Node{item, hash, none}); });
        _count += count;
        _rehash(size);
    }

    T at(const Position& position) const { return _nodes[position.node].item; }

    // The open-addressing table's hints, taken and ignored: a chain is only known from the full
    // hash, and the chains are needed for the walk, so callers need not tell the tables apart.
    void prefetch_slot(std::uint64_t) const {}
    void prefetch_record(std::uint64_t) const {}
    void release_lookup() {}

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
    // The hasher's comparison where it has one (records whose shape it knows), else ==.
    template <typename Item>
    bool _equal(const Item& a, const Item& b) const {
        if constexpr (requires { hasher.equal(a, b); })
            return hasher.equal(a, b);
        else
            return a == b;
    }
    std::pair<Position, bool> _locate(Key key, hash_type hash) const {
        const std::size_t b = hash % _heads.size();
        for (std::size_t i = _heads[b]; i != none; i = _nodes[i].next)
            if (_nodes[i].hash == hash && _equal(*_nodes[i].item, *key)) return {Position{b, i}, true};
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

}  // namespace dgx
