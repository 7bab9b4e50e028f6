/*
 * Tests the lists of all ways to write a sum s as k ordered parts, zeros allowed, and the table
 * that keeps such lists. The free function _get_decompositions is first checked against worked
 * lists and against a counting formula. Its output then serves as the reference for what
 * SumDecompositions returns, both inside the size given at construction and beyond it. Pointers
 * returned by the table are compared as well, since a list has to stay in place once handed out.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <set>

#include "extract/sum_decompositions.h"
#include "util/number_format.h"

namespace dgx {
namespace {

// Starts from an empty list because _get_decompositions appends to the one it is given.
DecompositionList decompositions(std::size_t s, std::size_t k) {
    DecompositionList out;
    _get_decompositions(s, k, out);
    return out;
}

// Multiplying before dividing keeps each division exact, since the result after step i is itself a
// binomial coefficient: binomial(8, 6) runs through 3, 6, 10, 15, 21, 28. Needs k <= n, or the
// unsigned n - k wraps; k = 0 gives 1.
std::size_t binomial(std::size_t n, std::size_t k) {
    std::size_t result = 1;
    for (std::size_t i = 1; i <= k; ++i) result = result * (n - k + i) / i;
    return result;
}

TEST(Decompositions, WorkedListsInOrder) {
    struct Case {
        std::size_t s, k;
        DecompositionList expected;
    };
    // The last part changes slowest: for s = 2, k = 3 the entries ending in 0 come first, then
    // those ending in 1, then 0, 0, 2. A sum of 0 still has one entry, all zeros, while k = 0
    // gives no entry even for s = 0.
    const Case cases[] = {
        {1, 1, {{1}}},
        {1, 2, {{1, 0}, {0, 1}}},
        {1, 3, {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}},
        {2, 2, {{2, 0}, {1, 1}, {0, 2}}},
        {2, 3, {{2, 0, 0}, {1, 1, 0}, {0, 2, 0}, {1, 0, 1}, {0, 1, 1}, {0, 0, 2}}},
        {3, 2, {{3, 0}, {2, 1}, {1, 2}, {0, 3}}},
        {3,
         3,
         {{3, 0, 0},
          {2, 1, 0},
          {1, 2, 0},
          {0, 3, 0},
          {2, 0, 1},
          {1, 1, 1},
          {0, 2, 1},
          {1, 0, 2},
          {0, 1, 2},
          {0, 0, 3}}},
        {0, 3, {{0, 0, 0}}},
        {0, 1, {{0}}},
        {5, 1, {{5}}},
        {4, 0, {}},
        {0, 0, {}},
    };
    for (const Case& c : cases) EXPECT_EQ(decompositions(c.s, c.k), c.expected) << "s=" << c.s << " k=" << c.k;
}

TEST(Decompositions, AppendsAfterExistingEntriesAndReturnsOldSize) {
    DecompositionList out = {{9, 9}, {7}};
    // The returned old size is the index of the first new entry, here 2. With k = 0 below nothing
    // is appended, so it equals the unchanged size, 5.
    EXPECT_EQ(_get_decompositions(2, 2, out), 2u);
    EXPECT_EQ(out, (DecompositionList{{9, 9}, {7}, {2, 0}, {1, 1}, {0, 2}}));
    EXPECT_EQ(_get_decompositions(3, 0, out), 5u);
    EXPECT_EQ(out.size(), 5u);
}

TEST(Decompositions, CountSumsAndColexOrderHoldForEveryList) {
    for (std::size_t s = 0; s <= 6; ++s) {
        // Starts at 1 because k - 1 in the count below is unsigned.
        for (std::size_t k = 1; k <= 9; ++k) {
            const DecompositionList list = decompositions(s, k);
            // Choosing k - 1 separators among s + k - 1 places gives the count: 6 for s = 2, k =
            // 3. With the right length, sum and strict order of the entries, a matching count
            // proves the list complete.
            ASSERT_EQ(list.size(), binomial(s + k - 1, k - 1)) << "s=" << s << " k=" << k;
            for (std::size_t e = 0; e < list.size(); ++e) {
                ASSERT_EQ(list[e].size(), k);
                ASSERT_EQ(std::accumulate(list[e].begin(), list[e].end(), std::size_t{0}), s);
                if (e == 0) continue;
                // strictly ascending when read from the last part: order and distinctness at once
                ASSERT_TRUE(std::lexicographical_compare(list[e - 1].rbegin(), list[e - 1].rend(), list[e].rbegin(),
                                                         list[e].rend()))
                    << "s=" << s << " k=" << k << " entry " << e;
            }
        }
    }
}

TEST(SumDecompositions, TableForThreeHoldsSumsOneAndTwoUpToSixParts) {
    SumDecompositions table(2, 6);
    EXPECT_EQ(table.max_sum(), 2u);
    EXPECT_EQ(table.max_parts(), 6u);
    for (std::size_t s = 1; s <= 2; ++s)
        for (std::size_t k = 1; k <= 6; ++k) {
            const DecompositionList* list = table.get_decompositions_table(s, k);
            ASSERT_NE(list, nullptr);
            EXPECT_EQ(*list, decompositions(s, k)) << "s=" << s << " k=" << k;
            // Asking again must give the same list object, not an equal copy.
            EXPECT_EQ(table.get_decompositions_table(s, k), list);
        }
    // A zero argument gives nullptr whether the other one is zero, within the table or beyond it,
    // so it never leads to a list being built on demand. The free function differs here: it has an
    // entry for a sum of 0.
    for (std::size_t x : {0u, 1u, 3u, 7u}) {
        EXPECT_EQ(table.get_decompositions_table(0, x), nullptr);
        EXPECT_EQ(table.get_decompositions_table(x, 0), nullptr);
    }
}

TEST(SumDecompositions, RequestBeyondTableIsBuiltOnceAndKept) {
    SumDecompositions table(2, 6);
    const DecompositionList* list = table.get_decompositions_table(2, 7);
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->size(), 28u);
    EXPECT_EQ(list->front(), (Decomposition{2, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(list->back(), (Decomposition{0, 0, 0, 0, 0, 0, 2}));
    EXPECT_EQ(*list, decompositions(2, 7));
    EXPECT_EQ(table.get_decompositions_table(2, 7), list);
    // beyond the sum as well
    const DecompositionList* larger = table.get_decompositions_table(3, 2);
    ASSERT_NE(larger, nullptr);
    EXPECT_EQ(*larger, decompositions(3, 2));
    // Building the list for (3, 2) must not move the one built earlier, or a pointer still held by
    // a caller would dangle.
    EXPECT_EQ(table.get_decompositions_table(2, 7), list);
}

TEST(SumDecompositions, ArgumentsOfLargeNodesKeepTheirOwnLists) {
    // (2, 1) and (1, 1001) would share the number 2 * 1000 + 1 = 1 * 1000 + 1001
    SumDecompositions table(1, 2);
    // Both requests lie outside this table, (2, 1) by its sum and (1, 1001) by its parts, so both
    // lists are built on demand and must be kept apart.
    const DecompositionList* small = table.get_decompositions_table(2, 1);
    const DecompositionList* wide = table.get_decompositions_table(1, 1001);
    ASSERT_NE(small, nullptr);
    ASSERT_NE(wide, nullptr);
    EXPECT_NE(small, wide);
    EXPECT_EQ(*small, (DecompositionList{{2}}));
    ASSERT_EQ(wide->size(), 1001u);
    EXPECT_EQ(wide->front().size(), 1001u);
    EXPECT_EQ(wide->front()[0], 1u);
    EXPECT_EQ(wide->back()[1000], 1u);
    EXPECT_EQ(table.get_decompositions_table(2, 1), small);
    EXPECT_EQ(table.get_decompositions_table(1, 1001), wide);
}

TEST(SumDecompositions, TableForSevenHasTheKnownSize) {
    SumDecompositions table(6, 14);
    std::size_t lists = 0, entries = 0, numbers = 0;
    for (std::size_t s = 1; s <= 6; ++s)
        for (std::size_t k = 1; k <= 14; ++k) {
            const DecompositionList* list = table.get_decompositions_table(s, k);
            ASSERT_NE(list, nullptr);
            ++lists;
            entries += list->size();
            for (const Decomposition& d : *list) numbers += d.size();
        }
    // 84 is 6 sums times 14 part counts. The entries per sum, for 1 to 6, are 105, 560, 2380,
    // 8568, 27132 and 77520, together 116265; the last total counts each entry k times, once per
    // part.
    EXPECT_EQ(lists, 84u);
    EXPECT_EQ(entries, 116265u);
    EXPECT_EQ(numbers, 1424325u);
}

}  // namespace
}  // namespace dgx
