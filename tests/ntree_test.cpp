/*
 * Checks subtree extraction against lists written out by hand, against a brute-force list, and
 * against a plain extraction whose order must match too. The helpers build nodes from a list of
 * parents, run the extraction with a decomposition table sized for n, and copy the result into a
 * vector. In a parent list, entry i belongs to word i + 1, and 0 stands for the root. Results are
 * sorted only where they meet the brute-force list, so the other comparisons fix the order as
 * well. Joining of lists and iteration of the result container have tests of their own at the end.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <utility>
#include <vector>

#include "extract/ntree.h"
#include "support/naive_subtrees.h"

namespace dgx {
namespace {

using Entries = dgx_test::SubtreeEntries;

using dgx_test::brute_force;
using dgx_test::plain_extract;
using dgx_test::tree;

// Copies in iteration order, so comparing two of these vectors compares the order of the subtrees
// too, not just the set.
Entries entries(const SubtreeMap& result) { return Entries(result.begin(), result.end()); }

Entries sorted(Entries e) {
    std::sort(e.begin(), e.end());
    return e;
}

Entries extract(const std::vector<std::size_t>& parents, std::size_t n) {
    // n must be at least 1, as n - 1 is unsigned and would wrap. The second argument bounds the
    // number of children the table serves: nodes with more go past it.
    SumDecompositions table(n - 1, 2 * n);
    SubtreeMap result;
    extract_subtrees(tree(parents), n, result, table);
    return entries(result);
}

// A random forest over the root, in the shape of a parsed sentence.
std::vector<std::size_t> random_parents(std::mt19937& random, std::size_t length, unsigned star_bias) {
    // rank becomes a random permutation of the words 1 to length, and a word takes its parent only
    // from earlier places in it, so no loop can arise. With rank {3, 1, 2}, word 3 is on the root,
    // word 1 goes under 3, and word 2 under 3 or 1. length must be at least 1, because rank[0] is
    // read.
    std::vector<std::size_t> rank(length);
    for (std::size_t i = 0; i < length; ++i) rank[i] = i + 1;
    std::shuffle(rank.begin(), rank.end(), random);
    std::vector<std::size_t> parents(length);
    parents[rank[0] - 1] = 0;
    for (std::size_t i = 1; i < length; ++i) {
        std::size_t pick = std::uniform_int_distribution<std::size_t>(0, i - 1)(random);
        if (random() % 100 < star_bias) pick = 0;  // crowd children on the first word
        // About one word in twenty goes to the root instead, so a sentence can have several top
        // words.
        parents[rank[i] - 1] = random() % 20 == 0 ? 0 : rank[pick];
    }
    return parents;
}

TEST(ExtractSubtrees, WorkedExamplesInExactOrder) {
    struct Case {
        std::vector<std::size_t> parents;
        std::size_t n;
        Entries expected;
    };
    // Word 2 is on the root with 1 and 3 below it, 5 and 6 are below 3, and 4 is below 5. At n =
    // 3, head 2 therefore takes both its children, or 3 with one of 5 and 6.
    const std::vector<std::size_t> six = {2, 0, 2, 5, 3, 3};
    const Case cases[] = {
        {six, 3, {{2, {1, 2, 3}}, {2, {2, 3, 5}}, {2, {2, 3, 6}}, {3, {3, 4, 5}}, {3, {3, 5, 6}}}},
        {six, 2, {{2, {1, 2}}, {2, {2, 3}}, {3, {3, 5}}, {3, {3, 6}}, {5, {4, 5}}}},
        {{0, 1, 1, 2, 2, 3, 3},
         5,
         {{1, {1, 2, 3, 4, 5}},
          {1, {1, 2, 3, 4, 6}},
          {1, {1, 2, 3, 4, 7}},
          {1, {1, 2, 3, 5, 6}},
          {1, {1, 2, 3, 5, 7}},
          {1, {1, 2, 3, 6, 7}}}},
    };
    for (const Case& c : cases) EXPECT_EQ(extract(c.parents, c.n), c.expected) << "n=" << c.n;
}

TEST(ExtractSubtrees, ProcessWideTableGivesTheSameResult) {
    SubtreeMap result;
    extract_subtrees(tree({2, 0, 2, 5, 3, 3}), 3, result);
    EXPECT_EQ(entries(result), extract({2, 0, 2, 5, 3, 3}, 3));
}

TEST(ExtractSubtrees, ShortSentenceLeavesTheResultUntouched) {
    SumDecompositions table(3, 8);
    SubtreeMap result{{7, {7, 8, 9, 10}}};
    const Entries before = entries(result);
    // Sentences of zero to three words, all shorter than n = 4; the entry already in the result
    // must survive each call.
    for (const auto& parents : std::vector<std::vector<std::size_t>>{{}, {0}, {0, 1}, {0, 1, 2}}) {
        extract_subtrees(tree(parents), 4, result, table);
        EXPECT_EQ(entries(result), before) << parents.size() << " words";
    }
    extract_subtrees(tree({0, 1, 2, 3}), 4, result, table);  // exactly n words: one subtree
    EXPECT_EQ(entries(result), (Entries{{1, {1, 2, 3, 4}}, {7, {7, 8, 9, 10}}}));
}

TEST(ExtractSubtrees, WordsAllOnTheRootYieldNothing) {
    // The root is no word and heads no subtree, and none of the nine words has a child to join.
    for (std::size_t n = 2; n <= 7; ++n) EXPECT_TRUE(extract(std::vector<std::size_t>(9, 0), n).empty()) << n;
}

TEST(ExtractSubtrees, StarGivesEveryChoiceOfLeavesUnderTheCentre) {
    struct Case {
        std::size_t leaves, n, centre;
    };
    const Case cases[] = {{5, 2, 1}, {6, 3, 4}, {6, 7, 7}, {15, 4, 8}, {16, 7, 1}, {20, 3, 21}};
    for (const Case& c : cases) {
        std::vector<std::size_t> parents(c.leaves + 1, c.centre);
        // The fill above made the centre its own parent, so it has to be put on the root
        // afterwards.
        parents[c.centre - 1] = 0;
        const Entries result = extract(parents, c.n);
        std::size_t expected = 1;
        // Computes C(leaves, n - 1) step by step, and each division is exact. For 6 leaves and n =
        // 3 the values are 1 * 5 / 1 = 5, then 5 * 6 / 2 = 15. For 6 leaves and n = 7 the unsigned
        // difference wraps, but adding 1 brings it back to 0, and the result is 1.
        for (std::size_t i = 1; i < c.n; ++i) expected = expected * (c.leaves - c.n + 1 + i) / i;
        EXPECT_EQ(result.size(), expected) << c.leaves << " leaves, n=" << c.n;
        EXPECT_TRUE(std::all_of(result.begin(), result.end(), [&](const auto& e) { return e.first == c.centre; }));
        EXPECT_EQ(sorted(result), brute_force(parents, c.n)) << c.leaves << " leaves, n=" << c.n;
    }
}

TEST(ExtractSubtrees, LoopsAndParentsBeyondTheSentence) {
    struct Case {
        const char* what;
        std::vector<std::size_t> parents;
        std::size_t n;
        Entries expected;
    };
    const Case cases[] = {
        // word 3 is its own parent: it, and word 4 below it, join nothing above
        {"own parent", {0, 1, 3, 3, 1}, 2, {{1, {1, 2}}, {1, {1, 5}}}},
        {"own parent", {0, 1, 3, 3, 1}, 3, {{1, {1, 2, 5}}}},
        // words 3 and 4 are each other's parent; 2 hangs from the loop, 5 from a leaf of it
        {"two-word loop", {0, 4, 4, 3, 3, 1, 6}, 2, {{1, {1, 6}}, {6, {6, 7}}}},
        {"two-word loop", {0, 4, 4, 3, 3, 1, 6}, 3, {{1, {1, 6, 7}}}},
        // word 3 points past the sentence: it heads its own subtrees like a top word
        {"parent beyond", {0, 1, 9, 3}, 2, {{1, {1, 2}}, {3, {3, 4}}}},
        {"parent beyond", {0, 1, 9, 3, 3}, 3, {{3, {3, 4, 5}}}},
    };
    for (const Case& c : cases) EXPECT_EQ(extract(c.parents, c.n), c.expected) << c.what << " n=" << c.n;
}

TEST(ExtractSubtrees, ChildrenOutsideTheVectorAreNeverTouched) {
    // Left as it is, this tree would give {1, 2} and {1, 3} at n = 2.
    NTreeNodes nodes = tree({0, 1, 1});
    nodes[1].children.insert(40);  // inconsistent by hand: word 1 now waits for a child that never comes
    SumDecompositions table(1, 4);
    SubtreeMap result;
    extract_subtrees(nodes, 2, result, table);
    EXPECT_TRUE(result.empty());
}

TEST(ExtractSubtrees, RandomSentencesMatchEverySubsetAndThePlainOrder) {
    // The fixed seed repeats the same sentences on each run with one standard library, so the
    // round number in a failure message is enough to find the case again.
    std::mt19937 random(20240611);
    for (int round = 0; round < 300; ++round) {
        // Lengths run from 1 to 12 and n from 2 to 7, so sentences shorter than n come up as well.
        const std::size_t length = 1 + random() % 12;
        const std::size_t n = 2 + random() % 6;
        const auto parents = random_parents(random, length, round % 3 == 0 ? 70 : 0);
        const NTreeNodes nodes = tree(parents);

        SumDecompositions full(n - 1, 2 * n);
        SumDecompositions narrow(n - 1, 1);  // every node of two or more children goes past the table
        SubtreeMap with_table, past_table;
        extract_subtrees(nodes, n, with_table, full);
        extract_subtrees(nodes, n, past_table, narrow);
        const Entries result = entries(with_table);

        ASSERT_EQ(sorted(result), brute_force(parents, n)) << "round " << round;
        ASSERT_EQ(result, plain_extract(nodes, n)) << "round " << round;
        ASSERT_EQ(entries(past_table), result) << "round " << round;
        EXPECT_EQ(narrow.cached_lists(), 0u);
    }
}

TEST(ExtractSubtrees, SixtyChildrenAtFourStoreNoDecompositionList) {
    std::vector<std::size_t> parents(62, 1);
    // Words 2 to 61 are the sixty children of word 1. That is more than the table's limit of 8, so
    // the count of cached lists must stay at zero.
    parents[0] = 0;
    parents[61] = 2;  // one grandchild, so parts of two find subtrees too
    SumDecompositions table(3, 8);
    SubtreeMap result;
    extract_subtrees(tree(parents), 4, result, table);
    EXPECT_EQ(table.cached_lists(), 0u);
    EXPECT_EQ(sorted(entries(result)), brute_force(parents, 4));
    // C(60, 3) choices of three children, and the path 1-2-62 with one of the 59 other children
    EXPECT_EQ(result.size(), 34220u + 59u);
}

TEST(SubtreeMap, IteratesLikeAMultimapAcrossInsertsExtractionsAndClears) {
    // Entries of equal heads keep the order they were given in: {9} stays before {8}, though it
    // would sort after it.
    SubtreeMap result{{4, {4, 5}}, {2, {9}}, {4, {1, 4}}, {2, {8}}};
    EXPECT_EQ(entries(result), (Entries{{2, {9}}, {2, {8}}, {4, {4, 5}}, {4, {1, 4}}}));

    // new heads 2 and 3 go after the old entry of head 2 and before head 4
    SumDecompositions table(2, 6);
    extract_subtrees(tree({2, 0, 2, 5, 3, 3}), 3, result, table);
    EXPECT_EQ(entries(result), (Entries{{2, {9}},
                                        {2, {8}},
                                        {2, {1, 2, 3}},
                                        {2, {2, 3, 5}},
                                        {2, {2, 3, 6}},
                                        {3, {3, 4, 5}},
                                        {3, {3, 5, 6}},
                                        {4, {4, 5}},
                                        {4, {1, 4}}}));

    // reused storage must not leak old orders into new entries, also past a huge sentence
    std::vector<std::size_t> star(400, 1);
    star[0] = 0;
    // The second round starts from storage that has held both a large and a small result. 399
    // leaves at n = 3 give 399 * 398 / 2 = 79401 entries, and only two may remain visible after
    // the next clear and extraction.
    for (int round = 0; round < 2; ++round) {
        result.clear();
        EXPECT_TRUE(result.empty());
        extract_subtrees(tree(star), 3, result, table);
        EXPECT_EQ(result.size(), 399u * 398u / 2u);
        result.clear();
        extract_subtrees(tree({0, 1, 1}), 2, result, table);
        EXPECT_EQ(entries(result), (Entries{{1, {1, 2}}, {1, {1, 3}}}));
    }
}

TEST(JoinSubtrees, CombinesInOrderFirstListSlowest) {
    struct Case {
        std::vector<SubtreeList> lists;
        SubtreeList expected;
    };
    // No lists at all give no subtree, not one empty subtree, and one empty list among others
    // empties the whole product. A joined subtree is the parts appended in list order, so the last
    // list varies fastest.
    const Case cases[] = {
        {{}, {}},
        {{{{1}, {2}}, {}}, {}},
        {{{{1, 2}}}, {{1, 2}}},
        {{{{10}, {11}}, {{20}, {21}}}, {{10, 20}, {10, 21}, {11, 20}, {11, 21}}},
        {{{{1}, {2}}, {{3, 4}}, {{5}, {6}}}, {{1, 3, 4, 5}, {1, 3, 4, 6}, {2, 3, 4, 5}, {2, 3, 4, 6}}},
    };
    for (const Case& c : cases) {
        SubtreeList joined;
        _join_subtrees(c.lists, joined);
        EXPECT_EQ(joined, c.expected);
    }
    // Only the length of the list counts: 3 * 4 = 12, even though the four subtrees in it are
    // empty.
    EXPECT_EQ(_product(3, SubtreeList(4)), 12u);
    EXPECT_EQ(_product(3, SubtreeList()), 0u);
}

}  // namespace
}  // namespace dgx
