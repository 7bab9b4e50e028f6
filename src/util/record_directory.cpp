/*
 * Keeps one run per stretch of adjacent records, in number order and in address order, so growing
 * a run changes only _next and _count.
 */
#include "util/record_directory.h"

#include <stdexcept>

namespace dgx {

std::uint32_t RecordDirectory::add(void* record) {
    if (_count == UINT32_MAX) throw std::length_error("too many N-gram records");
    char* at = static_cast<char*>(record);
    // A record that does not start where the last one ended opens a run.
    if (_runs.empty() || at != _next) {
        // Room in both first, so that a failed allocation leaves the directory as it was.
        for (std::vector<Run>* runs : {&_runs, &_by_address})
            if (runs->size() == runs->capacity()) runs->reserve(2 * runs->size() + 16);
        const Run run{at, _count};
        _runs.push_back(run);
        _by_address.insert(std::upper_bound(_by_address.begin(), _by_address.end(), at, _below), run);
    }
    _next = at + _record_size;
    return _count++;
}

void RecordDirectory::add_adjacent(void* first, std::size_t count) {
    if (count == 0) return;
    if (count > std::size_t{UINT32_MAX} - _count) throw std::length_error("too many N-gram records");
    add(first);
    // add() counted one record; with 3 records of 16 bytes, _next becomes first + 48 and _count
    // grows by 2 more.
    _next = static_cast<char*>(first) + count * _record_size;
    _count += static_cast<std::uint32_t>(count - 1);
}

}  // namespace dgx
