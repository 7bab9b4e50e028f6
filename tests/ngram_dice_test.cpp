// Dice, logDice and MI3 of n members against values worked out by hand from their definitions.
#include "rate/ngram_dice.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace dgx {
namespace {

TEST(NgramDice, DefinitionsForEverySize) {
    struct Case {
        const char* what;
        std::uint64_t frequency;
        std::vector<std::uint64_t> members;
        std::uint64_t total;
        double dice, log_dice, mi3;
    };
    const Case cases[] = {
        // 3 * 2 / 16; 14 + log2(3/8); log2(2^3 * 16^2 / (4 * 8 * 4)) = log2 16
        {"n=3", 2, {4, 8, 4}, 16, 0.375, 12.584962500721156, 4.0},
        // log2(5^3 * 1000^2 / (10 * 20 * 10)) = log2 62500
        {"n=3 sparse", 5, {10, 20, 10}, 1000, 0.375, 12.584962500721156, 15.931568569324174},
        // every member only ever in this N-gram: the largest Dice, and MI3 log2 1
        {"n=4 alone", 1, {1, 1, 1, 1}, 1, 1.0, 14.0, 0.0},
        // log2(3^3 * 81^6 / 3^7) = 20 log2 3
        {"n=7", 3, {3, 3, 3, 3, 3, 3, 3}, 81, 1.0, 14.0, 31.699250014423125},
    };
    for (const Case& c : cases) {
        const NgramDiceValues v = ngram_dice(c.frequency, c.members, c.total);
        EXPECT_DOUBLE_EQ(v.dice, c.dice) << c.what;
        EXPECT_DOUBLE_EQ(v.log_dice, c.log_dice) << c.what;
        EXPECT_DOUBLE_EQ(v.mi3, c.mi3) << c.what;
    }
}

TEST(NgramDice, ReadsEachMemberAloneFromTheTables) {
    // n = 3 by type: N, member 3 alone, member 2 alone, 2 and 3, member 1 alone, 1 and 3, 1 and 2, f;
    // the pairs' frequencies must not count
    const EvaluationTables tables(std::vector<std::uint64_t>{1000, 10, 20, 7, 30, 8, 9, 5});
    const NgramDiceValues v = ngram_dice(tables);
    // 3 * 5 / 60; 14 + log2(1/4); log2(5^3 * 1000^2 / (30 * 20 * 10))
    EXPECT_DOUBLE_EQ(v.dice, 0.25);
    EXPECT_DOUBLE_EQ(v.log_dice, 12.0);
    EXPECT_DOUBLE_EQ(v.mi3, 14.346606068603018);
}

}  // namespace
}  // namespace dgx
