// Enumeration of the connected subtrees of n words of a sentence's dependency tree.
#pragma once

#include <cstddef>
#include <initializer_list>
#include <set>
#include <utility>
#include <vector>

#include "extract/sum_decompositions.h"
#include "util/number_format.h"

namespace dgx {

// Index 0 of a node vector is the artificial root {0, 0, {}}; index i holds the word of order i.
struct NTreeNode {
    std::size_t order;
    std::size_t parent;              // 0: the artificial root
    std::set<std::size_t> children;  // node indices, ascending
};

using NTreeNodes = std::vector<NTreeNode>;
using Subtree = std::vector<std::size_t>;  // word orders
using SubtreeList = std::vector<Subtree>;

// Head order -> ascending orders of one subtree of n words, iterated like a multimap: heads
// ascending, equal heads in insertion order. Unlike a multimap it keeps the storage of up to
// 65536 entries across clear(), so sentence after sentence fills it without allocating.
class SubtreeMap {
public:
    using value_type = std::pair<std::size_t, Subtree>;
    using const_iterator = std::vector<value_type>::const_iterator;
    using iterator = const_iterator;

    SubtreeMap() = default;
    SubtreeMap(std::initializer_list<value_type> entries);

    const_iterator begin() const { return _entries.begin(); }
    const_iterator end() const { return _entries.begin() + static_cast<std::ptrdiff_t>(_size); }
    std::size_t size() const { return _size; }
    bool empty() const { return _size == 0; }

    // After every entry of an equal head, as a multimap inserts.
    void insert(std::size_t head, const Subtree& orders);
    void clear();

private:
    friend class SubtreeEnumeration;

    // Appending leaves the order to _settle, which the enumeration calls once at its end.
    void _append(std::size_t head, const std::size_t* first, const std::size_t* last);
    void _settle(std::size_t from);

    std::vector<value_type> _entries;  // the first _size are live, the rest spare storage
    std::size_t _size = 0;
};

// Appends every connected subtree of n words of the tree in nodes to result, keyed by its
// head, heads ascending and, per head, by decomposition order then join order. Nodes on a
// parent loop, and every node above one, take part in no subtree. A node whose parent order
// lies beyond the vector hangs nowhere: it heads its own subtrees like a top word.
void extract_subtrees(const NTreeNodes& nodes, std::size_t n, SubtreeMap& result);

// The same with a given decomposition table, which keeps the lists it builds; the overload above
// builds a table for each call, so a caller with many sentences keeps one and passes it here.
void extract_subtrees(const NTreeNodes& nodes, std::size_t n, SubtreeMap& result, SumDecompositions& decompositions);

// Appends every combination taking one subtree from each list, concatenated in list order; the
// first list's choice changes slowest. Nothing when lists is empty or any list is.
void _join_subtrees(const std::vector<SubtreeList>& lists, SubtreeList& joined);

// acc times the number of subtrees in list.
std::size_t _product(std::size_t acc, const SubtreeList& list);

struct select2nd {
    template <typename Pair>
    const typename Pair::second_type& operator()(const Pair& pair) const {
        return pair.second;
    }
};

}  // namespace dgx
