#include "extract/ntree.h"

#include <algorithm>
#include <new>
#include <numeric>

namespace dgx {

// Storage beyond this many entries is given back by clear(), so that one huge sentence does not
// keep its memory for the rest of the datafile.
static constexpr std::size_t kept_entries = 1 << 16;

SubtreeMap::SubtreeMap(std::initializer_list<value_type> entries) {
    for (const value_type& entry : entries) insert(entry.first, entry.second);
}

void SubtreeMap::insert(std::size_t head, const Subtree& orders) {
    const std::size_t from = _size;
    _append(head, orders.data(), orders.data() + orders.size());
    _settle(from);
}

void SubtreeMap::clear() {
    _size = 0;
    if (_entries.size() > kept_entries) {
        _entries.resize(kept_entries);
        _entries.shrink_to_fit();
    }
}

void SubtreeMap::_append(std::size_t head, const std::size_t* first, const std::size_t* last) {
    if (_size == _entries.size()) _entries.emplace_back();
    value_type& entry = _entries[_size];
    entry.first = head;
    entry.second.assign(first, last);
    ++_size;
}

void SubtreeMap::_settle(std::size_t from) {
    const auto first = _entries.begin();
    const auto last = first + static_cast<std::ptrdiff_t>(_size);
    const auto by_head = [](const value_type& a, const value_type& b) { return a.first < b.first; };
    // entries before from are in order already; a stable sort keeps them ahead of equal new heads
    const auto start = first + static_cast<std::ptrdiff_t>(from == 0 ? 0 : from - 1);
    if (std::is_sorted(start, last, by_head)) return;
    std::stable_sort(first, last, by_head);
}

// Subtrees of one call, kept flat: all subtrees of one node and one size are generated in a
// single burst, so they sit side by side in one arena, found by offset and count. Subtrees of
// n words only go to the result; no parent can use them.
class SubtreeEnumeration {
public:
    SubtreeEnumeration(const NTreeNodes& nodes, std::size_t n, SubtreeMap& result, SumDecompositions& decompositions)
        : _nodes(nodes),
          _n(n),
          _result(result),
          _decompositions(decompositions),
          _offset(nodes.size() * n, 0),
          _count(nodes.size() * n, 0),
          _cap(nodes.size(), 0) {
        _parts.reserve(n);
        _index.resize(n);
        _source.resize(n);
        _subtree.resize(n);
    }

    void run() {
        const std::size_t size = _nodes.size();
        std::vector<std::size_t> queue;
        queue.reserve(size);
        for (std::size_t v = 1; v < size; ++v)
            if (_nodes[v].children.empty()) queue.push_back(v);

        const std::size_t from = _result.size();
        std::vector<std::size_t> processed(size, 0);
        for (std::size_t front = 0; front < queue.size(); ++front) {
            const std::size_t v = queue[front];
            _process(v);
            // a parent beyond the vector hangs v nowhere, like a top word
            const std::size_t p = _nodes[v].parent;
            if (p == 0 || p >= size) continue;
            if (++processed[p] == _nodes[p].children.size()) queue.push_back(p);
        }
        _result._settle(from);
    }

private:
    struct Part {
        std::size_t node;
        std::size_t size;
    };

    std::size_t _count_of(std::size_t node, std::size_t size) const {
        return node < _nodes.size() && size < _n ? _count[node * _n + size] : 0;
    }

    void _process(std::size_t v) {
        _offset[v * _n + 1] = _arena.size();
        _count[v * _n + 1] = 1;
        _arena.push_back(v);
        _cap[v] = 1;

        const std::set<std::size_t>& children = _nodes[v].children;
        if (children.empty()) return;
        _kids.assign(children.begin(), children.end());
        const std::size_t k = _kids.size();
        // room below positions 0 .. p-1 together, for pruning the generated decompositions
        _room.assign(k + 1, 0);
        for (std::size_t j = 0; j < k; ++j) {
            const std::size_t kid = _kids[j];
            _room[j + 1] = _room[j] + (kid < _nodes.size() ? _cap[kid] : 0);
        }

        for (std::size_t i = 2; i <= _n; ++i) {
            if (i < _n) {
                _offset[v * _n + i] = _arena.size();
                _count[v * _n + i] = 0;
            }
            const std::size_t s = i - 1;
            if (k <= _decompositions.max_parts()) {
                for (const Decomposition& d : *_decompositions.get_decompositions_table(s, k)) {
                    _parts.clear();
                    std::size_t j = 0;
                    for (; j < k; ++j) {
                        if (d[j] == 0) continue;
                        if (_count_of(_kids[j], d[j]) == 0) break;
                        _parts.push_back({_kids[j], d[j]});
                    }
                    if (j == k) _join(v, i);
                }
            } else {
                // too many children for the table: the same decompositions in the same order,
                // generated without storing them, skipping the ones that join to nothing
                _parts.clear();
                _generate(k, s, v, i);
            }
            if (i < _n && _count[v * _n + i] != 0) _cap[v] = i;
        }
    }

    // Decompositions of r over the first top children in list order (the last part changes
    // slowest): first those whose highest non-zero part is child 0, then child 1, and so on.
    // _parts holds the chosen parts of the higher children, highest first.
    void _generate(std::size_t top, std::size_t r, std::size_t v, std::size_t i) {
        if (r == 0) {
            std::reverse(_parts.begin(), _parts.end());
            _join(v, i);
            std::reverse(_parts.begin(), _parts.end());
            return;
        }
        for (std::size_t p = 0; p < top; ++p) {
            if (_room[p + 1] < r) continue;
            const std::size_t kid = _kids[p];
            for (std::size_t b = 1; b <= r; ++b) {
                if (r - b > _room[p]) continue;
                if (_count_of(kid, b) == 0) continue;
                _parts.push_back({kid, b});
                _generate(p, r - b, v, i);
                _parts.pop_back();
            }
        }
    }

    static std::size_t _times(std::size_t a, std::size_t b) {
        std::size_t product;
        if (__builtin_mul_overflow(a, b, &product)) throw std::bad_alloc();
        return product;
    }

    // Every combination of one subtree per part, first part slowest, each followed by v.
    void _join(std::size_t v, std::size_t i) {
        const std::size_t m = _parts.size();
        std::size_t total = 1;
        for (std::size_t j = 0; j < m; ++j) total = _times(total, _count[_parts[j].node * _n + _parts[j].size]);
        if (total == 0) return;

        std::size_t* out = nullptr;
        if (i < _n) {
            const std::size_t base = _arena.size();
            _arena.resize(base + _times(total, i));
            out = _arena.data() + base;
            _count[v * _n + i] += total;
        }
        for (std::size_t j = 0; j < m; ++j) {
            _source[j] = _arena.data() + _offset[_parts[j].node * _n + _parts[j].size];
            _index[j] = 0;
        }
        for (std::size_t c = 0; c < total; ++c) {
            std::size_t* subtree = out != nullptr ? out : _subtree.data();
            std::size_t* w = subtree;
            for (std::size_t j = 0; j < m; ++j) {
                const std::size_t size = _parts[j].size;
                w = std::copy_n(_source[j] + _index[j] * size, size, w);
            }
            *w++ = v;
            if (out != nullptr) {
                out = w;
            } else {
                std::sort(subtree, w);
                _result._append(v, subtree, w);
            }
            for (std::size_t j = m; j-- > 0;) {
                if (++_index[j] < _count[_parts[j].node * _n + _parts[j].size]) break;
                _index[j] = 0;
            }
        }
    }

    const NTreeNodes& _nodes;
    const std::size_t _n;
    SubtreeMap& _result;
    SumDecompositions& _decompositions;

    std::vector<std::size_t> _arena;
    std::vector<std::size_t> _offset;  // [node * n + size], sizes 1 .. n - 1
    std::vector<std::size_t> _count;
    std::vector<std::size_t> _cap;  // largest size with subtrees, 0 while unprocessed

    std::vector<std::size_t> _kids;
    std::vector<std::size_t> _room;
    std::vector<Part> _parts;
    std::vector<std::size_t> _index;
    std::vector<const std::size_t*> _source;
    std::vector<std::size_t> _subtree;
};

void extract_subtrees(const NTreeNodes& nodes, std::size_t n, SubtreeMap& result, SumDecompositions& decompositions) {
    if (n < 2 || nodes.size() <= n) return;
    SubtreeEnumeration(nodes, n, result, decompositions).run();
}

void extract_subtrees(const NTreeNodes& nodes, std::size_t n, SubtreeMap& result) {
    if (n < 2 || nodes.size() <= n) return;
    SumDecompositions decompositions(n - 1, 2 * n);
    extract_subtrees(nodes, n, result, decompositions);
}

std::size_t _product(std::size_t acc, const SubtreeList& list) { return acc * list.size(); }

void _join_subtrees(const std::vector<SubtreeList>& lists, SubtreeList& joined) {
    if (lists.empty()) return;
    const std::size_t total = std::accumulate(lists.begin(), lists.end(), std::size_t{1}, _product);
    if (total == 0) return;
    joined.reserve(joined.size() + total);
    std::vector<std::size_t> index(lists.size(), 0);
    for (std::size_t c = 0; c < total; ++c) {
        Subtree& subtree = joined.emplace_back();
        for (std::size_t j = 0; j < lists.size(); ++j) {
            const Subtree& part = lists[j][index[j]];
            subtree.insert(subtree.end(), part.begin(), part.end());
        }
        for (std::size_t j = lists.size(); j-- > 0;) {
            if (++index[j] < lists[j].size()) break;
            index[j] = 0;
        }
    }
}

}  // namespace dgx
