// The canonical member order of --order=tree: pre-order from the subtree's head, siblings by
// their words' bytes, so that two N-grams that differ only in word order are one.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "read/buffer.h"
#include "read/string_stores.h"
#include "store/member_list.h"

namespace dgx {

// Puts the members of one subtree into the canonical order: the head, then each child's subtree
// in turn, siblings ordered by relation name, lemma and masked tag (compared as bytes), then by
// subtree size, then by the sequence of (relation, lemma, tag, size) of their own subtrees in
// this order. Siblings equal in all of it are identical and either order gives the same record.
// One per pass: the words' sort keys are ranks within the sentence, taken once per sentence and
// only when some subtree has siblings to order.
class CanonicalOrder {
public:
    explicit CanonicalOrder(const StringStores& strings) : _strings(strings) {}

    // The sentence whose subtrees come next; its ranks are taken when first needed.
    void start_sentence(const Buffer::Range& sentence) {
        _sentence = sentence;
        _ranked = false;
    }

    // Reorders members (a subtree of the current sentence, parents as 1-based positions among
    // them, 0 for the head) in place, parent positions renumbered. Allocates nothing once the
    // ranks of the longest sentence have had room.
    void apply(MemberList& members);

    // The rank of the word in the current sentence: equal for equal (relation, lemma, tag),
    // ordered as their bytes.
    std::uint32_t rank(Buffer::const_iterator word);

private:
    static constexpr std::size_t max_members = 8;
    using Key = std::uint32_t;

    void _rank_sentence();
    // Fills _sequence[v] and _preorder[v] for node v's subtree; returns its size.
    std::size_t _canonical(std::size_t v);

    const StringStores& _strings;
    Buffer::Range _sentence{};
    bool _ranked = false;
    std::vector<std::uint32_t> _ranks;  // by word order - 1
    std::vector<std::uint32_t> _sorted;

    // one subtree, by its members' sentence-order index
    std::array<std::array<unsigned char, max_members>, max_members> _children{};
    std::array<unsigned char, max_members> _child_count{};
    std::array<Key, max_members> _rank_of{};
    std::array<std::array<Key, max_members>, max_members> _sequence{};
    std::array<std::array<unsigned char, max_members>, max_members> _preorder{};
    std::array<unsigned char, max_members> _size{};
    MemberList::value_type _copy[max_members];
};

}  // namespace dgx
