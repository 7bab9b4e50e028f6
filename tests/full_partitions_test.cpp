// Full N-grams counted in partitions and put into the store: the store must be the one that
// counting every occurrence in corpus order on one thread leaves.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "cli/config.h"
#include "store/full_partitions.h"
#include "store/ngram_store.h"
#include "support/full_records.h"

namespace dgx {
namespace {

using dgx_test::Occurrence;
using dgx_test::occurrences;
using dgx_test::picture;
using dgx_test::Token;

// The store counting the occurrences one by one, as one thread does.
void count_in_order(NGramStore& store, const std::vector<Occurrence>& list) {
    for (const Occurrence& o : list) {
        if (o.times == 1)
            store.count_full(Token(o, store.layout(), true).get(), o.accepted);
        else
            store.merge(Token(o, store.layout()).get(), o.accepted, o.times);
        store.header()->add(store.overflows(), o.times);
    }
}

// The same through partitions; before occurrence reserve_at, every partition makes room for
// reserve records.
void count_in_partitions(NGramStore& store, const std::vector<Occurrence>& list, unsigned partitions,
                         unsigned threads = 3, std::size_t range_records = 16384, std::size_t reserve_at = SIZE_MAX,
                         std::size_t reserve = 0) {
    FullPartitions parts(store.layout(), partitions);
    for (std::size_t i = 0; i < list.size(); ++i) {
        if (i == reserve_at)
            for (unsigned p = 0; p < parts.size(); ++p) parts[p].reserve(parts[p].size() + reserve);
        const Token token(list[i], store.layout());
        const std::uint64_t digest = parts.digest(token.get());
        parts[parts.partition_of(digest)].count(token.get(), list[i].accepted, digest, i, list[i].times);
        store.header()->add(store.overflows(), list[i].times);
    }
    EXPECT_LE(parts.records(), list.size());
    WorkPool pool(threads);
    parts.move_into(store, pool, range_records);
    EXPECT_EQ(parts.records(), 0u);
}

TEST(FullPartitions, StoreAsCountedInOrderOnOneThread) {
    struct Case {
        std::string name;
        unsigned n;
        bool wide;
        unsigned partitions;
        std::size_t occurrences;
        unsigned vocabulary;
        std::size_t bucket_size;  // -xb: small ones double the buckets often
        unsigned threads = 3;     // that put the partitions together
        std::size_t range_records = 16384;
        std::size_t reserve_at = SIZE_MAX;  // where the partitions make room for reserve records more
        std::size_t reserve = 0;
    };
    const Case cases[] = {
        {"one partition", 2, false, 1, 3000, 40, 2},
        {"pairs in two", 2, false, 2, 3000, 40, 2},
        {"triples in three", 3, false, 3, 5000, 12, 1},
        {"pairs in eight, many distinct", 2, false, 8, 20000, 2000, 4},
        {"wide triples in five", 3, true, 5, 5000, 12, 2},
        {"5-grams in four", 5, false, 4, 4000, 3, 0},
        {"nothing counted", 2, false, 4, 0, 10, 4},
        {"put together in small ranges", 3, false, 3, 5000, 12, 2, 4, 97},
        {"in small ranges on one thread", 2, false, 4, 5000, 200, 2, 1, 50},
        // more records than a partition keeps in one piece of memory, given back as they go
        {"many records in two", 2, false, 2, 120000, 1000000, 4, 4, 3000},
        // the slots doubled many times where the partitions split the digests unevenly
        {"records seen again in six", 2, false, 6, 100000, 10, 4, 4, 3000},
        // room made in the lookups before counting, and half-way, with records to move over
        {"room before counting", 2, false, 4, 20000, 2000, 4, 3, 16384, 0, 5000},
        {"room half-way", 3, false, 3, 20000, 300, 2, 3, 16384, 10000, 100000},
        {"less room than there is", 2, false, 2, 5000, 200, 2, 3, 16384, 2500, 1},
    };
    for (const Case& c : cases) {
        const NGramLayout layout(c.n, false, c.wide);
        const std::vector<Occurrence> list = occurrences(layout, c.occurrences, c.vocabulary, c.n * 7 + c.partitions);
        const StoreTuning tuning{c.bucket_size, 2, false};
        NGramStore one(layout, 64, tuning);
        one.count_full_only(true);
        count_in_order(one, list);
        NGramStore parted(layout, 64, tuning);
        parted.count_full_only(true);
        count_in_partitions(parted, list, c.partitions, c.threads, c.range_records, c.reserve_at, c.reserve);
        EXPECT_EQ(picture(parted), picture(one)) << c.name;
        EXPECT_EQ(parted.full_directory().size(), one.full_directory().size()) << c.name;
    }
}

TEST(FullPartitions, CountsPastTheCounterAndRecordsAlreadyStored) {
    const NGramLayout layout(2, false);
    std::vector<Occurrence> list = occurrences(layout, 4000, 30, 3);
    // count files' records: counts that overflow the 24-bit counter, and add up past it
    for (std::size_t i = 0; i < list.size(); i += 7) list[i].times = (std::uint64_t{1} << 24) + i;
    list[5].times = UINT64_MAX / 2;
    list[6] = list[5];
    struct Case {
        std::string name;
        std::size_t stored_first;  // occurrences counted into the store before the partitions
    };
    const Case cases[] = {{"into an empty store", 0}, {"after records stored", 1500}, {"after all", 4000}};
    for (const Case& c : cases) {
        const StoreTuning tuning{2, 2, false};
        NGramStore one(layout, 64, tuning);
        one.count_full_only(true);
        count_in_order(one, list);
        NGramStore parted(layout, 64, tuning);
        parted.count_full_only(true);
        const std::vector<Occurrence> first(list.begin(), list.begin() + static_cast<std::ptrdiff_t>(c.stored_first));
        const std::vector<Occurrence> rest(list.begin() + static_cast<std::ptrdiff_t>(c.stored_first), list.end());
        count_in_order(parted, first);
        count_in_partitions(parted, rest, 3);
        EXPECT_EQ(picture(parted), picture(one)) << c.name;
        EXPECT_FALSE(one.overflows().empty()) << c.name;
    }
}

TEST(FullPartitions, NumbersFollowFirstSightAcrossPartitions) {
    const NGramLayout layout(2, false);
    FullPartitions parts(layout, 2);
    // two records of different partitions
    std::vector<Occurrence> found[2];
    for (const Occurrence& o : occurrences(layout, 200, 1000, 11)) {
        const Token token(o, layout);
        std::vector<Occurrence>& of = found[parts.partition_of(parts.digest(token.get()))];
        if (of.empty()) of.push_back(o);
    }
    ASSERT_FALSE(found[0].empty());
    ASSERT_FALSE(found[1].empty());
    const Occurrence a = found[0][0];
    const Occurrence b = found[1][0];
    // partition 1's record is seen first, partition 0's counted first
    const std::vector<std::pair<Occurrence, std::uint64_t>> sightings = {{a, 5}, {a, 6}, {b, 9}};
    parts[1].count(Token(b, layout).get(), b.accepted, parts.digest(Token(b, layout).get()), 2, 1);
    for (const auto& [o, ordinal] : sightings)
        parts[parts.partition_of(parts.digest(Token(o, layout).get()))].count(
            Token(o, layout).get(), o.accepted, parts.digest(Token(o, layout).get()), ordinal, 1);
    NGramStore store(layout, 64, StoreTuning{});
    store.count_full_only(true);
    WorkPool pool(2);
    parts.move_into(store, pool);
    std::vector<std::pair<std::string, std::uint64_t>> numbered;
    store.for_each_record([&](const NGram& record, bool) {
        numbered.emplace_back(std::string(record.member_bytes(), 2 * layout.member_size), store.frequency(record));
    });
    const std::vector<std::pair<std::string, std::uint64_t>> expected = {
        {std::string(b.members.begin(), b.members.end()), 2}, {std::string(a.members.begin(), a.members.end()), 2}};
    EXPECT_EQ(numbered, expected);
}

}  // namespace
}  // namespace dgx
