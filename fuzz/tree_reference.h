// The canonical member order (--order=tree) as its rule is written, for the harnesses that check
// the program's order against it: plain string comparisons, no indices.
#pragma once

#include <algorithm>
#include <cstddef>
#include <functional>
#include <string>
#include <tuple>
#include <vector>

namespace dgx_fuzz {

struct Member {
    std::string lemma, tag, rel;
    std::size_t parent;  // 1-based position among the members, 0 for the head
};

inline std::string text_of(const std::vector<Member>& members) {
    std::string text;
    for (const Member& m : members) text += m.lemma + "/" + m.tag + "/" + std::to_string(m.parent) + "/" + m.rel + " ";
    return text;
}

// The rule as written: the head, then each child's subtree; siblings by relation, lemma, tag,
// subtree size, then their subtrees' (relation, lemma, tag, size) member by member.
inline std::vector<Member> canonical(const std::vector<Member>& members) {
    const std::size_t m = members.size();
    std::vector<std::vector<std::size_t>> children(m);
    std::size_t head = 0;
    for (std::size_t i = 0; i < m; ++i) {
        if (members[i].parent == 0)
            head = i;
        else
            children[members[i].parent - 1].push_back(i);
    }
    std::vector<std::size_t> size(m, 1);
    std::function<std::size_t(std::size_t)> count = [&](std::size_t v) {
        for (std::size_t c : children[v]) size[v] += count(c);
        return size[v];
    };
    count(head);
    auto key = [&](const std::vector<std::size_t>& nodes) {
        std::vector<std::tuple<std::string, std::string, std::string, std::size_t>> k;
        for (std::size_t v : nodes) k.emplace_back(members[v].rel, members[v].lemma, members[v].tag, size[v]);
        return k;
    };
    std::function<std::vector<std::size_t>(std::size_t)> order = [&](std::size_t v) {
        std::vector<std::vector<std::size_t>> subtrees;
        for (std::size_t c : children[v]) subtrees.push_back(order(c));
        std::sort(subtrees.begin(), subtrees.end(), [&](const auto& a, const auto& b) { return key(a) < key(b); });
        std::vector<std::size_t> result{v};
        for (const auto& s : subtrees) result.insert(result.end(), s.begin(), s.end());
        return result;
    };
    const std::vector<std::size_t> preorder = order(head);
    std::vector<std::size_t> place(m);
    for (std::size_t k = 0; k < m; ++k) place[preorder[k]] = k + 1;
    std::vector<Member> result;
    for (std::size_t v : preorder) {
        Member member = members[v];
        member.parent = member.parent == 0 ? 0 : place[member.parent - 1];
        if (member.parent == 0) member.rel = "Head";
        result.push_back(member);
    }
    return result;
}

}  // namespace dgx_fuzz
