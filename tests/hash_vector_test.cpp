// The store's lookup table and its derived walk order: lookups must find exactly the stored
// records, and the walk must list them as buckets that are split on doubling, appended to on
// insertion and sorted in place would, through insertions, doublings, the sort and walks taken
// in between.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <deque>
#include <stdexcept>
#include <vector>

#include "cli/config.h"
#include "rate/ngrams_processor.h"
#include "store/ngram_store.h"
#include "support/ngram_test_util.h"

#if DGX_STORE_TUNING

using namespace dgx;

namespace {

using Buckets = std::vector<std::vector<const NGram*>>;

// Bigrams (first lemma, second lemma): the hash puts all bigrams of one first lemma in one bucket.
struct LongBuckets : ::testing::Test {
    testutil::NGramModel model{2};
    NGramStore store{model.layout, 1024, StoreTuning{}};
    std::deque<Word> words;
    // The buckets kept the plain way, next to the store.
    Buckets expected = Buckets(256);

    const NGram* token(std::uint32_t first, std::uint32_t second) {
        words.clear();
        words.push_back(testutil::word(first, 1, 5));
        words.push_back(testutil::word(second, 2, 3));
        return model.token(testutil::members(words, {{0, 0}, {1, 1}}), 3);
    }
    NGram* insert(std::uint32_t first, std::uint32_t second, bool expect_new = true) {
        auto [g, inserted] = store.insert(token(first, second));
        EXPECT_EQ(inserted, expect_new) << first << ' ' << second;
        if (inserted) {
            const std::size_t total = store.count(3);
            if (total > expected.size() * 16) split();
            expected[NGramHashCounter::count_hash(g) % expected.size()].push_back(g);
        }
        return g;
    }
    void split() {
        const std::size_t half = expected.size();
        expected.resize(2 * half);
        for (std::size_t k = 0; k < half; ++k) {
            std::vector<const NGram*> kept;
            for (const NGram* g : expected[k])
                (NGramHashCounter::count_hash(g) % (2 * half) == k ? kept : expected[k + half]).push_back(g);
            expected[k] = kept;
        }
    }
    static Buckets as_buckets(const std::vector<NGramStore::Table::Bucket>& buckets) {
        Buckets result;
        for (const auto& bucket : buckets) result.emplace_back(bucket.begin(), bucket.end());
        return result;
    }
    // The walk matches the plain buckets, and every record is found at the place where it sits.
    void expect_consistent() {
        const NGramStore::Table& table = store.table(3);
        ASSERT_EQ(table.bucket_count(), expected.size());
        ASSERT_EQ(as_buckets(table.buckets()), expected);
        std::vector<const NGram*> walk;
        for (auto it = table.begin(); it != table.end(); ++it) {
            walk.push_back(*it);
            const auto [position, found] = store._find(*it);
            ASSERT_TRUE(found);
            EXPECT_EQ(it.position(), position);
            EXPECT_EQ(table.at(position), *it);
            EXPECT_EQ(expected[position.bucket].at(position.index), *it);
        }
        std::vector<const NGram*> flat;
        for (const auto& bucket : expected) flat.insert(flat.end(), bucket.begin(), bucket.end());
        EXPECT_EQ(walk, flat);
        EXPECT_EQ(table.end().position(), (NGramStore::Position{table.bucket_count(), 0}));
        // the numbers the walk hands out name the walk's records in the directory, rank by rank
        std::vector<const NGram*> numbered;
        table.for_each_number([&](std::size_t rank, std::uint32_t number) {
            EXPECT_EQ(rank, numbered.size());
            numbered.push_back(static_cast<const NGram*>(table.directory()->record(number)));
        });
        EXPECT_EQ(numbered, walk);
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
    // The lookup table grew several times on the way.
    EXPECT_GE(table.slot_count() * 3, 1000u * 4);
    // Insertion order is kept.
    for (std::size_t i = 0; i < stored.size(); ++i) EXPECT_EQ(table.at({b, i}), stored[i]);
    for (std::uint32_t second = 0; second < 1000; ++second) EXPECT_EQ(insert(7, second, false), stored[second]);
    for (std::uint32_t second = 1000; second < 1100; ++second) {
        EXPECT_EQ(store.get(token(7, second)), nullptr);
        EXPECT_FALSE(store._find(token(7, second)).second);
        EXPECT_EQ(store._find(token(7, second)).first, (NGramStore::Position{b, 1000}));
    }
    // Same members but another tag: another N-gram in the same bucket.
    words[1].tag = 9;
    EXPECT_EQ(store.get(model.token(testutil::members(words, {{0, 0}, {1, 1}}), 3)), nullptr);
    // An absent N-gram of an empty bucket sits at the front of it.
    const auto [position, found] = store._find(token(8, 0));
    EXPECT_FALSE(found);
    EXPECT_EQ(position.index, 0u);
    expect_consistent();
}

TEST_F(LongBuckets, ReleasedLookupKeepsTheWalkAndRefusesLookups) {
    for (std::uint32_t first = 0; first < 600; ++first) insert(first, first % 7);
    const NGramStore::Table& table = store.table(3);
    const std::vector<const NGram*> before(table.begin(), table.end());
    store._tables[3].release_lookup();
    EXPECT_EQ(std::vector<const NGram*>(table.begin(), table.end()), before);
    EXPECT_EQ(table.size(), 600u);
    // a lookup would answer "absent" and an insert would start a second table: both refused
    EXPECT_THROW(store.get(token(1, 1)), std::logic_error);
    EXPECT_THROW(store.insert(token(1000, 1)), std::logic_error);
}

TEST_F(LongBuckets, WalkFollowsDoublingsSplitsAndTheSort) {
    // Lemmas 3 and 3 + 256 share a bucket among 256 buckets and part at 512; lemma 5 never parts.
    for (std::uint32_t second = 0; second < 40; ++second) {
        insert(3, second);
        insert(3 + 256, second);
    }
    for (std::uint32_t second = 0; second < 200; ++second) insert(5, second);
    const NGramStore::Table& table = store.table(3);
    ASSERT_EQ(table.bucket_count(), 256u);
    EXPECT_EQ(table.buckets()[bucket_of(3, 0)].size(), 80u);
    EXPECT_EQ(bucket_of(3, 0), bucket_of(3 + 256, 0));
    expect_consistent();

    // Many other first lemmas until the table doubles, and once more; walks taken in between.
    std::uint32_t first = 1000;
    for (std::size_t limit : {4096u, 8192u}) {
        for (; store.count(3) <= limit; ++first)
            if (first % 512 != 3 && first % 512 != 5)
                for (std::uint32_t second = 0; second < 16 && store.count(3) <= limit; ++second) insert(first, second);
        expect_consistent();
    }
    ASSERT_EQ(table.bucket_count(), 1024u);
    EXPECT_NE(bucket_of(3, 0), bucket_of(3 + 256, 0));
    EXPECT_EQ(table.buckets()[bucket_of(3, 0)].size(), 40u);
    EXPECT_EQ(table.buckets()[bucket_of(5, 0)].size(), 200u);
    for (std::uint32_t second = 200; second < 300; ++second) insert(5, second);
    expect_consistent();

    // Counts that reverse the insertion order inside the long bucket.
    for (std::uint32_t second = 0; second < 300; ++second)
        for (std::uint32_t c = 0; c < second % 7; ++c) store.inc(*store.insert(token(5, second)).first);
    store.sort(3);
    for (auto& bucket : expected)
        std::stable_sort(bucket.begin(), bucket.end(),
                         [&](const NGram* a, const NGram* b) { return store.frequency(*a) > store.frequency(*b); });
    const auto bucket = table.buckets()[bucket_of(5, 0)];
    ASSERT_EQ(bucket.size(), 300u);
    for (std::size_t i = 1; i < bucket.size(); ++i)
        EXPECT_GE(store.frequency(*bucket[i - 1]), store.frequency(*bucket[i]));
    expect_consistent();

    // Records inserted after the sort follow the sorted ones, also across a doubling.
    for (std::uint32_t second = 300; second < 400; ++second) insert(5, second);
    expect_consistent();
    for (; store.count(3) <= 16384; ++first)
        if (first % 512 != 3 && first % 512 != 5)
            for (std::uint32_t second = 0; second < 16 && store.count(3) <= 16384; ++second) insert(first, second);
    ASSERT_EQ(table.bucket_count(), 2048u);
    expect_consistent();
    const auto longest = table.buckets()[bucket_of(5, 0)];
    ASSERT_EQ(longest.size(), 400u);
    EXPECT_EQ(longest[300], store.get(token(5, 300)));
    EXPECT_EQ(longest[399], store.get(token(5, 399)));
}

TEST_F(LongBuckets, AdoptedRecordsWalkAsInsertedOnes) {
    // long buckets and empty ones, over a doubling
    for (std::uint32_t first = 0; first < 600; ++first)
        for (std::uint32_t second = 0; second < (first % 5 == 0 ? 40u : 3u); ++second) insert(first, second);
    const NGramStore::Table& inserted = store.table(3);
    const std::vector<const NGram*> walk(inserted.begin(), inserted.end());
    RecordDirectory* directory = &store._directories[2];
    const std::uint32_t count = directory->size();
    ASSERT_EQ(count, walk.size());
    ASSERT_EQ(inserted.bucket_count(), 512u);
    NGramStore::Table adopted(256, 16, directory, NGramHasher(model.layout));
    const std::size_t buckets = adopted.bucket_count_for(count);
    // the walk a stable sort by bucket gives, taken as it is
    std::vector<std::uint32_t> numbers(count);
    for (std::uint32_t number = 0; number < count; ++number) numbers[number] = number;
    auto bucket = [&](std::uint32_t number) {
        return adopted.hasher(static_cast<const NGram*>(directory->record(number))) % buckets;
    };
    std::stable_sort(numbers.begin(), numbers.end(),
                     [&](std::uint32_t a, std::uint32_t b) { return bucket(a) < bucket(b); });
    std::unique_ptr<std::uint32_t[], NGramStore::Table::Free> given(
        static_cast<std::uint32_t*>(std::malloc(count * sizeof(std::uint32_t))));
    std::copy(numbers.begin(), numbers.end(), given.get());
    adopted.adopt_released(count, std::move(given));
    EXPECT_EQ(adopted.bucket_count(), inserted.bucket_count());
    EXPECT_EQ(std::vector<const NGram*>(adopted.begin(), adopted.end()), walk);
    EXPECT_EQ(adopted.size(), count);
    // no lookups: the records were counted elsewhere
    EXPECT_THROW(adopted.get(token(1, 1)), std::logic_error);
}

}  // namespace

#endif
