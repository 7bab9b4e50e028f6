// The side index of long store buckets: lookups through it must find exactly what a scan of the
// bucket finds, at the same position, through insertions, doublings, splits and the sort.
#include <gtest/gtest.h>

#include <deque>
#include <vector>

#include "config.h"
#include "ngrams.h"
#include "ngram_test_util.h"

#if DGX_STORE_TUNING

using namespace dgx;

namespace {

// Bigrams (first lemma, second lemma): the hash puts all bigrams of one first lemma in one bucket.
struct LongBuckets : ::testing::Test {
    testutil::NGramModel model{2};
    NGramStore store{1024};
    std::deque<Word> words;

    const NGram* token(std::uint32_t first, std::uint32_t second) {
        words.clear();
        words.push_back(testutil::word(first, 1, 5));
        words.push_back(testutil::word(second, 2, 3));
        return NGramToken::get(testutil::members(words, {{0, 0}, {1, 1}}), 3);
    }
    NGram* insert(std::uint32_t first, std::uint32_t second, bool expect_new = true) {
        auto [g, inserted] = store.insert(token(first, second));
        EXPECT_EQ(inserted, expect_new) << first << ' ' << second;
        return g;
    }
    // Every stored record is found at the place where it sits, and the bucket lengths add up.
    void expect_consistent() {
        const NGramStore::Table& table = store.table(3);
        std::size_t total = 0;
        for (std::size_t b = 0; b < table._buckets.size(); ++b) {
            const auto& bucket = table._buckets[b];
            total += bucket.size();
            for (std::size_t i = 0; i < bucket.size(); ++i) {
                const NGram* g = NGramStore::Table::entry_item(bucket[i]);
                auto [position, found] = store._find(g);
                ASSERT_TRUE(found) << b << ':' << i;
                EXPECT_EQ(position.bucket, b);
                EXPECT_EQ(position.index, i);
            }
        }
        EXPECT_EQ(total, store.count(3));
    }
    std::size_t bucket_of(std::uint32_t first, std::uint32_t second) {
        return store._find(token(first, second)).first.bucket;
    }
};

TEST_F(LongBuckets, LookupsFindEveryRecordAndNothingElse) {
    std::vector<NGram*> stored;
    for (std::uint32_t second = 0; second < 1000; ++second) stored.push_back(insert(7, second));
    const std::size_t b = bucket_of(7, 0);
    const NGramStore::Table& table = store.table(3);
    ASSERT_EQ(table._buckets[b].size(), 1000u);
    EXPECT_TRUE(static_cast<bool>(table._indexes[b]));
    // Insertion order is kept.
    for (std::size_t i = 0; i < stored.size(); ++i) EXPECT_EQ(table.at({b, i}), stored[i]);
    for (std::uint32_t second = 0; second < 1000; ++second) EXPECT_EQ(insert(7, second, false), stored[second]);
    for (std::uint32_t second = 1000; second < 1100; ++second) {
        EXPECT_EQ(store.get(token(7, second)), nullptr);
        EXPECT_FALSE(store._find(token(7, second)).second);
        EXPECT_EQ(store._find(token(7, second)).first.index, 1000u);
    }
    // Same members but another tag: another N-gram in the same bucket.
    words[1].tag = 9;
    EXPECT_EQ(store.get(NGramToken::get(testutil::members(words, {{0, 0}, {1, 1}}), 3)), nullptr);
    expect_consistent();
}

TEST_F(LongBuckets, IndexesFollowDoublingsSplitsAndTheSort) {
    // Lemmas 3 and 3 + 256 share a bucket among 256 buckets and part at 512; lemma 5 never parts.
    for (std::uint32_t second = 0; second < 40; ++second) {
        insert(3, second);
        insert(3 + 256, second);
    }
    for (std::uint32_t second = 0; second < 200; ++second) insert(5, second);
    const NGramStore::Table& table = store.table(3);
    ASSERT_EQ(table._buckets.size(), 256u);
    EXPECT_EQ(table._buckets[bucket_of(3, 0)].size(), 80u);
    EXPECT_EQ(bucket_of(3, 0), bucket_of(3 + 256, 0));
    expect_consistent();

    // Many other first lemmas until the table doubles, and once more.
    std::uint32_t first = 1000;
    for (std::size_t limit : {4096u, 8192u}) {
        for (; store.count(3) <= limit; ++first)
            if (first % 512 != 3 && first % 512 != 5)
                for (std::uint32_t second = 0; second < 16 && store.count(3) <= limit; ++second) insert(first, second);
        expect_consistent();
    }
    ASSERT_EQ(table._buckets.size(), 1024u);
    EXPECT_NE(bucket_of(3, 0), bucket_of(3 + 256, 0));
    EXPECT_EQ(table._buckets[bucket_of(3, 0)].size(), 40u);
    EXPECT_EQ(table._buckets[bucket_of(5, 0)].size(), 200u);
    for (std::uint32_t second = 200; second < 300; ++second) insert(5, second);
    expect_consistent();

    // Counts that reverse the insertion order inside the long bucket.
    for (std::uint32_t second = 0; second < 300; ++second)
        for (std::uint32_t c = 0; c < second % 7; ++c) store.insert(token(5, second)).first->inc();
    store.sort(3);
    const auto& bucket = table._buckets[bucket_of(5, 0)];
    for (std::size_t i = 1; i < bucket.size(); ++i)
        EXPECT_GE(NGramStore::Table::entry_item(bucket[i - 1])->frequency(),
                  NGramStore::Table::entry_item(bucket[i])->frequency());
    expect_consistent();
    for (std::uint32_t second = 300; second < 400; ++second) insert(5, second);
    expect_consistent();
}

}  // namespace

#endif
