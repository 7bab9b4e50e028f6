// Plain-word titles of a word sketch's tables: "objects of take", "take as object of".
#pragma once

#include <string>
#include <string_view>

namespace dgx {

// A title is before, then the lemma (shown emphasised), then after.
struct RelationTitle {
    std::string before, after;
};

// For a UD relation (subtypes included where they read differently) its plain name; other
// labels get a generic title naming the label. lemma_heads: the lemma is the head and the
// collocates depend on it by the relation.
RelationTitle relation_title(std::string_view relation, bool lemma_heads);

}  // namespace dgx
