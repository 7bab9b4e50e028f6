// The titles of a word sketch's tables, in plain words for UD relations.
#include "write/relation_titles.h"

#include <gtest/gtest.h>

namespace {

TEST(RelationTitles, BothDirectionsAndFallbacks) {
    struct Case {
        const char* relation;
        bool lemma_heads;
        const char *before, *after;
    } cases[] = {
        {"obj", true, "objects of ", ""},
        {"obj", false, "", " as object of"},
        {"nsubj", true, "subjects of ", ""},
        {"nsubj:pass", false, "", " as passive subject of"},
        {"acl:relcl", true, "relative clauses of ", ""},
        // a subtype without a name of its own reads as its base
        {"obl:agent", true, "obliques of ", ""},
        // a label outside UD is named as it is
        {"Sb", true, "dependents (Sb) of ", ""},
        {"Sb", false, "", " as dependent (Sb) of"},
    };
    for (const Case& c : cases) {
        const dgx::RelationTitle title = dgx::relation_title(c.relation, c.lemma_heads);
        EXPECT_EQ(title.before, c.before) << c.relation;
        EXPECT_EQ(title.after, c.after) << c.relation;
    }
}

}  // namespace
