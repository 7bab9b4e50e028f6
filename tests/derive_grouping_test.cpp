// How a type's grouping is cut for the threads: entries into ranges, pieces into rounds; checked
// against the rules stated here.
#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <vector>

#include "store/derive_grouping.h"

namespace dgx {
namespace {

using derivation::round_ends;
using derivation::split_evenly;

// Ranges cover [0, size) in order without a gap, and differ in size by at most one entry: more
// ranges than entries leave some empty, one range is the whole.
TEST(DeriveGrouping, RangesCoverTheEntriesEvenly) {
    struct Case {
        std::size_t size, parts;
    };
    const Case cases[] = {{0, 1}, {0, 4}, {1, 1}, {1, 32}, {3, 8}, {7, 7}, {100, 1}, {100, 32}, {4095, 64},
                          {4294967295u, 32}};
    for (const Case& c : cases) {
        const std::string where = std::to_string(c.size) + " in " + std::to_string(c.parts);
        const std::vector<std::size_t> bounds = split_evenly(c.size, c.parts);
        ASSERT_EQ(bounds.size(), c.parts + 1) << where;
        EXPECT_EQ(bounds.front(), 0u) << where;
        EXPECT_EQ(bounds.back(), c.size) << where;
        const std::size_t smallest = c.size / c.parts;
        for (std::size_t k = 0; k < c.parts; ++k) {
            ASSERT_LE(bounds[k], bounds[k + 1]) << where << " range " << k;
            const std::size_t length = bounds[k + 1] - bounds[k];
            EXPECT_TRUE(length == smallest || length == smallest + 1) << where << " range " << k;
        }
    }
}

// A round takes pieces while their bytes fit the budget, and at least one piece however large;
// the rounds take every piece once, in order.
TEST(DeriveGrouping, RoundsTakePiecesWithinTheBudget) {
    struct Case {
        std::vector<std::size_t> sizes;
        std::size_t stride, budget;
        std::vector<std::size_t> ends;
    };
    const Case cases[] = {
        {{}, 10, 100, {}},
        {{3, 4, 2}, 10, 100, {3}},               // all fit: one round
        {{3, 4, 2}, 10, 90, {3}},                // exactly the budget
        {{3, 4, 2}, 10, 89, {2, 3}},             // the last piece waits
        {{20, 1, 1}, 10, 100, {1, 3}},           // a piece above the budget goes alone
        {{5, 5, 5, 5}, 10, 1, {1, 2, 3, 4}},     // a budget below any piece: one piece a round
        {{0, 0, 7, 0, 0}, 10, 50, {2, 3, 5}},    // empty pieces join a round with room
    };
    for (const Case& c : cases) {
        std::string where;
        for (const std::size_t size : c.sizes) where += std::to_string(size) + " ";
        where += "budget " + std::to_string(c.budget);
        EXPECT_EQ(round_ends(c.sizes, c.stride, c.budget), c.ends) << where;
    }
}

}  // namespace
}  // namespace dgx
