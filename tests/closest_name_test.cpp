#include "util/closest_name.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(EditDistance, CountsInsertionsDeletionsSubstitutionsAndSwaps) {
    struct Case {
        std::string a, b;
        std::size_t distance;
    };
    const Case cases[] = {
        {"", "", 0},        {"sort", "sort", 0},      {"", "tag", 3},
        {"tag", "", 3},     {"sotr", "sort", 1},      {"skipp-rel", "skip-rel", 1},
        {"topp", "top", 1}, {"tsv", "tab", 2},        {"ab", "ba", 1},
        {"abc", "ca", 3},   {"kitten", "sitting", 3}, {"verb", "VERB", 4},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(dgx::edit_distance(c.a, c.b), c.distance) << c.a << " / " << c.b;
        EXPECT_EQ(dgx::edit_distance(c.b, c.a), c.distance) << c.b << " / " << c.a;
    }
}

TEST(ClosestName, PrefersFewestEditsWithCaseIgnoredThenExactThenFirst) {
    struct Case {
        std::string word;
        std::vector<std::string> candidates;
        std::string best;
        bool close, case_only;
    };
    const Case cases[] = {
        {"sotr", {"input-format", "tag", "sort", "top", "save-counts"}, "sort", true, false},
        // case is no edit: VERB is nearer to verb than NOUN, though both differ in four bytes
        {"verb", {"NOUN", "VERB", "ADJ"}, "VERB", true, true},
        {"Take", {"tak", "take", "Taken"}, "take", true, true},
        // the exact spelling breaks a tie of folded distances
        {"Abc", {"abd", "Abd"}, "Abd", true, false},
        // the first of equal candidates stays
        {"ab", {"ac", "ad"}, "ac", true, false},
        // too far for a typo: a third of the word's letters, at least one
        {"foo", {"form"}, "form", false, false},
        {"frobnicate", {"form", "lower", "strict"}, "strict", false, false},
        {"skipp-rel", {"skip-rel"}, "skip-rel", true, false},
        {"lemmmaa", {"lemma"}, "lemma", true, false},
    };
    for (const Case& c : cases) {
        dgx::ClosestName closest(c.word);
        for (const std::string& candidate : c.candidates) closest.offer(candidate);
        ASSERT_TRUE(closest.best()) << c.word;
        EXPECT_EQ(*closest.best(), c.best) << c.word;
        EXPECT_EQ(closest.close(), c.close) << c.word;
        EXPECT_EQ(closest.case_only(), c.case_only) << c.word;
    }
    dgx::ClosestName none("x");
    EXPECT_FALSE(none.best());
    EXPECT_FALSE(none.close());
    EXPECT_FALSE(none.case_only());
}

}  // namespace
