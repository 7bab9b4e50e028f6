/*
 * Checks N-gram counting from the hash of a single record up to the frequencies that a walk
 * reports. An occurrence is offered to a store once for each type, a bit mask of its members with
 * the first member in the highest bit; the store copies new records into its pools and tables,
 * while type 0 goes to a counter kept in the store object itself. NGramsProcessor then visits the
 * full-type records and looks up the frequency of each projection, which EvaluationTables turns
 * into contingency cells. The walk therefore relies on the sub-N-grams having been offered along
 * with the full N-gram, as count_occurrence does. Expected hashes, bucket numbers and block sizes
 * are written out as literals, so a change of record format or hash shows up here.
 */
#include "store/ngram_store.h"
#include "rate/ngrams_processor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <deque>
#include <map>
#include <vector>

#include "rate/evaluation.h"
#include "read/dependencies.h"
#include "support/ngram_test_util.h"

using namespace dgx;

namespace {

// Overwrites the whole 32-bit header, so the value must repeat the record's type. The low 24 bits
// are the counter and the top byte holds the type plus the overflow mark: 0x83000001 is an
// overflowed type 3 with counter 1. This brings a counter to its limit without 16 million
// increments.
void set_header(NGram* ngram, std::uint32_t header) { std::memcpy(static_cast<void*>(ngram), &header, 4); }

// Bucket contents, tuned tables and the sort exist in the 64-bit build's HashVector only; the
// 32-bit build's chained tables have their own tests.
#if DGX_STORE_TUNING
// The records of one bucket, front to back.
std::vector<const NGram*> bucket_records(const NGramStore::Table& table, std::size_t bucket) {
    // The pointers are copied out, so a result taken before a doubling or a sort can still be
    // compared with the bucket afterwards.
    const NGramStore::Table::Bucket records = table.buckets().at(bucket);
    return std::vector<const NGram*>(records.begin(), records.end());
}

// Asks the store rather than the record, because the overflowed part of a count lives in the
// store's map.
std::vector<std::uint64_t> bucket_frequencies(const NGramStore& store, const NGramStore::Table& table,
                                              std::size_t bucket) {
    std::vector<std::uint64_t> frequencies;
    for (const NGram* g : bucket_records(table, bucket)) frequencies.push_back(store.frequency(*g));
    return frequencies;
}
#endif

// Offers every type of an extracted N-gram to the store, as the extraction does.
void count_occurrence(NGramStore& store, const MemberList& list) {
    const NGramLayout& layout = store.layout();
    // One scratch buffer serves all types in turn. Reusing it is possible because insert hands
    // back the store's own copy, not the offered token.
    std::vector<char> space(layout.record_space());
    // The counter is wider than the type on purpose: with eight members the full type is 255, and
    // an 8-bit t could never exceed it to end the loop.
    for (unsigned t = 0; t <= layout.full_type; ++t) {
        auto [stored, inserted] = store.insert(new (space.data()) NGram(list, static_cast<std::uint8_t>(t), layout));
        // A new record already starts at frequency 1, so it is incremented from its second
        // occurrence on. Type 0 is reported as not inserted even the first time, hence the store
        // header, which starts at 0, ends up as the number of occurrences N.
        if (!inserted) store.inc(*stored);
    }
}

TEST(NGramHash, FoldsMembersAsTheTablesSay) {
    struct Case {
        const char* what;
        unsigned n;
        std::vector<Word> words;
        std::vector<unsigned char> parents;
        std::uint8_t type;
        std::uint64_t hash;
    };
    // A member on its own is folded differently from one in a pair: the lemma goes in at bit 0 but
    // the top byte at bit 32. For 0x600004D2 the seed's low half becomes 0xFEEDDEAF ^ 0x4D2 =
    // 0xFEEDDA7D and its high half 0xDEADBEEF ^ 0x60 = 0xDEADBE8F.
    const Case cases[] = {
        // Lemma 1234 (root) governs lemma 7: values 0x600004D2 and 0x01000007, the second at bit 32.
        {"bigram", 2, {testutil::word(1234, 17, 5), testutil::word(7, 3, 0)}, {0, 1}, 3, 0xDFADBEE89EEDDA7Dull},
        {"second member alone",
         2,
         {testutil::word(1234, 17, 5), testutil::word(7, 3, 0)},
         {0, 1},
         1,
         0xDEADBEEEFEEDDEA8ull},
        {"first member alone",
         2,
         {testutil::word(1234, 17, 5), testutil::word(7, 3, 0)},
         {0, 1},
         2,
         0xDEADBE8FFEEDDA7Dull},
        {"no member: the seed",
         2,
         {testutil::word(1234, 17, 5), testutil::word(7, 3, 0)},
         {0, 1},
         0,
         0xDEADBEEFFEEDDEAFull},
        // Three members at bits 0, 22 and 44; the last loses its two top bits past bit 63.
        {"trigram",
         3,
         {testutil::word(0, 0, 9), testutil::word(0, 0, 0), testutil::word(0x1234, 0, 60)},
         {0, 1, 2},
         7,
         0x3F8EFEAFFECDDEAFull},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        testutil::NGramModel model(c.n);
        // Copied into a deque because a MemberList entry is built from a deque iterator; the deque
        // has to outlive the list.
        std::deque<Word> words(c.words.begin(), c.words.end());
        MemberList list;
        for (std::size_t k = 0; k < words.size(); ++k) list.emplace_back(c.parents[k], words.cbegin() + long(k));
        EXPECT_EQ(NGramHashCounter::count_hash(model.token(list, c.type)), c.hash);
    }
}

// The dependents differ in tag alone (3 against 4). Equal hashes put such N-grams in the same
// bucket, so something finer than the hash has to tell them apart there.
TEST(NGramHash, TagsDoNotTakePartButTheFingerprintSeesThem) {
    testutil::NGramModel model(2);
    std::deque<Word> words{testutil::word(1234, 17, 5), testutil::word(7, 3, 0), testutil::word(7, 4, 0)};
    testutil::Records records{model.layout};
    // Each pair is a parent and an index into words. Parents are 1-based positions within the
    // N-gram and 0 marks the root, so {1, 1} is words[1] governed by the first member.
    const NGram* a = records.build(testutil::members(words, {{0, 0}, {1, 1}}), 3);
    const NGram* b = records.build(testutil::members(words, {{0, 0}, {1, 2}}), 3);
    EXPECT_EQ(NGramHashCounter::count_hash(a), NGramHashCounter::count_hash(b));
    EXPECT_NE(NGramHasher::fingerprint(a), NGramHasher::fingerprint(b));
}

// Zero members pass as well; 9 and 10 are refused.
TEST(NGramHash, TablesCoverUpToEightMembers) {
    for (unsigned n = 0; n <= 10; ++n) EXPECT_EQ(NGramHashCounter::check(static_cast<unsigned char>(n)), n <= 8) << n;
}

// Declaration order matters: store is constructed from model.layout, and list refers into words,
// so each must follow what it uses.
struct Store : ::testing::Test {
    testutil::NGramModel model{2};
    NGramStore store{model.layout, 16384, StoreTuning{}};
    std::deque<Word> words{testutil::word(1234, 17, 5), testutil::word(7, 3, 0)};
    MemberList list = testutil::members(words, {{0, 0}, {1, 1}});
};

#if DGX_STORE_TUNING
// There is one table per type, 2^2 = 4 for bigrams, and one pool per member count, 0 to 2.
TEST_F(Store, InitBuildsTablesAndPoolsOnce) {
    ASSERT_EQ(store._tables.size(), 4u);
    EXPECT_EQ(store._tables[0].bucket_count(), 1u);
    EXPECT_EQ(store._tables[0]._bucket_size, 1u);
    for (unsigned t = 1; t < 4; ++t) {
        EXPECT_EQ(store._tables[t].bucket_count(), 256u);
        EXPECT_EQ(store._tables[t]._bucket_size, 16u);
        EXPECT_EQ(store.count(static_cast<unsigned char>(t)), 0u);
    }
    ASSERT_EQ(store._pools.size(), 3u);
    // A record takes 4 header bytes and 6 per member, giving 10 and 16 bytes, and a block holds as
    // many records as init was asked for. Pool 0 stays at zero because the type 0 record is part
    // of the store.
    EXPECT_EQ(store._pools[0].block_size(), 0u);
    EXPECT_EQ(store._pools[1].block_size(), 10u * 16384);
    EXPECT_EQ(store._pools[2].block_size(), 16u * 16384);
    EXPECT_EQ(store.header()->type(), 0);
    EXPECT_EQ(store.frequency(*store.header()), 0u);
    EXPECT_EQ(store.layout().n, 2u);

    // This tuning would give buckets of 4, so the size still being 16 after the second init shows
    // that a prepared store ignores it.
    const StoreTuning four{2, 2, false};
    store.init(model.layout, 16384, four);
    EXPECT_EQ(store._tables.size(), 4u);
    EXPECT_EQ(store._tables[1]._bucket_size, 16u);

    NGramStore later;
    EXPECT_TRUE(later._tables.empty());
    // A capacity of 0 leaves the store unprepared, and that does not count as the one effective
    // init: the call with 8 still builds everything.
    later.init(model.layout, 0, four);
    EXPECT_TRUE(later._tables.empty());
    later.init(model.layout, 8, four);
    EXPECT_EQ(later._tables[3]._bucket_size, 4u);
    EXPECT_EQ(later._pools[2].block_size(), 16u * 8);
}

// The bucket is the hash modulo the bucket count. The bigram hashes to 0xDFADBEE89EEDDA7D, and
// with 256 buckets the last byte decides: 0x7D = 125.
TEST_F(Store, WorkedBigramLandsInBucket125) {
    auto [stored, inserted] = store.insert(model.token(list, 3));
    ASSERT_TRUE(inserted);
    auto [position, found] = store._find(stored);
    EXPECT_TRUE(found);
    EXPECT_EQ(position.bucket, 125u);
    EXPECT_EQ(position.index, 0u);
    EXPECT_EQ(bucket_records(store.table(3), 125), std::vector<const NGram*>{stored});
    EXPECT_EQ(store.count(3), 1u);
}
#endif

TEST_F(Store, TypeZeroIsTheStoreHeader) {
    const NGram* token = model.token(list, 0);
    auto [stored, inserted] = store.insert(token);
    EXPECT_FALSE(inserted);
    EXPECT_EQ(stored, store.header());
    // The header sits at the very start of the store object, so its address, which is also its key
    // in the overflow map, is the address of the store.
    EXPECT_EQ(static_cast<const void*>(stored), static_cast<const void*>(&store));
    EXPECT_EQ(store.get(token), store.header());
    store.inc(*stored);
    store.inc(*stored);
    EXPECT_EQ(store.frequency(*store.header()), 2u);
    EXPECT_EQ(store.count(0), 0u);

    // Type 0 with a full 24-bit counter. The next increment sets the mark, moves 0xFFFFFF into the
    // map and leaves 1 in the counter, which add up to 0x1000000.
    set_header(store.header(), 0x00FFFFFF);
    store.inc(*store.insert(token).first);
    EXPECT_TRUE(store.header()->overflowed());
    EXPECT_EQ(store.overflows().at(store.header()), 0xFFFFFFu);
    EXPECT_EQ(store.frequency(*store.header()), 0x1000000u);
}

TEST_F(Store, EqualNGramIsFoundAndLeftUncounted) {
    auto [first, inserted] = store.insert(model.token(list, 3));
    ASSERT_TRUE(inserted);
    EXPECT_EQ(store.frequency(*first), 1u);

    testutil::Records records{model.layout};
    NGram* again = records.build(list, 3);
    // Raises the offered record's own counter from 1 to 5, so that the checks below can tell
    // whether insert merges counters. It does not: the stored record stays at 1, and counting is
    // left to the caller.
    for (int i = 0; i < 4; ++i) store.inc(*again);
    auto [second, inserted_again] = store.insert(again);
    EXPECT_FALSE(inserted_again);
    EXPECT_EQ(second, first);
    EXPECT_EQ(store.frequency(*first), 1u);
    EXPECT_EQ(store.count(3), 1u);
    EXPECT_EQ(store.get(again), first);

    // A new copy keeps the counter it was offered with and is independent of the token.
    auto [sub, sub_inserted] = store.insert(model.token(again, 2));
    EXPECT_TRUE(sub_inserted);
    EXPECT_EQ(store.frequency(*sub), 5u);
    // Builds another token after the insertion; the stored copy must be unaffected by it.
    model.token(list, 1);
    EXPECT_EQ(sub->type(), 2);
    // Little-endian bytes: counter 5 in three bytes, type 2, then lemma 0x0004D2 = 1234 and tag
    // 0x11 = 17.
    EXPECT_EQ(testutil::member_hex(sub), "05 00 00 02 D2 04 00 11 00 60");
}

// Inserting the full bigram does not add its projections, so type 1 of the same list is absent,
// just like a bigram with another lemma.
TEST_F(Store, GetAnswersNullForAbsentNGrams) {
    store.insert(model.token(list, 3));
    std::deque<Word> others{testutil::word(1234, 17, 5), testutil::word(8, 3, 0)};
    EXPECT_EQ(store.get(model.token(testutil::members(others, {{0, 0}, {1, 1}}), 3)), nullptr);
    EXPECT_EQ(store.get(model.token(list, 1)), nullptr);
    EXPECT_NE(store.get(model.token(list, 3)), nullptr);
}

#if DGX_STORE_TUNING
// Tags are left out of the hash, so all five land in bucket 125 like the worked bigram. Each must
// still be inserted as new and be found again as its own record.
TEST_F(Store, NGramsDifferingOnlyInTagsShareABucketAndStayApart) {
    std::deque<Word> tagged;
    for (std::uint8_t tag = 0; tag < 5; ++tag) tagged.push_back(testutil::word(7, tag, 0));
    tagged.push_back(testutil::word(1234, 17, 5));
    std::vector<NGram*> stored;
    for (std::size_t k = 0; k < 5; ++k) {
        auto [g, inserted] = store.insert(model.token(testutil::members(tagged, {{0, 5}, {1, k}}), 3));
        EXPECT_TRUE(inserted);
        stored.push_back(g);
    }
    EXPECT_EQ(store.count(3), 5u);
    EXPECT_EQ(bucket_records(store.table(3), 125), std::vector<const NGram*>(stored.begin(), stored.end()));
    for (std::size_t k = 0; k < 5; ++k)
        EXPECT_EQ(store.get(model.token(testutil::members(tagged, {{0, 5}, {1, k}}), 3)), stored[k]);
}

TEST_F(Store, TheInsertionPastTheAverageFillDoublesTheTableKeepingOrder) {
    // Distinct bigrams (lemma i governs lemma i + 1).
    std::deque<Word> chain;
    // Scatters the lemmas over the range below 100003. The multiplication wraps modulo 2^32, which
    // is defined for unsigned values; for i = 1 it gives 2654435761 % 100003 = 56132. Distinct
    // bigrams are not taken for granted: the insertions below assert it.
    for (std::uint32_t i = 0; i < 4200; ++i) chain.push_back(testutil::word(i * 2654435761u % 100003, 0, 0));
    auto bigram = [&](std::size_t i) { return model.token(testutil::members(chain, {{0, i}, {1, i + 1}}), 3); };
    std::vector<const NGram*> all;
    // 4096 records are 256 buckets times an average fill of 16, the most the table takes before it
    // grows.
    for (std::size_t i = 0; i < 4096; ++i) {
        auto [g, inserted] = store.insert(bigram(i));
        ASSERT_TRUE(inserted);
        all.push_back(g);
    }
    const NGramStore::Table& table = store.table(3);
    ASSERT_EQ(table.bucket_count(), 256u);
    ASSERT_EQ(store.count(3), 4096u);
    std::vector<std::vector<const NGram*>> before;
    for (std::size_t k = 0; k < 256; ++k) before.push_back(bucket_records(table, k));

    auto [newest, inserted] = store.insert(bigram(4096));
    ASSERT_TRUE(inserted);
    ASSERT_EQ(table.bucket_count(), 512u);
    EXPECT_EQ(store.count(3), 4097u);

    std::size_t moved = 0;
    for (std::size_t k = 0; k < 256; ++k) {
        std::vector<const NGram*> lower, upper;
        // After doubling, a record from bucket k can only belong in k or k + 256. Hash 0x...DA7D,
        // for example, stays in 125 modulo 512 but would go to 637 modulo 1024. Walking the old
        // bucket front to back yields the expected order in both halves.
        for (const NGram* g : before[k]) (NGramHashCounter::count_hash(g) % 512 == k ? lower : upper).push_back(g);
        const std::uint64_t home = NGramHashCounter::count_hash(newest) % 512;
        // The newest record comes last in its bucket, behind those that were redistributed.
        if (home == k) lower.push_back(newest);
        if (home == k + 256) upper.push_back(newest);
        moved += upper.size();
        EXPECT_EQ(bucket_records(table, k), lower) << k;
        EXPECT_EQ(bucket_records(table, k + 256), upper) << k;
    }
    // Guards against a vacuous pass: enough records must really have changed bucket.
    EXPECT_GT(moved, 1000u);
    // Growth rearranges pointers and not records, so addresses handed out earlier stay valid.
    for (const NGram* g : all) EXPECT_EQ(store.get(g), g);
}

TEST(StoreGrowth, BucketSizeComesFromTheTuning) {
    testutil::NGramModel model(2);
    // one record per bucket on average
    NGramStore store(model.layout, 1024, StoreTuning{0, 0, false});
    std::deque<Word> chain;
    for (std::uint32_t i = 0; i < 600; ++i) chain.push_back(testutil::word(i, 0, 0));
    std::vector<const NGram*> stored;
    for (std::size_t i = 0; i < 513; ++i) {
        stored.push_back(store.insert(model.token(testutil::members(chain, {{0, i}, {1, i + 1}}), 3)).first);
        // The 257th and the 513th insertion double the table.
        EXPECT_EQ(store.table(3).bucket_count(), i < 256 ? 256u : i < 512 ? 512u : 1024u) << i;
    }
    // The walk lists every bucket's records in insertion order, buckets in index order.
    std::vector<const NGram*> walk(store.table(3).begin(), store.table(3).end());
    // The vector is in insertion order, and the stable sort keeps that order among records of one
    // bucket. A plain sort could swap them and fail the comparison.
    std::stable_sort(stored.begin(), stored.end(), [](const NGram* a, const NGram* b) {
        return NGramHashCounter::count_hash(a) % 1024 < NGramHashCounter::count_hash(b) % 1024;
    });
    EXPECT_EQ(walk, stored);
}

TEST_F(Store, SortOrdersBucketsOfTheChosenTypesByTotalFrequency) {
    // Five bigrams that differ only in the dependent's tag share one bucket per type.
    std::deque<Word> tagged;
    for (std::uint8_t tag = 0; tag < 5; ++tag) tagged.push_back(testutil::word(7, tag, 0));
    tagged.push_back(testutil::word(1234, 17, 5));
    // Occurrences of each bigram, in insertion order. The two equal 3s test stability.
    const unsigned counts[] = {1, 3, 2, 3, 5};
    for (std::size_t k = 0; k < 5; ++k) {
        // The dependent comes first in the sentence, so type 2 is the dependent alone.
        MemberList members = testutil::members(tagged, {{2, k}, {0, 5}});
        for (unsigned c = 0; c < counts[k]; ++c) count_occurrence(store, members);
    }
    // Each of these tables has a single occupied bucket, so the first record of the walk gives its
    // number.
    const std::size_t full_bucket = store.table(3).begin().position().bucket;
    const std::size_t sub_bucket = store.table(2).begin().position().bucket;
    ASSERT_EQ(store.count(3), 5u);
    ASSERT_EQ(store.count(2), 5u);
    // Type 1 is the governor alone, the same word in all five bigrams, hence one record.
    ASSERT_EQ(store.count(1), 1u);
    const std::vector<std::uint64_t> inserted{1, 3, 2, 3, 5};
    const std::vector<std::uint64_t> sorted{5, 3, 3, 2, 1};
    ASSERT_EQ(bucket_frequencies(store, store.table(3), full_bucket), inserted);
    ASSERT_EQ(bucket_frequencies(store, store.table(2), sub_bucket), inserted);
    const std::vector<const NGram*> full_before = bucket_records(store.table(3), full_bucket);

    // Sorting type 2 must leave the type 3 bucket in insertion order.
    store.sort(2);
    EXPECT_EQ(bucket_frequencies(store, store.table(2), sub_bucket), sorted);
    EXPECT_EQ(bucket_frequencies(store, store.table(3), full_bucket), inserted);

    // An overflowed record counts with its map part.
    NGram* big = store.table(3).at({full_bucket, 0});
    set_header(big, 0x83000001);
    store.overflows()[big] = 0xFFFFFF;
    store.sort(0);
    EXPECT_EQ(bucket_frequencies(store, store.table(3), full_bucket),
              (std::vector<std::uint64_t>{0x1000000, 5, 3, 3, 2}));
    // Equal frequencies keep their insertion order.
    const std::vector<const NGram*> full_after = bucket_records(store.table(3), full_bucket);
    EXPECT_EQ(full_after[2], full_before[1]);
    EXPECT_EQ(full_after[3], full_before[3]);
    // Lookup must not depend on the order within a bucket, so it still finds each record after
    // sorting.
    for (const NGram* g : full_before) EXPECT_EQ(store.get(g), g);
}
#endif

TEST(RecordDirectory, NumbersRecordsInAllocationOrderAcrossBlocks) {
    // Records of 10 bytes from two blocks, the later block lower in memory, and a jump inside the first.
    char low[40], high[80];
    RecordDirectory directory(10);
    // Adjacent records added one after another form runs: numbers 0-2, 3-4, 5-6 and 7. The last,
    // low + 20, follows low + 10 in memory but was added later, so extending the run from low
    // would wrongly number it 5 instead of 7.
    const std::vector<char*> records{high, high + 10, high + 20, low, low + 10, high + 50, high + 60, low + 20};
    for (std::size_t i = 0; i < records.size(); ++i) EXPECT_EQ(directory.add(records[i]), i);
    EXPECT_EQ(directory.size(), records.size());
    for (std::size_t i = 0; i < records.size(); ++i) {
        EXPECT_EQ(directory.record(static_cast<std::uint32_t>(i)), records[i]) << i;
        EXPECT_EQ(directory.number(records[i]), i) << i;
    }
    // the sequential visit gives the same numbering, run after run
    std::vector<void*> visited;
    directory.for_each([&](std::uint32_t number, void* record) {
        EXPECT_EQ(number, visited.size());
        visited.push_back(record);
    });
    EXPECT_EQ(visited, std::vector<void*>(records.begin(), records.end()));
    // a range of numbers visits those records alone, in order, whichever runs its ends fall in
    for (std::uint32_t first = 0; first <= records.size() + 1; ++first)
        for (std::uint32_t last = 0; last <= records.size() + 1; ++last) {
            // Both bounds go past the last record, and first may equal or exceed last, so empty
            // and clipped ranges are covered. The range 3 to 6 crosses runs: low, low + 10, high +
            // 50.
            std::vector<std::uint32_t> numbers;
            std::vector<void*> seen;
            directory.for_each(first, last, [&](std::uint32_t number, void* record) {
                numbers.push_back(number);
                seen.push_back(record);
            });
            std::vector<std::uint32_t> wanted_numbers;
            std::vector<void*> wanted;
            for (std::uint32_t i = first; i < last && i < records.size(); ++i) {
                wanted_numbers.push_back(i);
                wanted.push_back(records[i]);
            }
            EXPECT_EQ(numbers, wanted_numbers) << first << " to " << last;
            EXPECT_EQ(seen, wanted) << first << " to " << last;
        }
}

TEST(StoreContexts, StoredRecordsCarryTheirOwnLists) {
    testutil::NGramModel model(2, true);
    NGramStore store(model.layout, 64, StoreTuning{});
    std::deque<Word> words{testutil::word(1, 1, 5), testutil::word(2, 2, 0), testutil::word(3, 3, 0)};
    MemberList list = testutil::members(words, {{0, 0}, {1, 1}});
    NGram* g = store.insert(model.token(list, 3)).first;
    // With contexts on, each record also carries a list pointer, which enlarges the pool's block.
    EXPECT_EQ(store._pools[2].block_size(), (16u + sizeof(ContextList*)) * 64);
    store.add_to_context(*g, PartOfContext(words[2], false));
    // Offering the same bigram again must return the stored record with its list intact, and a
    // fresh token must not share that list.
    NGram* again = store.insert(model.token(list, 3)).first;
    EXPECT_EQ(again, g);
    EXPECT_EQ(store.context(*g).size(), 1u);
    EXPECT_TRUE(model.token(list, 3)->context(model.layout).empty());
}

// Bigram occurrences (first lemma, second lemma), the first governing the second.
struct Walk : ::testing::Test {
    testutil::NGramModel model{2};
    NGramStore store{model.layout, 1024, StoreTuning{}};
    std::deque<Word> words;

    // The list is built after both words are appended, since push_back invalidates deque
    // iterators. Indices from the end pick the new pair.
    void count(std::uint32_t a, std::uint32_t b, unsigned times) {
        words.push_back(testutil::word(a, 0, 5));
        words.push_back(testutil::word(b, 0, 0));
        MemberList list = testutil::members(words, {{0, words.size() - 2}, {1, words.size() - 1}});
        for (unsigned i = 0; i < times; ++i) count_occurrence(store, list);
    }
};

TEST_F(Walk, EmptyStoreEndsAtOnce) {
    NGramsProcessor walk(store);
    EXPECT_FALSE(walk.next());
    // A default-constructed store has no tables at all, and the walk must end there too.
    NGramStore unprepared;
    NGramsProcessor none(unprepared);
    EXPECT_FALSE(none.next());
}

TEST_F(Walk, GathersSubNGramFrequenciesInTableOrder) {
    count(1, 2, 3);
    count(1, 3, 1);
    count(4, 2, 2);
    // Expected f by (first, second): f[0] = N, f[1] = second alone, f[2] = first alone, f[3] = bigram.
    std::map<std::pair<std::uint32_t, std::uint32_t>, std::vector<std::uint64_t>> expected{
        {{1, 2}, {6, 5, 4, 3}}, {{1, 3}, {6, 1, 4, 1}}, {{4, 2}, {6, 5, 2, 2}}};

    std::vector<const NGram*> order;
    for (NGram* g : store.table(3)) order.push_back(g);
    NGramsProcessor walk(store);
    std::vector<const NGram*> visited;
    while (walk.next()) {
        const NGram* g = walk.current();
        visited.push_back(g);
        auto key = std::make_pair(g->member(0).lemma(), g->member(1).lemma());
        EXPECT_EQ(walk.frequencies(), expected.at(key)) << key.first << ' ' << key.second;
    }
    EXPECT_EQ(visited, order);
    EXPECT_EQ(visited.size(), 3u);
    EXPECT_FALSE(walk.next());
}

TEST_F(Walk, NGramSeenInEveryOccurrence) {
    count(1, 2, 4);
    NGramsProcessor walk(store);
    ASSERT_TRUE(walk.next());
    EXPECT_EQ(walk.frequencies(), (std::vector<std::uint64_t>{4, 4, 4, 4}));
    EvaluationTables tables(walk.frequencies());
    // Cells come from inclusion and exclusion: first without second is 4 - 4 = 0, neither is 4 - 4
    // - 4 + 4 = 0, and both is 4. The absent marginals are then zero, an edge case for the
    // expected values, which must come out as plain zeros and 4 * 4 / 4 = 4.
    EXPECT_EQ(tables.observed(), (std::vector<std::uint64_t>{0, 0, 0, 4}));
    EXPECT_EQ(tables.absent()[1], 0u);
    EXPECT_EQ(tables.absent()[2], 0u);
    EXPECT_EQ(tables.expected(), (std::vector<double>{0, 0, 0, 4}));
    EXPECT_FALSE(walk.next());
}

TEST(WalkTrigrams, EveryProjectionIsLookedUp) {
    testutil::NGramModel model(3);
    NGramStore store(model.layout, 256, StoreTuning{});
    std::deque<Word> words{testutil::word(1, 0, 5), testutil::word(2, 0, 1), testutil::word(3, 0, 2),
                           testutil::word(1, 0, 5), testutil::word(2, 0, 1), testutil::word(9, 0, 2)};
    count_occurrence(store, testutil::members(words, {{0, 0}, {1, 1}, {2, 2}}));
    count_occurrence(store, testutil::members(words, {{0, 0}, {1, 1}, {2, 2}}));
    count_occurrence(store, testutil::members(words, {{0, 3}, {1, 4}, {2, 5}}));
    NGramsProcessor walk(store);
    // Only the third member differs between the two trigrams, so its lemma serves as key. Types
    // with the lowest bit set include it and show 2 or 1; the others are shared and show 3.
    std::map<std::uint32_t, std::vector<std::uint64_t>> expected{
        // types 0..7: N, third, second, second+third, first, first+third, first+second, all
        {3, {3, 2, 3, 2, 3, 2, 3, 2}},
        {9, {3, 1, 3, 1, 3, 1, 3, 1}}};
    int seen = 0;
    while (walk.next()) {
        ++seen;
        EXPECT_EQ(walk.frequencies(), expected.at(walk.current()->member(2).lemma()));
    }
    EXPECT_EQ(seen, 2);
}

// Two stores of different n, one with context lists, filled in turns in one process: each
// counts, sizes its records and keeps its overflows and lists by its own layout.
TEST(StoresSideBySide, DifferentLayoutsCountIndependently) {
    const NGramLayout pairs(2, false), quadruples(4, true);
    NGramStore a(pairs, 64, StoreTuning{}), b(quadruples, 64, StoreTuning{});
    // a chain: each word governs the next
    std::deque<Word> words{testutil::word(10, 1, 5), testutil::word(11, 2, 1), testutil::word(12, 3, 2),
                           testutil::word(13, 4, 3)};
    const MemberList first = testutil::members(words, {{0, 0}, {1, 1}});
    const MemberList second = testutil::members(words, {{0, 1}, {1, 2}});
    const MemberList chain = testutil::members(words, {{0, 0}, {1, 1}, {2, 2}, {3, 3}});
    for (int i = 0; i < 3; ++i) {
        count_occurrence(a, first);
        count_occurrence(b, chain);
        count_occurrence(a, second);
    }
    EXPECT_EQ(a._tables.size(), 4u);
    EXPECT_EQ(b._tables.size(), 16u);
    EXPECT_EQ(a._pools[2].block_size(), 16u * 64);
    EXPECT_EQ(b._pools[4].block_size(), (28u + sizeof(ContextList*)) * 64);
    // Three rounds with two pairs each give 6 occurrences in a and 3 in b.
    EXPECT_EQ(a.frequency(*a.header()), 6u);
    EXPECT_EQ(b.frequency(*b.header()), 3u);
    // the heads 10 and 11 and the dependents 11 and 12 differ
    for (unsigned t = 1; t < 4; ++t) EXPECT_EQ(a.count(static_cast<unsigned char>(t)), 2u) << t;
    for (unsigned t = 1; t < 16; ++t) EXPECT_EQ(b.count(static_cast<unsigned char>(t)), 1u) << t;

    NGramsProcessor walk_a(a), walk_b(b);
    for (int k = 0; k < 2; ++k) {
        ASSERT_TRUE(walk_a.next());
        // Both pairs have the same frequencies, so the order in which the walk meets them does not
        // matter.
        EXPECT_EQ(walk_a.frequencies(), (std::vector<std::uint64_t>{6, 3, 3, 3}));
    }
    EXPECT_FALSE(walk_a.next());
    ASSERT_TRUE(walk_b.next());
    EXPECT_EQ(walk_b.frequencies(), std::vector<std::uint64_t>(16, 3));
    EXPECT_FALSE(walk_b.next());

    // context words go to the store that traces them
    NGram* quadruple = *b.table(15).begin();
    NGram* pair = *a.table(3).begin();
    b.add_to_context(*quadruple, PartOfContext(words[0], true));
    // The layout of a keeps no context lists, so this call must leave nothing behind.
    a.add_to_context(*pair, PartOfContext(words[3], false));
    EXPECT_EQ(b.context(*quadruple).size(), 1u);
    EXPECT_TRUE(a.context(*pair).empty());

    // a full counter overflows into its own store's map
    set_header(pair, 0x03FFFFFF);
    a.inc(*pair);
    EXPECT_EQ(a.overflows().size(), 1u);
    EXPECT_TRUE(b.overflows().empty());
    EXPECT_EQ(a.frequency(*pair), 0x1000000u);
}

}  // namespace
