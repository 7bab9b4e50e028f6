// Enumeration of the connected subtrees of n words of a sentence's dependency tree.
#pragma once

#include <cstddef>
#include <map>
#include <set>
#include <vector>

#include "utils.h"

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
// Head order -> ascending orders of one subtree of n words; equal heads in generation order.
using SubtreeMap = std::multimap<std::size_t, Subtree>;

// Appends every connected subtree of n words of the tree in nodes to result, keyed by its
// head, heads ascending and, per head, by decomposition order then join order. Nodes on a
// parent loop, and every node above one, take part in no subtree. A node whose parent order
// lies beyond the vector hangs nowhere: it heads its own subtrees like a top word.
void extract_subtrees(const NTreeNodes& nodes, std::size_t n, SubtreeMap& result);

// The same with a given decomposition table; the overload above uses one table per process,
// built on its first call with work to do from that call's n.
void extract_subtrees(const NTreeNodes& nodes, std::size_t n, SubtreeMap& result,
                      SumDecompositions& decompositions);

// Every combination taking one subtree from each list, concatenated in list order; the first
// list's choice changes slowest. Nothing when lists is empty or any list is.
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
