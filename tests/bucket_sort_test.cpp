// The stable counting sort in pieces: whatever the pieces, the groups and the threads, the
// numbers come out as a plain stable sort by key orders them.
#include "util/bucket_sort.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "util/work_pool.h"

namespace {

TEST(BucketSort, OrdersAsAStableSortByKey) {
    struct Case {
        std::string name;
        std::size_t count;
        std::size_t keys;
        std::size_t pieces;
        bool on_pool;  // else the jobs run one after the other, the last first
        bool skewed;   // most numbers on a few keys
    };
    const Case cases[] = {
        {"nothing", 0, 10, 4, false, false},
        {"one key", 1000, 1, 3, false, false},
        {"fewer numbers than pieces", 5, 100, 16, true, false},
        {"one piece", 3000, 700, 1, false, false},
        // keys past one group, their count not a power of two: the last group is narrower
        {"many keys in groups", 20000, 512 * 3 + 17, 7, true, false},
        {"more keys than numbers", 300, 100000, 3, false, false},
        {"long runs of one key", 20000, 5000, 5, true, true},
    };
    dgx::WorkPool pool(3);
    for (const Case& c : cases) {
        std::mt19937 random(static_cast<unsigned>(c.count + c.keys));
        std::vector<std::size_t> key(c.count);
        for (std::size_t& k : key) k = c.skewed && random() % 4 != 0 ? random() % 3 : random() % c.keys;
        constexpr std::uint32_t base = 1000;
        std::vector<std::uint32_t> expected(c.count);
        std::iota(expected.begin(), expected.end(), base);
        std::stable_sort(expected.begin(), expected.end(),
                         [&](std::uint32_t a, std::uint32_t b) { return key[a - base] < key[b - base]; });
        std::vector<std::uint32_t> sorted(c.count + 1, 7);
        auto run = [&](std::size_t jobs, auto&& job) {
            if (c.on_pool)
                pool.run_all(jobs, [&](std::size_t j, unsigned) { job(j); });
            else
                for (std::size_t j = jobs; j-- > 0;) job(j);
        };
        dgx::stable_bucket_sort(
            c.count, c.keys, [&](std::size_t i) { return key[i]; }, base, sorted.data(), c.pieces, run);
        EXPECT_EQ(std::vector<std::uint32_t>(sorted.begin(), sorted.end() - 1), expected) << c.name;
        EXPECT_EQ(sorted.back(), 7u) << c.name << ": written past the end";
    }
}

}  // namespace
