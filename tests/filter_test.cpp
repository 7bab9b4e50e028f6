/*
 * Writes small rule files, reads them back through the two filter classes and checks which tags
 * the resulting rules accept. A line is cut into patterns, a pattern is compared with a tag
 * character by character, and the first rule that fits decides the match and takes the count. The
 * single-tag filter keeps a line as one pattern, while the N-gram filter keeps a line only if it
 * yields the requested number of patterns. Both filters hold their counters in run_stats and
 * file_stats, parallel to the rules, so a rule's index is also its counter's index. The last part
 * checks the warnings gathered while reading, with their exact text and order.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "filter/filter.h"

namespace dgx {
namespace {

using Patterns = std::vector<std::string>;

// Writes text byte for byte to a fresh file under the test temp dir and returns its path.
std::string rule_file(const std::string& name, const std::string& text) {
    // The name is appended directly, so this relies on TempDir() ending in a path separator.
    // Reusing a name overwrites the earlier file, and nothing here deletes the files afterwards.
    const std::string path = ::testing::TempDir() + "filter_test_" + name;
    // Binary mode keeps "\r\n" and a lone "\n" as given on every platform, which the carriage
    // return cases depend on. The unnamed stream is destroyed at the end of this statement, so the
    // text is flushed and the file closed before a filter opens it.
    std::ofstream(path, std::ios::binary) << text;
    return path;
}

TEST(MatchSingleRule, ComparesTheCommonPrefixWithWildcards) {
    struct Case {
        const char* pattern;
        const char* tag;
        bool expected;
    };
    // Comparison stops at the end of the shorter string, so "NNX" accepts "NN" and an empty side
    // accepts everything. The wildcard '-' works in the pattern only: "A" refuses the tag "-".
    // Blanks and "\r" are ordinary characters, so "V\r" accepts "V", where the "\r" is never
    // reached, but not "VB".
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
    // The file has six lines, two of them empty, which leaves four rules. The blank after "-V" and
    // the one before "P" are kept as part of their patterns.
    ASSERT_TRUE(filter.read_rules(rule_file("uni", "NN\n\n-V \nA\r\n\n P").c_str()));
    EXPECT_EQ(filter.rules, (Patterns{"NN", "-V ", "A\r", " P"}));
    EXPECT_TRUE(filter.is_on());
    // Reading also sizes both counter lists, one zero per rule, so a later match can count by rule
    // index.
    EXPECT_EQ(filter.run_stats.rule_counts, (std::vector<unsigned long>{0, 0, 0, 0}));
    EXPECT_EQ(filter.file_stats.rule_counts, (std::vector<unsigned long>{0, 0, 0, 0}));
}

TEST(UniRulesFilter, FileWithoutRulesLeavesItOffAndMissingFileFails) {
    UniRulesFilter filter;
    // A file with no rules is still a successful read; only a file that can't be opened gives
    // false. Callers have to ask is_on() to tell the two outcomes of a successful read apart.
    EXPECT_TRUE(filter.read_rules(rule_file("uni_empty", "\n\n").c_str()));
    EXPECT_FALSE(filter.is_on());
    // With no rules match() refuses the tag instead of letting it through, so "no filter" has to
    // be recognised by is_on(), not by match().
    EXPECT_FALSE(filter.match("NN", true));
    EXPECT_FALSE(filter.read_rules((::testing::TempDir() + "filter_test_no_such_file").c_str()));
}

TEST(UniRulesFilter, FirstMatchingRuleTakesTheCountOnlyWhenAsked) {
    UniRulesFilter filter;
    // The order matters: "NNS" fits "N-S", "N" and "-", and the earliest, index 1, gets the count.
    // "NNP" fails "N-S" at its third character and falls to index 2. "AA" fits only "-", but is
    // matched without counting, so index 3 stays 0.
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
    // A blank ends a pattern, and what follows the last blank becomes a pattern only if it isn't
    // empty. So "N V " gives two patterns and "N V  " three, the last one empty. In "N V \r\n" the
    // "\r" after the blank is a third pattern, so the line is dropped for n = 2.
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
    // The cases have no names, so the running index gives each its own file.
    int index = 0;
    for (const Case& c : cases) {
        MultiRulesFilter filter;
        // The read must succeed even where no line has n patterns; such a file just leaves the
        // filter off.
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
    // Pattern i is compared with element i of the tags, so "N" is held against the last word and
    // "V" against the one before it.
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
    // Two calls above asked for counting, but the second didn't match, which leaves a single
    // count.
    EXPECT_EQ(filter.run_stats.rule_counts, (std::vector<unsigned long>{1}));
}

TEST(MultiRulesFilter, CountsTheFirstMatchingRuleInBothStatsAndResets) {
    MultiRulesFilter filter;
    filter.add_rule({"A", "N", "V"});
    // Rules of different lengths can share one filter, since a rule is tried only against as many
    // tags as it has patterns. It still occupies index 1 in the counters.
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
    // Index 0 counts the first call, index 2 the two calls with third_and_fourth, and index 1 the
    // final two-tag match. Index 3 also fits third_and_fourth, but index 2 comes before it.
    EXPECT_EQ(filter.run_stats.rule_counts, (std::vector<unsigned long>{1, 1, 2, 0}));
    EXPECT_EQ(filter.file_stats.rule_counts, (std::vector<unsigned long>{1, 1, 2, 0}));

    // Resetting zeroes the per-file counters without shrinking them and leaves the run totals
    // alone, so the next match raises one list from 0 to 1 and the other from 2 to 3.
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

namespace dgx {
namespace {

// What reading a rule file reports: one text per skipped line, per line with a tab or a
// carriage return, and one for a file without rules; the rules read stay as before.
TEST(RuleFileWarnings, NameTheFileTheLineAndTheReason) {
    struct Case {
        const char* name;
        const char* text;
        bool multi;  // an N-gram rule file for n = 2; otherwise a context rule file
        std::vector<Patterns> rules;
        std::vector<std::string> warnings;  // "@" stands for "Rule file <path>"
    };
    const std::string tab = " holds a tab: only blanks separate patterns, so the tab is part of a pattern.";
    const std::string cr = " holds a carriage return (a Windows line end?), which is part of the last pattern.";
    const std::string none = " holds no usable rule: nothing will be filtered.";
    // Warnings come in line order, and within a line the skip reason precedes the tab or carriage
    // return notice. A skipped line can therefore give two warnings, as "NN\tVB" does, while a
    // kept line such as "NN VB\t" gives one. The notice about no usable rule comes last. Empty
    // lines are passed over silently, but "\r" alone isn't empty: it counts as one pattern and is
    // reported.
    const Case cases[] = {
        {"good", "NN VB\n\n-- NN\n", true, {{"NN", "VB"}, {"--", "NN"}}, {}},
        {"count", "NN VB VB\nA- --\n", true, {{"A-", "--"}}, {"@, line 1 skipped: 3 patterns, N-grams have 2 words."}},
        {"one", "NN\n", true, {}, {"@, line 1 skipped: 1 pattern, N-grams have 2 words.", "@" + none}},
        {"tab",
         "NN\tVB\nNN VB\t\n",
         true,
         {{"NN", "VB\t"}},
         {"@, line 1 skipped: 1 pattern, N-grams have 2 words.", "@, line 1" + tab, "@, line 2" + tab}},
        {"trailing_blank", "NN VB \n", true, {{"NN", "VB"}}, {}},
        {"trailing_blanks",
         "NN VB  \n",
         true,
         {},
         {"@, line 1 skipped: 3 patterns, N-grams have 2 words.", "@" + none}},
        {"leading_blank", " NN VB\n", true, {}, {"@, line 1 skipped: 3 patterns, N-grams have 2 words.", "@" + none}},
        {"nothing", "\n\n", true, {}, {"@" + none}},
        {"empty", "", true, {}, {"@" + none}},
        {"crlf",
         "NN VB\r\n\r\n",
         true,
         {{"NN", "VB\r"}},
         {"@, line 1" + cr, "@, line 2 skipped: 1 pattern, N-grams have 2 words.", "@, line 2" + cr}},
        {"uni_good", "NN\nV-\n", false, {{"NN"}, {"V-"}}, {}},
        {"uni_tab_crlf", "N\tV\nA\r\n", false, {{"N\tV"}, {"A\r"}}, {"@, line 1" + tab, "@, line 2" + cr}},
        {"uni_nothing", "\n", false, {}, {"@" + none}},
    };
    for (const Case& c : cases) {
        const std::string path = rule_file(std::string("warn_") + c.name, c.text);
        std::vector<std::string> expected;
        // Puts the real path in place of "@", since the temp directory is known only at run time.
        for (const std::string& w : c.warnings) expected.push_back("Rule file " + path + w.substr(1));
        std::vector<std::string> warnings;
        std::vector<Patterns> rules;
        if (c.multi) {
            MultiRulesFilter filter;
            // The 2 here is what the expected texts "N-grams have 2 words" refer to, so the two
            // must change together.
            ASSERT_TRUE(filter.read_rules(path.c_str(), 2, &warnings)) << c.name;
            rules = filter.rules;
        } else {
            UniRulesFilter filter;
            ASSERT_TRUE(filter.read_rules(path.c_str(), &warnings)) << c.name;
            // Wraps each single pattern in a list of one, so that both kinds of filter can be
            // compared with the same rules field.
            for (const std::string& rule : filter.rules) rules.push_back({rule});
        }
        EXPECT_EQ(rules, c.rules) << c.name;
        EXPECT_EQ(warnings, expected) << c.name;
    }
}

}  // namespace
}  // namespace dgx
