// The partitioned counter behind the batches: rounds of any size on any number of threads leave
// the store counting in order leaves, and a store that runs out of records fails where counting
// in order fails, with the sentences before counted.
#include <gtest/gtest.h>

#include <cstdint>
#include <new>
#include <set>
#include <string>
#include <vector>

#include "cli/config.h"
#include "extract/counting_thread.h"
#include "store/ngram_store.h"
#include "support/full_records.h"
#include "util/cancel.h"

namespace dgx {
namespace {

using dgx_test::Occurrence;
using dgx_test::occurrences;
using dgx_test::picture;
using dgx_test::Token;

// Sentences of a few records each: sentence s ends after ends[s] records.
struct Corpus {
    std::vector<Occurrence> list;
    // Ends grow strictly, and the last one equals the size of the list. A walk that moves to the
    // next sentence at ends[s] therefore never reads past the end while records are left.
    std::vector<std::size_t> ends;
};

// The same seed has to give the same records for the comparisons to mean anything. Sentences take
// five records each, with the remainder in a shorter last one.
Corpus corpus(const NGramLayout& layout, std::size_t records, unsigned vocabulary, unsigned seed) {
    Corpus c;
    c.list = occurrences(layout, records, vocabulary, seed);
    for (std::size_t i = 0; i < records; ++i) {
        // count file records among them: counted many times at once
        if (i % 97 == 3) c.list[i].times = 1000 + i;
        // The second condition closes a short last sentence: 12 records give the ends 5, 10 and
        // 12. With 10 records both conditions hold at the last one, yet it is pushed once, giving
        // 5 and 10.
        if (i % 5 == 4 || i + 1 == records) c.ends.push_back(i + 1);
    }
    return c;
}

// Hands the corpus to the counter in batches; the failure drain() gives.
std::exception_ptr hand(CountingThread& counting, const Corpus& c, const NGramLayout& layout) {
    std::size_t s = 0;
    for (std::size_t i = 0; i < c.list.size(); ++i) {
        counting.filling().add_counted(*Token(c.list[i], layout).get(), c.list[i].accepted, c.list[i].times, layout);
        if (c.ends[s] == i + 1) {
            ++s;
            counting.filling().end_sentence();
            // A false result means that counting has failed, so handing over more is pointless.
            // The reason is not known here; drain() below gives it.
            if (!counting.hand_over()) break;
        }
    }
    DataFileStats stats;
    // The pointer is null when all went well, which is why the tests use it as a truth value.
    return counting.drain(stats);
}

TEST(CountingThread, AnyRoundsAndThreadsCountAsInOrder) {
    const NGramLayout layout(2, false);
    // about sixteen batches of records
    const Corpus c = corpus(layout, 16 * CountingThread::batch_bytes / layout.record_space(), 3000, 5);
    const StoreTuning tuning{2, 2, false};
    NGramStore one(layout, 256, tuning);
    one.count_full_only(true);
    // The reference takes the records one by one with the same times that hand() passes on, so the
    // large counts go through both ways of counting.
    for (const Occurrence& o : c.list) one.merge(Token(o, layout).get(), o.accepted, o.times);
    const std::string expected = picture(one);
    struct Case {
        unsigned threads;
        std::size_t round_batches;
    };
    // The cases cover a single thread, a round size of zero and rounds of 100 batches, which the
    // corpus of about sixteen can't fill.
    const Case cases[] = {{1, 1}, {2, 1}, {2, 3}, {3, 2}, {4, 5}, {8, 1}, {8, 0}, {5, 100}};
    for (const Case& k : cases) {
        // Each case needs an empty store, or the counts of the case before would be added to its
        // own.
        NGramStore store(layout, 256, tuning);
        store.count_full_only(true);
        CountingThread counting(store, k.threads, k.round_batches);
        EXPECT_EQ(counting.partitions(), k.threads);
        EXPECT_FALSE(hand(counting, c, layout)) << k.threads << " threads, rounds of " << k.round_batches;
        EXPECT_EQ(counting.counted(), c.ends.size());
        counting.finish();
        EXPECT_EQ(picture(store), expected) << k.threads << " threads, rounds of " << k.round_batches;
    }
}

TEST(CountingThread, RunningOutOfRecordsWhereCountingInOrderDoes) {
    const NGramLayout layout(3, false);
    const Corpus c = corpus(layout, 8 * CountingThread::batch_bytes / layout.record_space(), 40, 9);
    // the sentence in which the store makes its record past the limit, and the distinct records
    std::vector<std::size_t> sentence_of_new;
    {
        // The accepted flag is part of the key: the same members with the other flag make another
        // record.
        std::set<std::pair<std::string, bool>> seen;
        std::size_t s = 0;
        for (std::size_t i = 0; i < c.list.size(); ++i) {
            // ends[s] is also the index of the next sentence's first record, so the step comes
            // before the record is noted. With a first end of 5, record 5 is noted for sentence 1.
            if (i == c.ends[s]) ++s;
            const Occurrence& o = c.list[i];
            if (seen.emplace(std::string(o.members.begin(), o.members.end()), o.accepted).second)
                sentence_of_new.push_back(s);
        }
    }
    const std::size_t distinct = sentence_of_new.size();
    ASSERT_GT(distinct, 1000u);
    // Limit 0 fails at the very first record, distinct - 1 at the last new one, and distinct just
    // fits.
    const std::size_t limits[] = {0, 1, 17, distinct / 3, distinct - 1, distinct};
    for (const std::size_t limit : limits) {
        for (const unsigned threads : {2u, 3u, 8u}) {
            for (const std::size_t round : {std::size_t{1}, std::size_t{4}}) {
                NGramStore store(layout, 256, StoreTuning{});
                store.count_full_only(true);
                store.limit_records(limit);
                CountingThread counting(store, threads, round);
                const std::exception_ptr failure = hand(counting, c, layout);
                const std::string where = std::to_string(limit) + " records, " + std::to_string(threads) +
                                          " threads, rounds of " + std::to_string(round);
                if (limit == distinct) {
                    EXPECT_FALSE(failure) << where;
                    EXPECT_EQ(counting.counted(), c.ends.size()) << where;
                    counting.finish();
                    EXPECT_EQ(store.full_directory().size(), distinct) << where;
                    continue;
                }
                // Rethrowing a null pointer is undefined, so the test has to stop here when there
                // is no failure.
                ASSERT_TRUE(failure) << where;
                EXPECT_THROW(std::rethrow_exception(failure), std::bad_alloc) << where;
                // With limit 17 the 18th distinct record, at index 17, is the one too many. Its
                // zero-based sentence number is also the number of whole sentences before it.
                EXPECT_EQ(counting.counted(), sentence_of_new[limit]) << where;
                EXPECT_THROW(counting.finish(), std::bad_alloc) << where;
            }
        }
    }
}

TEST(CountingThread, CancelStopsAtTheNextBatch) {
    const NGramLayout layout(2, false);
    const Corpus c = corpus(layout, 6 * CountingThread::batch_bytes / layout.record_space(), 300, 2);
    for (const unsigned threads : {1u, 3u}) {
        NGramStore store(layout, 256, StoreTuning{});
        store.count_full_only(true);
        CountingThread counting(store, threads, 1);
        // The request belongs to no object, so one left from elsewhere would stop this run too
        // early.
        clear_cancel();
        std::size_t handed = 0;
        bool cancelled = false;
        try {
            for (std::size_t i = 0, s = 0; i < c.list.size(); ++i) {
                counting.filling().add_counted(*Token(c.list[i], layout).get(), c.list[i].accepted, 1, layout);
                if (c.ends[s] != i + 1) continue;
                ++s;
                counting.filling().end_sentence();
                // The size is tested first, so handed grows only for full batches. The request
                // comes just before the second of them is handed over.
                if (counting.filling().bytes(layout) >= CountingThread::batch_bytes && ++handed == 2) request_cancel();
                counting.hand_over();
            }
        } catch (const Cancelled& e) {
            cancelled = true;
            EXPECT_EQ(e.status(), 130);
        }
        // Cleared before drain(), so that a failure found there stems from the earlier request and
        // the next round of the loop starts without one.
        clear_cancel();
        EXPECT_TRUE(cancelled) << threads << " threads";
        // the counter ends cleanly: a job the request found not yet started ends the same way
        DataFileStats stats;
        if (const std::exception_ptr failure = counting.drain(stats)) {
            EXPECT_THROW(std::rethrow_exception(failure), Cancelled) << threads << " threads";
        }
        EXPECT_LT(counting.counted(), c.ends.size()) << threads << " threads";
    }
}

}  // namespace
}  // namespace dgx
