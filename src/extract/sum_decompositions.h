// The table of ordered sum decompositions that the subtree enumeration uses.
#pragma once

#include <cstddef>
#include <map>
#include <utility>
#include <vector>

namespace dgx {

using Decomposition = std::vector<std::size_t>;
using DecompositionList = std::vector<Decomposition>;

// Appends every decomposition of s into k parts to out, in ascending colexicographic order;
// returns the number of entries out held on entry.
std::size_t _get_decompositions(std::size_t s, std::size_t k, DecompositionList& out);

class SumDecompositions {
public:
    SumDecompositions(std::size_t max_sum, std::size_t max_parts);
    ~SumDecompositions();
    SumDecompositions(const SumDecompositions&) = delete;
    SumDecompositions& operator=(const SumDecompositions&) = delete;

    // Null when s or k is 0; lists outside the table are built once and cached.
    const DecompositionList* get_decompositions_table(std::size_t s, std::size_t k);

    std::size_t max_sum() const { return _max_sum; }
    std::size_t max_parts() const { return _max_parts; }
    // Lists built on request beyond the table; they stay until the object goes.
    std::size_t cached_lists() const { return _cache.size(); }

private:
    void _init();
    void _release_table();

    std::size_t _max_sum;
    std::size_t _max_parts;
    DecompositionList** _table;
    std::map<std::pair<std::size_t, std::size_t>, DecompositionList*> _cache;
};

}  // namespace dgx
