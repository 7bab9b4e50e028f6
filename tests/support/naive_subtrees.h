// Plain enumerations of the connected subtrees of n words of a sentence, kept beside the
// program's own as oracles: the subtree tests check extract_subtrees against them, and the
// subtree benchmark times the program's flat tables against the plain per-node tables.
#pragma once

#include <algorithm>
#include <cstddef>
#include <deque>
#include <iterator>
#include <map>
#include <utility>
#include <vector>

#include "extract/ntree.h"
#include "extract/sum_decompositions.h"

namespace dgx_test {

// (head word, sorted word orders) of every subtree found.
using SubtreeEntries = std::vector<std::pair<std::size_t, dgx::Subtree>>;
using PlainSubtrees = std::multimap<std::size_t, dgx::Subtree>;

// Node vector of a sentence given by the parent order of each word (word i + 1 at index i);
// a parent beyond the sentence hangs its word nowhere.
inline dgx::NTreeNodes tree(const std::vector<std::size_t>& parents) {
    dgx::NTreeNodes nodes{{0, 0, {}}};
    for (std::size_t i = 0; i < parents.size(); ++i) nodes.push_back({i + 1, parents[i], {}});
    for (std::size_t i = 1; i < nodes.size(); ++i)
        if (nodes[i].parent < nodes.size()) nodes[nodes[i].parent].children.insert(i);
    return nodes;
}

// The enumeration as plainly as it can be written: per-node multimaps from size to subtrees,
// joins through _join_subtrees; adds the subtrees of n words to result. Without a table every
// decomposition list is built afresh, so that the table's cache is not part of the oracle; the
// benchmark passes one to time the tables alone.
inline void plain_extract(const dgx::NTreeNodes& nodes, std::size_t n, PlainSubtrees& result,
                          dgx::SumDecompositions* table = nullptr) {
    if (nodes.size() <= n) return;
    std::vector<PlainSubtrees> tables(nodes.size());
    std::vector<std::size_t> processed(nodes.size(), 0);
    std::deque<std::size_t> queue;
    for (std::size_t v = 1; v < nodes.size(); ++v)
        if (nodes[v].children.empty()) queue.push_back(v);
    dgx::DecompositionList fresh;
    while (!queue.empty()) {
        const std::size_t v = queue.front();
        tables[v].emplace(1, dgx::Subtree{v});
        const std::vector<std::size_t> children(nodes[v].children.begin(), nodes[v].children.end());
        for (std::size_t i = 2; i <= n && !children.empty(); ++i) {
            const dgx::DecompositionList* decompositions = nullptr;
            if (table != nullptr) {
                decompositions = table->get_decompositions_table(i - 1, children.size());
            } else {
                fresh.clear();
                dgx::_get_decompositions(i - 1, children.size(), fresh);
                decompositions = &fresh;
            }
            for (const dgx::Decomposition& d : *decompositions) {
                std::vector<dgx::SubtreeList> lists;
                for (std::size_t j = 0; j < children.size(); ++j) {
                    if (d[j] == 0) continue;
                    auto range = tables[children[j]].equal_range(d[j]);
                    dgx::SubtreeList& list = lists.emplace_back();
                    std::transform(range.first, range.second, std::back_inserter(list), dgx::select2nd());
                }
                dgx::SubtreeList joined;
                dgx::_join_subtrees(lists, joined);
                for (dgx::Subtree& subtree : joined) {
                    subtree.push_back(v);
                    tables[v].emplace(i, subtree);
                    if (i == n) {
                        std::sort(subtree.begin(), subtree.end());
                        result.emplace(v, subtree);
                    }
                }
            }
        }
        queue.pop_front();
        const std::size_t p = nodes[v].parent;
        if (p < nodes.size() && ++processed[p] == nodes[p].children.size() && p != 0) queue.push_back(p);
    }
}

inline SubtreeEntries plain_extract(const dgx::NTreeNodes& nodes, std::size_t n) {
    PlainSubtrees result;
    plain_extract(nodes, n, result);
    return SubtreeEntries(result.begin(), result.end());
}

// Every connected set of n words with its head, by trying every choice of n words; sorted.
inline SubtreeEntries brute_force(const std::vector<std::size_t>& parents, std::size_t n) {
    const std::size_t length = parents.size();
    SubtreeEntries found;
    if (n > length) return found;
    std::vector<bool> chosen(length, false);
    std::fill(chosen.begin(), chosen.begin() + static_cast<std::ptrdiff_t>(n), true);
    do {
        auto in = [&](std::size_t order) { return order >= 1 && order <= length && chosen[order - 1]; };
        dgx::Subtree members;
        std::size_t head = 0, heads = 0;
        for (std::size_t o = 1; o <= length; ++o) {
            if (!in(o)) continue;
            members.push_back(o);
            if (!in(parents[o - 1])) head = o, ++heads;
        }
        // in a forest, n words with exactly one parent outside them are connected
        if (heads == 1) found.emplace_back(head, members);
    } while (std::prev_permutation(chosen.begin(), chosen.end()));
    std::sort(found.begin(), found.end());
    return found;
}

}  // namespace dgx_test
