/*
 * Reorders a subtree's members so that the same words under the same relations give one order,
 * whatever their order in the sentence. After start_sentence, apply turns the parent positions
 * into child lists, _canonical sorts those and builds the pre-order, and apply writes the members
 * back by it. Word ranks are taken for a whole sentence at the first call of rank and reused until
 * the next start_sentence. The per-node arrays are scratch space that calls overwrite, so two
 * threads can't share one object.
 */
#include "extract/canonical_order.h"

#include <algorithm>
#include <cstring>
#include <numeric>

#include "read/dependencies.h"

namespace dgx {

namespace {

// Each relation code's place among the relation names in byte order; the code breaks a tie, so
// two codes never share a place.
const std::array<std::uint16_t, 256>& _relation_places() {
    static const std::array<std::uint16_t, 256> places = [] {
        std::array<std::uint16_t, 256> codes{};
        std::iota(codes.begin(), codes.end(), std::uint16_t{0});
        std::sort(codes.begin(), codes.end(), [](std::uint16_t a, std::uint16_t b) {
            const int c = std::strcmp(dependency2cstring(static_cast<unsigned char>(a)),
                                      dependency2cstring(static_cast<unsigned char>(b)));
            return c != 0 ? c < 0 : a < b;
        });
        // Inverts the sorted list: codes holds the code at each place, result the place of each
        // code, so comparing two relations takes two lookups and no strcmp.
        std::array<std::uint16_t, 256> result{};
        for (std::size_t i = 0; i < codes.size(); ++i) result[codes[i]] = static_cast<std::uint16_t>(i);
        return result;
    }();
    return places;
}

}  // namespace

void CanonicalOrder::_rank_sentence() {
    const auto length = static_cast<std::size_t>(_sentence.second - _sentence.first);
    _ranks.resize(length);
    _sorted.resize(length);
    std::iota(_sorted.begin(), _sorted.end(), std::uint32_t{0});
    const std::array<std::uint16_t, 256>& places = _relation_places();
    const Buffer::const_iterator first = _sentence.first;
    // the three keys compared in turn; equal indices are equal strings, so only differing ones
    // are compared as bytes
    auto compare = [&](std::uint32_t i, std::uint32_t j) {
        const Word& a = first[static_cast<std::ptrdiff_t>(i)];
        const Word& b = first[static_cast<std::ptrdiff_t>(j)];
        if (a.dependency != b.dependency) return places[a.dependency] < places[b.dependency] ? -1 : 1;
        if (a.lemma != b.lemma)
            if (const int c = std::strcmp(_strings.lemmas.get(a.lemma), _strings.lemmas.get(b.lemma)); c != 0) return c;
        if (a.tag != b.tag)
            if (const int c = std::strcmp(_strings.tags.get(a.tag), _strings.tags.get(b.tag)); c != 0) return c;
        return 0;
    };
    std::sort(_sorted.begin(), _sorted.end(), [&](std::uint32_t i, std::uint32_t j) { return compare(i, j) < 0; });
    std::uint32_t rank = 0;
    for (std::size_t k = 0; k < length; ++k) {
        // Neighbours that compare equal share a rank, so the unspecified order std::sort leaves
        // them in doesn't show: sorted words A, A, B get 0, 0, 1.
        if (k != 0 && compare(_sorted[k - 1], _sorted[k]) != 0) ++rank;
        _ranks[_sorted[k]] = rank;
    }
    _ranked = true;
}

std::uint32_t CanonicalOrder::rank(Buffer::const_iterator word) {
    if (!_ranked) _rank_sentence();
    return _ranks[static_cast<std::size_t>(word - _sentence.first)];
}

// Works from the leaves up, because sorting v's children reads the finished _sequence and _size of
// each. Each node writes to its own row, so the children's results stay intact until v copies
// them.
std::size_t CanonicalOrder::_canonical(std::size_t v) {
    const std::size_t count = _child_count[v];
    std::size_t size = 1;
    for (std::size_t c = 0; c < count; ++c) size += _canonical(_children[v][c]);
    _size[v] = static_cast<unsigned char>(size);
    // a word's key: its rank, then its subtree's size, so that comparing two siblings' sequences
    // compares relation, lemma and tag, then size, then their subtrees
    auto before = [&](unsigned char a, unsigned char b) {
        const std::size_t length = std::min(_size[a], _size[b]);
        for (std::size_t k = 0; k < length; ++k)
            if (_sequence[a][k] != _sequence[b][k]) return _sequence[a][k] < _sequence[b][k];
        return _size[a] < _size[b];
    };
    unsigned char* kids = _children[v].data();
    // at most six siblings: an insertion sort
    for (std::size_t i = 1; i < count; ++i)
        for (std::size_t j = i; j > 0 && before(kids[j], kids[j - 1]); --j) std::swap(kids[j], kids[j - 1]);
    // Packs rank and size into one number that compares by rank first: rank 2 with size 7 gives
    // 23, rank 3 with size 1 gives 25. A sibling's subtree lacks the head, so its size stays below
    // max_members and can't spill into the next rank.
    _sequence[v][0] = static_cast<Key>(_rank_of[v] * max_members + size);
    _preorder[v][0] = static_cast<unsigned char>(v);
    std::size_t at = 1;
    for (std::size_t c = 0; c < count; ++c) {
        const unsigned char kid = kids[c];
        std::copy_n(_sequence[kid].begin(), _size[kid], _sequence[v].begin() + static_cast<std::ptrdiff_t>(at));
        std::copy_n(_preorder[kid].begin(), _size[kid], _preorder[v].begin() + static_cast<std::ptrdiff_t>(at));
        at += _size[kid];
    }
    return size;
}

void CanonicalOrder::apply(MemberList& members) {
    const std::size_t m = members.size();
    if (m < 2 || m > max_members) return;
    if (m == 2) {
        // a pair: the head first
        if (members[0].first != 0) {
            std::swap(members[0], members[1]);
            members[0].first = 0;
            members[1].first = 1;
        }
        return;
    }
    std::size_t head = 0;
    bool siblings = false;
    _child_count.fill(0);
    for (std::size_t i = 0; i < m; ++i) {
        const unsigned char parent = members[i].first;
        if (parent == 0) {
            head = i;
            continue;
        }
        const std::size_t p = parent - 1u;
        siblings |= _child_count[p] != 0;
        _children[p][_child_count[p]++] = static_cast<unsigned char>(i);
    }
    if (!siblings) {
        // a chain: one pre-order, and no word needs its rank
        for (std::size_t i = 0; i < m; ++i) _rank_of[i] = 0;
    } else {
        for (std::size_t i = 0; i < m; ++i) _rank_of[i] = rank(members[i].second);
    }
    _canonical(head);
    const std::array<unsigned char, max_members>& order = _preorder[head];
    std::array<unsigned char, max_members> place{};
    // Inverts the pre-order into new 1-based positions. For words a, b, c with parents 2, 0, 2 and
    // c ranked before a, order is 1, 2, 0 and place is 3, 1, 2, so the result is b, c, a with
    // parents 0, 1, 1.
    for (std::size_t k = 0; k < m; ++k) place[order[k]] = static_cast<unsigned char>(k + 1);
    // The loop below reads old slots that it may already have overwritten, hence the copy.
    std::copy_n(members.begin(), m, _copy);
    for (std::size_t k = 0; k < m; ++k) {
        const auto& source = _copy[order[k]];
        members[k].second = source.second;
        members[k].first = source.first == 0 ? 0 : place[source.first - 1u];
    }
}

}  // namespace dgx
