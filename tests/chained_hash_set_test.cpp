// The chained hash set and the 32-bit N-gram hash of the 32-bit build's store. Both are plain
// code, so they are tested in every build; what the store does with them only in the 32-bit one.
#include <gtest/gtest.h>

#include <cstdint>
#include <deque>
#include <set>
#include <stdexcept>
#include <vector>

#include "cli/config.h"
#include "rate/ngrams_processor.h"
#include "read/dependencies.h"
#include "store/ngram.h"
#include "store/ngram_store.h"

using namespace dgx;

namespace {

// Records are ints compared by value; the hash is the value itself, or one constant so that
// every record shares a chain.
struct ValueHasher {
    std::uint32_t operator()(const int* key) const { return static_cast<std::uint32_t>(*key); }
};
struct ConstantHasher {
    std::uint32_t operator()(const int*) const { return 7; }
};

template <typename Hasher>
class IntSet {
public:
    // Inserts a copy of value when it is new; the set only ever holds pointers into _storage.
    std::pair<int*, bool> insert(int value) {
        return set.insert(&value, [&] {
            _storage.push_back(value);
            return &_storage.back();
        });
    }
    std::vector<int> walk() const {
        std::vector<int> values;
        for (const int* v : set) values.push_back(*v);
        return values;
    }

    ChainedHashSet<int*, Hasher> set;

private:
    std::deque<int> _storage;
};

TEST(ChainedHashSet, NextSizeIsTheFirstPrimeNotBelowTheHint) {
    struct Case {
        std::size_t hint, size;
    };
    const Case cases[] = {{0, 53},
                          {53, 53},
                          {54, 97},
                          {193, 193},
                          {194, 389},
                          {390, 769},
                          {98318, 196613},
                          {4294967291ul, 4294967291ul},
                          {4294967295ul, 4294967291ul}};
    using Set = ChainedHashSet<int*, ValueHasher>;
    for (const Case& c : cases) EXPECT_EQ(Set::next_size(c.hint), c.size) << c.hint;
}

TEST(ChainedHashSet, StartsWith193BucketsAndGrowsWhenRecordsWouldOutnumberThem) {
    struct Case {
        int records;
        std::size_t buckets;
    };
    // Growth comes with the insertion that would make the records outnumber the buckets.
    const Case cases[] = {{0, 193},   {1, 193},   {193, 193},   {194, 389},
                          {389, 389}, {390, 769}, {1543, 1543}, {1544, 3079}};
    IntSet<ValueHasher> s;
    int inserted = 0;
    for (const Case& c : cases) {
        while (inserted < c.records) s.insert(inserted++);
        EXPECT_EQ(s.set.size(), static_cast<std::size_t>(c.records));
        EXPECT_EQ(s.set.bucket_count(), c.buckets) << "after " << c.records << " records";
    }
}

TEST(ChainedHashSet, EveryRecordIsFoundInItsBucketAfterGrowth) {
    IntSet<ValueHasher> s;
    // Spread over many buckets, with values that collide modulo the early sizes.
    std::vector<int> values;
    for (int i = 0; i < 2000; ++i) values.push_back(i * 193 + i % 7);
    for (int v : values) EXPECT_TRUE(s.insert(v).second);
    ASSERT_EQ(s.set.bucket_count(), 3079u);

    std::size_t chained = 0;
    for (std::size_t b = 0; b < s.set.bucket_count(); ++b) chained += s.set.chain_length(b);
    EXPECT_EQ(chained, values.size());

    for (int v : values) {
        const auto [position, found] = s.set.find(&v);
        ASSERT_TRUE(found) << v;
        EXPECT_EQ(*s.set.at(position), v);
        EXPECT_EQ(position.bucket, static_cast<std::uint32_t>(v) % s.set.bucket_count()) << v;
    }
    int absent = -1;
    const auto [position, found] = s.set.find(&absent);
    EXPECT_FALSE(found);
    EXPECT_EQ(position.bucket, static_cast<std::uint32_t>(absent) % s.set.bucket_count());

    // The walk visits every record once, bucket by bucket.
    std::vector<int> walked = s.walk();
    EXPECT_EQ(std::multiset<int>(walked.begin(), walked.end()), std::multiset<int>(values.begin(), values.end()));
    for (std::size_t i = 1; i < walked.size(); ++i)
        EXPECT_LE(static_cast<std::uint32_t>(walked[i - 1]) % 3079u, static_cast<std::uint32_t>(walked[i]) % 3079u);
}

TEST(ChainedHashSet, AnEqualRecordIsReturnedWithoutMakingANewOne) {
    IntSet<ValueHasher> s;
    int* first = s.insert(42).first;
    s.insert(43);
    int again = 42;
    bool made = false;
    const auto [stored, inserted] = s.set.insert(&again, [&]() -> int* {
        made = true;
        return &again;
    });
    EXPECT_FALSE(inserted);
    EXPECT_FALSE(made);
    EXPECT_EQ(stored, first);
    EXPECT_EQ(s.set.size(), 2u);
}

TEST(ChainedHashSet, RecordsOfOneHashStayApartAndKeepTheirInsertionOrder) {
    // One chain holds everything, across two growths: equal hashes never make records equal,
    // and the chain keeps insertion order through every rehash.
    IntSet<ConstantHasher> s;
    std::vector<int> values;
    for (int i = 0; i < 400; ++i) values.push_back((i * 37) % 400);
    for (int v : values) ASSERT_TRUE(s.insert(v).second) << v;
    EXPECT_EQ(s.set.bucket_count(), 769u);
    EXPECT_EQ(s.set.chain_length(7), values.size());
    EXPECT_EQ(s.walk(), values);
    for (int v : values) EXPECT_FALSE(s.insert(v).second) << v;
    EXPECT_EQ(s.set.size(), values.size());
}

TEST(ChainedHashSet, RecordsOfOneBucketKeepTheirInsertionOrderWhenItSplits) {
    IntSet<ValueHasher> s;
    // 5, 198, 391 and 584 share bucket 5 of 193; of 389 buckets, 391 goes to bucket 2 and 584
    // to bucket 195, while 5 and 198 stay in buckets 5 and 198.
    for (int v : {584, 5, 391, 198}) s.insert(v);
    EXPECT_EQ(s.walk(), (std::vector<int>{584, 5, 391, 198}));
    for (int v = 1000; s.set.bucket_count() == 193; ++v) s.insert(v);
    EXPECT_EQ(s.set.bucket_count(), 389u);
    std::vector<int> walked;
    for (int v : s.walk())
        if (v < 1000) walked.push_back(v);
    EXPECT_EQ(walked, (std::vector<int>{391, 5, 584, 198}));
}

TEST(ChainedHashSet, AFailedAllocationLeavesTheSetAsItWas) {
    IntSet<ValueHasher> s;
    for (int v = 0; v < 193; ++v) s.insert(v);
    int next = 193;
    EXPECT_THROW(s.set.insert(&next, []() -> int* { throw std::bad_alloc(); }), std::bad_alloc);
    EXPECT_EQ(s.set.size(), 193u);
    EXPECT_EQ(s.set.bucket_count(), 193u);
    EXPECT_FALSE(s.set.find(&next).second);
    EXPECT_TRUE(s.insert(next).second);
    EXPECT_TRUE(s.set.find(&next).second);
    EXPECT_EQ(s.set.bucket_count(), 389u);
}

struct Member {
    std::uint32_t lemma;
    std::uint8_t tag;
    std::uint8_t parent;
    std::uint8_t dependency;
};

// The record layout for n and the space of the one N-gram being looked at.
class NGramModel {
public:
    explicit NGramModel(unsigned n) : layout(n, false), _space(layout.record_space()) {}

    // The sub-N-gram of type of the N-gram made of these members, in the model's space.
    const NGram* token(std::deque<Word>& words, const std::vector<Member>& members, std::uint8_t type) {
        words.clear();
        MemberList list;
        for (const Member& m : members) {
            Word w{};
            w.lemma = m.lemma;
            w.tag = m.tag;
            w.dependency = m.dependency;
            words.push_back(w);
        }
        for (std::size_t i = 0; i < members.size(); ++i)
            list.emplace_back(members[i].parent, words.cbegin() + static_cast<long>(i));
        return new (_space.data()) NGram(list, type, layout);
    }

    const NGramLayout layout;

private:
    std::vector<char> _space;
};

TEST(NGramHash32, FoldsMembersAsTheTableSays) {
    // The root member always carries dependency::head (96, bits 0x60), whatever its word's label.
    struct Case {
        const char* what;
        std::vector<Member> members;
        std::uint8_t type;
        std::uint32_t hash;
    };
    const Case cases[] = {
        // Two members: 0x80D2 (lemma 1234 cut to 0xD2, code 96 AND 0x3C = 0x20 at bit 10) and
        // 0x0407 (lemma 7, parent 1 at bit 10) at bit 16.
        {"bigram", {{1234, 17, 0, 5}, {7, 3, 1, 0}}, 3, 0xDEADBEEFu ^ 0x80D2u ^ (0x0407u << 16)},
        // One member: lemma 1234, code 96 AND 0x7C at bit 24.
        {"first member alone", {{1234, 17, 0, 5}, {7, 3, 1, 0}}, 2, 0xDEADBEEFu ^ 0x600004D2u},
        // The projection keeps parent position 1 (bit 24).
        {"second member alone", {{1234, 17, 0, 5}, {7, 3, 1, 0}}, 1, 0xDEADBEEFu ^ 0x01000007u},
        {"no member: the seed", {{1234, 17, 0, 5}, {7, 3, 1, 0}}, 0, 0xDEADBEEFu},
        // Three members at bits 0, 11, 22: 0x34; parent 1 and code 60 (bit 2 set) 0x5FF; parent 2
        // and code 4 give 0x6A5, whose bit 10 falls past bit 31.
        {"trigram",
         {{0x1234, 0, 0, 9}, {0x3FF, 0, 1, 60}, {0x5A5, 0, 2, 4}},
         7,
         0xDEADBEEFu ^ 0x34u ^ (0x5FFu << 11) ^ (0x2A5u << 22)},
        // Four members of 8 bits: 6 lemma bits and the parent's 2; no dependency bits.
        {"four members",
         {{0x41, 0, 0, 9}, {0x42, 0, 1, 5}, {0x43, 0, 1, 9}, {0x7E, 0, 3, 2}},
         15,
         0xDEADBEEFu ^ 0x01u ^ (0x42u << 8) ^ (0x43u << 16) ^ (0xFEu << 24)},
    };
    for (const Case& c : cases) {
        NGramModel model(static_cast<unsigned>(c.members.size()));
        std::deque<Word> words;
        EXPECT_EQ(NGramHashCounter32::count_hash(model.token(words, c.members, c.type)), c.hash) << c.what;
    }
}

TEST(NGramHash32, IgnoresWhatItsFieldsLeaveOut) {
    struct Case {
        const char* what;
        std::vector<Member> a, b;
        bool same;
    };
    const Case cases[] = {
        {"tags never count", {{5, 1, 0, 0}, {9, 2, 1, 4}}, {{5, 200, 0, 0}, {9, 7, 1, 4}}, true},
        {"lemma bits above 10 with two members",
         {{5, 0, 0, 0}, {9, 0, 1, 4}},
         {{5 + 0x400, 0, 0, 0}, {9, 0, 1, 4}},
         true},
        {"lemma bit 9 with two members", {{5, 0, 0, 0}, {9, 0, 1, 4}}, {{5 + 0x200, 0, 0, 0}, {9, 0, 1, 4}}, false},
        {"dependency bit 2 of the last of three",
         {{1, 0, 0, 0}, {2, 0, 1, 0}, {3, 0, 2, 0}},
         {{1, 0, 0, 0}, {2, 0, 1, 0}, {3, 0, 2, 4}},
         true},
        {"dependency bit 2 of the second of three",
         {{1, 0, 0, 0}, {2, 0, 1, 0}, {3, 0, 2, 0}},
         {{1, 0, 0, 0}, {2, 0, 1, 4}, {3, 0, 2, 0}},
         false},
        // Of seven members the last sits at bit 30 and keeps only two lemma bits.
        {"lemma bits 2-4 of the last of seven",
         {{1, 0, 0, 0}, {2, 0, 1, 0}, {3, 0, 2, 0}, {4, 0, 3, 0}, {5, 0, 4, 0}, {6, 0, 5, 0}, {0x1F, 0, 6, 0}},
         {{1, 0, 0, 0}, {2, 0, 1, 0}, {3, 0, 2, 0}, {4, 0, 3, 0}, {5, 0, 4, 0}, {6, 0, 5, 0}, {0x03, 0, 6, 0}},
         true},
        {"lemma bit 1 of the last of seven",
         {{1, 0, 0, 0}, {2, 0, 1, 0}, {3, 0, 2, 0}, {4, 0, 3, 0}, {5, 0, 4, 0}, {6, 0, 5, 0}, {0x1F, 0, 6, 0}},
         {{1, 0, 0, 0}, {2, 0, 1, 0}, {3, 0, 2, 0}, {4, 0, 3, 0}, {5, 0, 4, 0}, {6, 0, 5, 0}, {0x1D, 0, 6, 0}},
         false},
    };
    for (const Case& c : cases) {
        NGramModel model(static_cast<unsigned>(c.a.size()));
        const std::uint8_t full = model.layout.full_type;
        std::deque<Word> words;
        const std::uint32_t a = NGramHashCounter32::count_hash(model.token(words, c.a, full));
        const std::uint32_t b = NGramHashCounter32::count_hash(model.token(words, c.b, full));
        EXPECT_EQ(a == b, c.same) << c.what;
    }
}

// The store keeps the same N-grams whichever table the build gives it.
TEST(StoreTable, FindsAndCountsEveryDistinctNGram) {
    NGramModel model(2);
    NGramStore store(model.layout, 64, StoreTuning{});
    std::deque<Word> words;
    // 600 distinct bigrams over 30 heads and 20 dependents; lemma 0x400 apart collide in the
    // 32-bit hash, which must not merge them.
    const auto bigram = [&](int i, std::uint8_t type) {
        const std::uint32_t first = static_cast<std::uint32_t>(i % 30) * 0x400;
        const std::uint32_t second = static_cast<std::uint32_t>(i / 30);
        return model.token(words, {{first, 0, 0, 0}, {second, 0, 1, 3}}, type);
    };
    for (int round = 0; round < 2; ++round)
        for (int i = 0; i < 600; ++i)
            for (std::uint8_t t = 0; t < 4; ++t) {
                const auto [stored, inserted] = store.insert(bigram(i, t));
                EXPECT_EQ(inserted, t != 0 && round == 0 && (t == 3 || (t == 2 ? i < 30 : i % 30 == 0)));
                if (!inserted) store.inc(*stored);
            }
    EXPECT_EQ(store.count(3), 600u);
    EXPECT_EQ(store.count(2), 30u);
    EXPECT_EQ(store.count(1), 20u);
    EXPECT_EQ(store.frequency(*store.header()), 1200u);
    for (int i = 0; i < 600; ++i) {
        const NGram* stored = store.get(bigram(i, 3));
        ASSERT_NE(stored, nullptr) << i;
        EXPECT_EQ(store.frequency(*stored), 2u) << i;
        EXPECT_EQ(store.frequency(*store.get(bigram(i, 2))), 40u) << i;
        EXPECT_EQ(store.frequency(*store.get(bigram(i, 1))), 60u) << i;
    }
    EXPECT_EQ(store.get(model.token(words, {{1, 0, 0, 0}, {2, 0, 1, 3}}, 3)), nullptr);

    std::set<const NGram*> walked;
    for (const NGram* g : store.table(3)) EXPECT_TRUE(walked.insert(g).second);
    EXPECT_EQ(walked.size(), 600u);
}

// Built only for the chained sets: the 64-bit build's store keeps HashVector tables.
#if !DGX_STORE_TUNING
TEST(StoreTable, ChainedSetsStartAt193BucketsAndGrowPerType) {
    NGramModel model(2);
    NGramStore store(model.layout, 64, StoreTuning{});
    std::deque<Word> words;
    for (unsigned t = 0; t < 4; ++t) EXPECT_EQ(store.table(static_cast<std::uint8_t>(t)).bucket_count(), 193u) << t;
    // 194 bigrams with one head: type 2 holds one record, types 1 and 3 grow past 193.
    for (std::uint32_t i = 0; i < 194; ++i)
        for (std::uint8_t t = 1; t < 4; ++t) {
            const auto [stored, inserted] = store.insert(model.token(words, {{7, 0, 0, 0}, {i, 0, 1, 3}}, t));
            if (!inserted) store.inc(*stored);
            if (i == 192) {
                EXPECT_EQ(store.table(t).bucket_count(), 193u) << int(t);
            }
        }
    EXPECT_EQ(store.table(3).bucket_count(), 389u);
    EXPECT_EQ(store.table(1).bucket_count(), 389u);
    EXPECT_EQ(store.table(2).bucket_count(), 193u);
    // A second preparation leaves the grown tables alone.
    store.init(model.layout, 64, StoreTuning{});
    EXPECT_EQ(store.table(3).bucket_count(), 389u);
    EXPECT_EQ(store.count(3), 194u);
    // Each full N-gram sits in the bucket its 32-bit hash chooses.
    for (auto it = store.table(3).begin(); it != store.table(3).end(); ++it)
        EXPECT_EQ(it.position().bucket, NGramHashCounter32::count_hash(*it) % 389u);
}
#endif

}  // namespace
