// Numbers pool records in allocation order.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

namespace dgx {

// Numbers the records that one pool hands out, in allocation order, and finds a record's number
// again from its address. The pool cuts records of one size from its blocks one after another,
// so the numbers are kept as runs of adjacent records, about one run per block.
class RecordDirectory {
public:
    explicit RecordDirectory(std::size_t record_size) : _record_size(record_size) {}

    // Registers the newest record of the pool and answers its number.
    std::uint32_t add(void* record);
    // Registers the count newest records, which lie one after another from first, as adding
    // them one by one would.
    void add_adjacent(void* first, std::size_t count);
    void* record(std::uint32_t number) const {
        const auto run = std::upper_bound(_runs.begin(), _runs.end(), number,
                                          [](std::uint32_t n, const Run& r) { return n < r.first; }) -
                         1;
        return run->base + (number - run->first) * _record_size;
    }
    std::uint32_t number(const void* record) const {
        const char* at = static_cast<const char*>(record);
        const auto run = std::upper_bound(_by_address.begin(), _by_address.end(), at, _below) - 1;
        return run->first + static_cast<std::uint32_t>(static_cast<std::size_t>(at - run->base) / _record_size);
    }
    // Calls visit(number, record) for every record in number order, walking the runs rather
    // than searching them for each number.
    template <typename Visit>
    void for_each(Visit&& visit) const {
        for (std::size_t r = 0; r < _runs.size(); ++r) {
            const std::uint32_t end = r + 1 < _runs.size() ? _runs[r + 1].first : _count;
            char* at = _runs[r].base;
            for (std::uint32_t number = _runs[r].first; number < end; ++number, at += _record_size)
                visit(number, static_cast<void*>(at));
        }
    }
    // The same for the numbers [first, last) alone, for a thread taking one range of them.
    template <typename Visit>
    void for_each(std::uint32_t first, std::uint32_t last, Visit&& visit) const {
        last = std::min(last, _count);
        if (first >= last) return;
        std::size_t r = static_cast<std::size_t>(
            std::upper_bound(_runs.begin(), _runs.end(), first,
                             [](std::uint32_t n, const Run& run) { return n < run.first; }) -
            _runs.begin() - 1);
        for (; r < _runs.size() && _runs[r].first < last; ++r) {
            const std::uint32_t end = std::min(r + 1 < _runs.size() ? _runs[r + 1].first : _count, last);
            const std::uint32_t begin = std::max(first, _runs[r].first);
            char* at = _runs[r].base + static_cast<std::size_t>(begin - _runs[r].first) * _record_size;
            for (std::uint32_t number = begin; number < end; ++number, at += _record_size)
                visit(number, static_cast<void*>(at));
        }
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

}  // namespace dgx
