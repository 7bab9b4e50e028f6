// Interns strings: the lemma and tag stores.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <stdexcept>
#include <string_view>
#include <vector>

#include "util/hash_mix.h"
#include "util/pool.h"

namespace dgx {

// Thrown by a string store that is asked for more strings than its index type can number.
class index_overflow : public std::overflow_error {
public:
    index_overflow() : std::overflow_error("String store overflow!") {}
};

// Hash of a string's bytes; word-sized steps, since lemmas and tags are short.
inline std::uint64_t _string_hash(const char* s, std::size_t length) {
    std::uint64_t h = hash_mix_seed ^ length;
    auto mix = [&h](std::uint64_t word) {
        h = (h ^ word) * 0xBF58476D1CE4E5B9ULL;
        h ^= h >> 31;
    };
    for (; length >= 8; s += 8, length -= 8) {
        std::uint64_t word;
        std::memcpy(&word, s, 8);
        mix(word);
    }
    if (length > 0) {
        std::uint64_t word = 0;
        std::memcpy(&word, s, length);
        mix(word);
    }
    h ^= h >> 33;
    h *= hash_mix_multiplier;
    h ^= h >> 33;
    return h;
}

// Interns strings: each distinct string is copied once and numbered 0, 1, 2... in first-seen order.
// Lookups go through an open-addressing hash index over the string table; the parser interns
// two strings per corpus word, and an ordered index made that most of the parsing time.
template <typename T>
class StringStore {
public:
    // longest: the longest string to take (pool blocks are one byte larger, for the NUL).
    // limit: the table never reaches this many entries; a new string that would make it so is
    // refused with index_overflow. Capped at the largest value of T.
    explicit StringStore(unsigned long longest, unsigned long limit = std::numeric_limits<T>::max())
        : _pool(longest + 1),
          _slots(64),
          _longest(longest),
          _limit(limit < std::numeric_limits<T>::max() ? limit : std::numeric_limits<T>::max()) {}
    StringStore(const StringStore&) = delete;
    StringStore& operator=(const StringStore&) = delete;

    // The hash store() looks s up by; a reader that has the bytes at hand computes it once.
    static std::uint64_t hash(std::string_view s) { return _string_hash(s.data(), s.size()); }

    // Index of the NUL-terminated s, storing a copy of it when it is new. Throws index_overflow at
    // the limit and std::length_error for a string longer than the store takes (nothing is
    // stored then).
    T store(const char* s) {
        const std::string_view view(s);
        return store(view, hash(view));
    }
    // The same for the bytes of s, which hold no NUL, with their hash(s).
    T store(std::string_view s, std::uint64_t hash);
    // Starts loading the slot a string of this hash is looked for in first.
    void prefetch(std::uint64_t hash) const { __builtin_prefetch(&_slots[hash & (_slots.size() - 1)]); }

    // Whether storing a string not yet held would be refused (index_overflow), and whether s is held.
    bool full() const { return _strings.size() + 1 >= _limit; }
    bool holds(std::string_view s, std::uint64_t hash) const {
        const std::size_t mask = _slots.size() - 1;
        const auto high = static_cast<std::uint16_t>(hash >> 48);
        for (std::size_t i = hash & mask;; i = (i + 1) & mask) {
            const Slot& slot = _slots[i];
            if (slot.index == 0) return false;
            if (_holds(slot, s, high)) return true;
        }
    }
    unsigned long size() const { return _strings.size(); }
    const char* get(T index) const { return _strings[index]; }
    // The same string with its length at hand: writers print millions of them.
    std::string_view view(T index) const { return {_strings[index], _lengths[index]}; }
    unsigned long limit() const { return _limit; }
    unsigned long longest() const { return _longest; }

private:
    // The string's copy and length sit in the slot too, so a lookup compares without going
    // through the table; the length is held at its largest 16-bit value.
    struct Slot {
        const char* string;
        std::uint32_t index;  // string index + 1; 0 marks an empty slot
        std::uint16_t length;
        std::uint16_t hash;  // top bits of the string's hash
    };

    static std::uint16_t _short_length(std::size_t length) {
        return static_cast<std::uint16_t>(std::min<std::size_t>(length, UINT16_MAX));
    }
    bool _holds(const Slot& slot, std::string_view s, std::uint16_t high) const {
        if (slot.hash != high || slot.length != _short_length(s.size())) return false;
        if (slot.length == UINT16_MAX && _lengths[slot.index - 1] != s.size()) return false;
        return s.empty() || std::memcmp(slot.string, s.data(), s.size()) == 0;
    }
    Slot& _find(std::string_view s, std::uint64_t hash);
    void _grow();

    RandomSizedMemoryPool<char> _pool;
    std::vector<const char*> _strings;
    std::vector<std::uint32_t> _lengths;
    std::vector<Slot> _slots;  // a power of two long, at most half full
    unsigned long _longest;
    unsigned long _limit;
};

// The slot holding s, or the empty slot where it belongs.
template <typename T>
typename StringStore<T>::Slot& StringStore<T>::_find(std::string_view s, std::uint64_t hash) {
    const std::size_t mask = _slots.size() - 1;
    const auto high = static_cast<std::uint16_t>(hash >> 48);
    for (std::size_t i = hash & mask;; i = (i + 1) & mask) {
        Slot& slot = _slots[i];
        if (slot.index == 0 || _holds(slot, s, high)) return slot;
    }
}

template <typename T>
void StringStore<T>::_grow() {
    std::vector<Slot> old(_slots.size() * 2);
    old.swap(_slots);
    for (const Slot& slot : old) {
        if (slot.index == 0) continue;
        const std::string_view s(slot.string, _lengths[slot.index - 1]);
        _find(s, hash(s)) = slot;
    }
}

template <typename T>
T StringStore<T>::store(std::string_view s, std::uint64_t hash) {
    const std::size_t length = s.size();
    Slot* slot = &_find(s, hash);
    if (slot->index != 0) return static_cast<T>(slot->index - 1);
    // A refused string stays as the last entry, so size() tells which store overflowed; the
    // store is not used after that, so it may point at the caller's bytes.
    if (_strings.size() + 1 >= _limit) {
        _strings.push_back(s.data());
        _lengths.push_back(static_cast<std::uint32_t>(std::min<std::size_t>(length, UINT32_MAX)));
        throw index_overflow();
    }
    if (length > _longest) throw std::length_error("String too long for the store!");
    // Make room first, so that a failed allocation leaves the store as it was.
    if ((_strings.size() + 1) * 2 > _slots.size()) {
        _grow();
        slot = &_find(s, hash);
    }
    // Geometric growth: reserving one more each time would copy the whole table per new string.
    if (_strings.size() == _strings.capacity()) _strings.reserve(std::max<std::size_t>(16, 2 * _strings.size()));
    if (_lengths.size() == _lengths.capacity()) _lengths.reserve(std::max<std::size_t>(16, 2 * _lengths.size()));
    char* copy = _pool.get_memory(length + 1);
    if (length > 0) std::memcpy(copy, s.data(), length);
    copy[length] = '\0';
    const auto index = static_cast<T>(_strings.size());
    _strings.push_back(copy);
    _lengths.push_back(static_cast<std::uint32_t>(length));
    *slot = Slot{copy, static_cast<std::uint32_t>(index) + 1, _short_length(length),
                 static_cast<std::uint16_t>(hash >> 48)};
    return index;
}

}  // namespace dgx
