#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "rate/filter.h"

namespace dgx {
namespace {

using Patterns = std::vector<std::string>;

// Writes text byte for byte to a fresh file under the test temp dir and returns its path.
std::string rule_file(const std::string& name, const std::string& text) {
    const std::string path = ::testing::TempDir() + "filter_test_" + name;
    std::ofstream(path, std::ios::binary) << text;
    return path;
}

TEST(MatchSingleRule, ComparesTheCommonPrefixWithWildcards) {
    struct Case {
        const char* pattern;
        const char* tag;
        bool expected;
    };
    const Case cases[] = {
        {"-----", "NNMS1", true}, {"---", "AAFS2-----1A---", true},
        {"", "NNMS1", true},      {"", "", true},
        {"NN", "", true},         {"N-", "NN---", true},
        {"N-", "N", true},        {"N-", "AN---", false},
        {"NNX", "NN", true},      {"NA", "NN", false},
        {"--V", "NNA", false},    {"A", "-", false},
        {"V\r", "V", true},       {"V\r", "VB", false},
        {"V\r", "V\rX", true},    {"N V", "N V", true},
        {"N V", "N-V", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(match_single_rule(c.pattern, c.tag), c.expected)
            << "pattern \"" << c.pattern << "\" tag \"" << c.tag << "\"";
}

TEST(UniRulesFilter, ReadsEveryNonEmptyLineWholeWithBlanksAndCarriageReturns) {
    UniRulesFilter filter;
    EXPECT_FALSE(filter.is_on());
    ASSERT_TRUE(filter.read_rules(rule_file("uni", "NN\n\n-V \nA\r\n\n P").c_str()));
    EXPECT_EQ(filter.rules, (Patterns{"NN", "-V ", "A\r", " P"}));
    EXPECT_TRUE(filter.is_on());
    EXPECT_EQ(filter.run_stats.rule_counts, (std::vector<unsigned long>{0, 0, 0, 0}));
    EXPECT_EQ(filter.file_stats.rule_counts, (std::vector<unsigned long>{0, 0, 0, 0}));
}

TEST(UniRulesFilter, FileWithoutRulesLeavesItOffAndMissingFileFails) {
    UniRulesFilter filter;
    EXPECT_TRUE(filter.read_rules(rule_file("uni_empty", "\n\n").c_str()));
    EXPECT_FALSE(filter.is_on());
    EXPECT_FALSE(filter.match("NN", true));
    EXPECT_FALSE(filter.read_rules((::testing::TempDir() + "filter_test_no_such_file").c_str()));
}

TEST(UniRulesFilter, FirstMatchingRuleTakesTheCountOnlyWhenAsked) {
    UniRulesFilter filter;
    for (const char* rule : {"V", "N-S", "N", "-"}) filter.add_rule(rule);
    EXPECT_TRUE(filter.match("NNS", true));  // rules 1, 2 and 3 match; rule 1 counts
    EXPECT_TRUE(filter.match("NNP", true));  // rules 2 and 3 match
    EXPECT_TRUE(filter.match("AA", false));
    EXPECT_TRUE(filter.match("", true));  // the empty tag goes to the first rule
    EXPECT_EQ(filter.run_stats.rule_counts, (std::vector<unsigned long>{1, 1, 1, 0}));
    EXPECT_EQ(filter.file_stats.rule_counts, (std::vector<unsigned long>{1, 1, 1, 0}));

    UniRulesFilter nouns;
    nouns.add_rule("N");
    EXPECT_FALSE(nouns.match("VB", true));
    EXPECT_EQ(nouns.run_stats.rule_counts, (std::vector<unsigned long>{0}));
}

TEST(MultiRulesFilter, CutsLinesAtBlanksAndKeepsThoseWithExactlyNPatterns) {
    struct Case {
        const char* line;
        unsigned long n;
        std::vector<Patterns> expected;
    };
    const Case cases[] = {
        {"N V\n", 2, {{"N", "V"}}},
        {"N\n", 2, {}},
        {"N V A\n", 2, {}},
        {"N V A\n", 3, {{"N", "V", "A"}}},
        {"N  V\n", 2, {}},  // two blanks: an empty pattern in between
        {"N  V\n", 3, {{"N", "", "V"}}},
        {"N V \n", 2, {{"N", "V"}}},  // trailing blank: no empty last pattern
        {"N V  \n", 2, {}},           // two trailing blanks: three patterns
        {"N V  \n", 3, {{"N", "V", ""}}},
        {" V\n", 2, {{"", "V"}}},
        {"N\tV\n", 2, {}},  // a tab does not cut
        {"N\tV A\n", 2, {{"N\tV", "A"}}},
        {"N V\r\n", 2, {{"N", "V\r"}}},
        {"N V \r\n", 2, {}},
        {"N V", 2, {{"N", "V"}}},  // last line without a line feed
        {"\n\nN V\nA\n\nA N\n", 2, {{"N", "V"}, {"A", "N"}}},
    };
    int index = 0;
    for (const Case& c : cases) {
        MultiRulesFilter filter;
        ASSERT_TRUE(filter.read_rules(rule_file("multi" + std::to_string(index++), c.line).c_str(), c.n));
        EXPECT_EQ(filter.rules, c.expected) << "n=" << c.n << " line \"" << c.line << "\"";
        EXPECT_EQ(filter.is_on(), !c.expected.empty());
        EXPECT_EQ(filter.run_stats.rule_counts.size(), c.expected.size());
        EXPECT_EQ(filter.file_stats.rule_counts.size(), c.expected.size());
    }
    MultiRulesFilter filter;
    EXPECT_FALSE(filter.read_rules((::testing::TempDir() + "filter_test_no_such_file").c_str(), 2));
}

TEST(MultiRulesFilter, FirstPatternAppliesToTheLastWord) {
    MultiRulesFilter filter;
    filter.add_rule({"N", "V"});
    // tags are indexed by type bit: element 0 holds the last word in sentence order
    const Patterns verb_then_noun = {"NNS", "VBZ"};
    const Patterns noun_then_verb = {"VBZ", "NNS"};
    EXPECT_TRUE(filter.match(verb_then_noun, true));
    EXPECT_FALSE(filter.match(noun_then_verb, true));
    // a sub-N-gram: the absent member's empty tag matches anything
    EXPECT_TRUE(filter.match({"", "VBZ"}, false));
    EXPECT_TRUE(filter.match({"NNS", ""}, false));
    EXPECT_FALSE(filter.match({"", "NNS"}, false));
    EXPECT_TRUE(filter.match({"", ""}, false));
    EXPECT_EQ(filter.run_stats.rule_counts, (std::vector<unsigned long>{1}));
}

TEST(MultiRulesFilter, CountsTheFirstMatchingRuleInBothStatsAndResets) {
    MultiRulesFilter filter;
    filter.add_rule({"A", "N", "V"});
    filter.add_rule({"N", "V"});  // never tried against three tags
    filter.add_rule({"-", "N", "V"});
    filter.add_rule({"N", "N", "-"});
    const Patterns first_and_third = {"AA", "NN", "VB"};
    const Patterns third_and_fourth = {"NN", "NN", "VB"};
    const Patterns none = {"VB", "VB", "VB"};
    EXPECT_TRUE(filter.match(first_and_third, true));
    EXPECT_TRUE(filter.match(third_and_fourth, true));
    EXPECT_TRUE(filter.match(third_and_fourth, true));
    EXPECT_TRUE(filter.match(first_and_third, false));
    EXPECT_FALSE(filter.match(none, true));
    EXPECT_FALSE(filter.match({"VB", "NN"}, true));  // only rule 1 has two patterns, and it fails
    EXPECT_TRUE(filter.match({"NN", "VB"}, true));
    EXPECT_EQ(filter.run_stats.rule_counts, (std::vector<unsigned long>{1, 1, 2, 0}));
    EXPECT_EQ(filter.file_stats.rule_counts, (std::vector<unsigned long>{1, 1, 2, 0}));

    filter.file_stats.reset();
    EXPECT_EQ(filter.file_stats.rule_counts, (std::vector<unsigned long>{0, 0, 0, 0}));
    EXPECT_EQ(filter.run_stats.rule_counts, (std::vector<unsigned long>{1, 1, 2, 0}));
    EXPECT_TRUE(filter.match(third_and_fourth, true));
    EXPECT_EQ(filter.file_stats.rule_counts, (std::vector<unsigned long>{0, 0, 1, 0}));
    EXPECT_EQ(filter.run_stats.rule_counts, (std::vector<unsigned long>{1, 1, 3, 0}));
}

TEST(MultiRulesFilter, WithoutRulesNothingMatches) {
    MultiRulesFilter filter;
    EXPECT_FALSE(filter.is_on());
    EXPECT_FALSE(filter.match({"NN", "VB"}, true));
    EXPECT_TRUE(filter.run_stats.rule_counts.empty());
}

}  // namespace
}  // namespace dgx
