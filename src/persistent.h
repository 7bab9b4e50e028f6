// Process-wide objects of a run, and the string stores that intern lemmas and tags.
#pragma once

#include <cstring>
#include <limits>
#include <map>
#include <set>
#include <stdexcept>
#include <vector>

#include "filter.h"
#include "ngrams.h"
#include "pool.h"
#include "processor.h"

namespace dgx {

// Thrown by a string store that is asked for more strings than its index type can number.
class index_overflow : public std::overflow_error {
public:
    index_overflow() : std::overflow_error("String store overflow!") {}
};

// Orders indices by the bytes of their strings, compared unsigned as strcmp does.
template <typename T>
class StringStoreLessComparator {
public:
    explicit StringStoreLessComparator(const std::vector<const char*>& table) : _table(&table) {}
    bool operator()(T a, T b) const { return std::strcmp((*_table)[a], (*_table)[b]) < 0; }

private:
    const std::vector<const char*>* _table;
};

// Interns strings: each distinct string is copied once and numbered 0, 1, 2... in first-seen order.
template <typename T>
class StringStore {
public:
    // longest: the longest string to take (pool blocks are one byte larger, for the NUL).
    // limit: the table never reaches this many entries; a new string that would make it so is
    // refused with index_overflow. Capped at the largest value of T.
    explicit StringStore(unsigned long longest, unsigned long limit = std::numeric_limits<T>::max())
        : _pool(longest + 1),
          _index(StringStoreLessComparator<T>(_strings)),
          _longest(longest),
          _limit(limit < std::numeric_limits<T>::max() ? limit : std::numeric_limits<T>::max()) {}
    StringStore(const StringStore&) = delete;
    StringStore& operator=(const StringStore&) = delete;

    // Index of s, storing a copy of it when it is new. Throws index_overflow at the limit and
    // std::length_error for a string longer than the store takes (nothing is stored then).
    T store(const char* s);

    unsigned long size() const { return _strings.size(); }
    const char* get(T index) const { return _strings[index]; }
    unsigned long limit() const { return _limit; }
    unsigned long longest() const { return _longest; }

private:
    RandomSizedMemoryPool<char> _pool;
    std::vector<const char*> _strings;
    std::set<T, StringStoreLessComparator<T>> _index;
    unsigned long _longest;
    unsigned long _limit;
};

template <typename T>
T StringStore<T>::store(const char* s) {
    // The candidate takes the next index for the search, so the comparator sees it like any other.
    const T candidate = static_cast<T>(_strings.size());
    _strings.push_back(s);
    auto found = _index.lower_bound(candidate);
    if (found != _index.end() && std::strcmp(_strings[*found], s) == 0) {
        _strings.pop_back();
        return *found;
    }
    // A refused string stays as the last entry, so size() tells which store overflowed.
    if (_strings.size() >= _limit) throw index_overflow();
    const std::size_t bytes = std::strlen(s) + 1;
    if (bytes - 1 > _longest) {
        _strings.pop_back();
        throw std::length_error("String too long for the store!");
    }
    char* copy;
    try {
        copy = _pool.get_memory(bytes);
        _index.insert(found, candidate);
    } catch (...) {
        _strings.pop_back();
        throw;
    }
    std::memcpy(copy, s, bytes);
    _strings.back() = copy;
    return candidate;
}

namespace persistent {
// Members keep 24 bits of a lemma index, so the lemma store stops short of 2^24 strings.
inline constexpr unsigned long lemmas_limit = 0xFFFFFFUL;

extern StringStore<unsigned int> lemmas;
extern StringStore<unsigned char> tags;
extern NGramStore ngrams;
extern MultiRulesFilter morphologic_filter;
extern UniRulesFilter context_filter;
// One entry per datafile processed completely, in processing order.
extern std::vector<NamedDataFileStats> overall_stats;
// The N-gram filter's statistics of each datafile, by path; the first pass of a path is kept.
extern std::map<std::string, Filter::Stats> morphologic_filter_file_stats;
}  // namespace persistent

}  // namespace dgx
