/*
 * Lists the ways to write a sum s as k ordered parts, zeros allowed, and hands the lists out by
 * pointer. A recursive generator fills a list; the constructor runs it for every pair within its
 * limits, and a request beyond them builds its list once and keeps it in a map. The object owns
 * the lists, so a returned pointer lasts as long as the object.
 */
#include "extract/sum_decompositions.h"

#include <memory>

namespace dgx {

std::size_t _get_decompositions(std::size_t s, std::size_t k, DecompositionList& out) {
    const std::size_t first = out.size();
    if (k == 0) return first;
    if (k == 1) {
        out.push_back(Decomposition{s});
    } else if (s == 0) {
        out.push_back(Decomposition(k, 0));
    } else {
        // the last part is the outermost loop: ascending colexicographic order
        for (std::size_t b = 0; b <= s; ++b) {
            const std::size_t from = _get_decompositions(s - b, k - 1, out);
            // Only the entries the inner call appended get b as last part. For s = 2, k = 2 the
            // passes give (2,0), (1,1), (0,2).
            for (std::size_t e = from; e < out.size(); ++e) out[e].push_back(b);
        }
    }
    return first;
}

SumDecompositions::SumDecompositions(std::size_t max_sum, std::size_t max_parts)
    : _max_sum(max_sum), _max_parts(max_parts), _table(new DecompositionList*[max_sum * max_parts]()) {
    try {
        _init();
    } catch (...) {
        // A throwing constructor gets no destructor call, so the table is freed here; slots not
        // yet reached are null from the zeroing new.
        _release_table();
        throw;
    }
}

SumDecompositions::~SumDecompositions() {
    for (auto& entry : _cache) delete entry.second;
    _release_table();
}

void SumDecompositions::_release_table() {
    for (std::size_t i = 0; i < _max_sum * _max_parts; ++i) delete _table[i];
    delete[] _table;
}

void SumDecompositions::_init() {
    for (std::size_t s = 1; s <= _max_sum; ++s) {
        for (std::size_t k = 1; k <= _max_parts; ++k) {
            DecompositionList*& slot = _table[(s - 1) * _max_parts + (k - 1)];
            slot = new DecompositionList;
            _get_decompositions(s, k, *slot);
        }
    }
}

const DecompositionList* SumDecompositions::get_decompositions_table(std::size_t s, std::size_t k) {
    if (s == 0 || k == 0) return nullptr;
    if (s <= _max_sum && k <= _max_parts) return _table[(s - 1) * _max_parts + (k - 1)];
    // keyed by the pair: a packed number would merge arguments of large nodes
    auto found = _cache.find({s, k});
    if (found != _cache.end()) return found->second;
    auto list = std::make_unique<DecompositionList>();
    _get_decompositions(s, k, *list);
    // The unique_ptr keeps ownership until the map holds the pointer, so a throwing emplace leaks
    // nothing.
    _cache.emplace(std::make_pair(s, k), list.get());
    return list.release();
}

}  // namespace dgx
