#include "util/tag_pattern.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(TagPattern, PlacesEqualOrOpenAndTheTagAtLeastAsLong) {
    struct Case {
        const char* pattern;
        const char* tag;
        bool matches;
    };
    const Case cases[] = {
        {"NN", "NNS", true},      // a longer tag matches on the pattern's places
        {"NNP", "NN", false},     // a shorter one never does
        {"VERB", "VERB", true},   //
        {"VERB", "VERBX", true},  //
        {"VERB", "VER", false},   //
        {"N-S", "NNS", true},     // '-' leaves its place open
        {"N-S", "NNP", false},    //
        {"--1", "NN1", true},     //
        {"--1", "N", false},      // an open place still needs a character
        {"", "", true},           //
        {"", "NOUN", true},       //
        {"noun", "NOUN", false},  // case counts
    };
    for (const Case& c : cases) EXPECT_EQ(dgx::tag_matches(c.pattern, c.tag), c.matches) << c.pattern << " " << c.tag;
}

TEST(TagPattern, AnyOfSeveralPatterns) {
    const std::vector<std::string> patterns = {"NOUN", "PROPN"};
    EXPECT_TRUE(dgx::tag_matches_any(patterns, "NOUN"));
    EXPECT_TRUE(dgx::tag_matches_any(patterns, "PROPN"));
    EXPECT_FALSE(dgx::tag_matches_any(patterns, "PRON"));
    EXPECT_FALSE(dgx::tag_matches_any({}, "NOUN"));
}

}  // namespace
