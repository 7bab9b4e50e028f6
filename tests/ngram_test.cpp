/*
 * Checks the packed N-gram record byte by byte: a 4-byte header with counter, type bits and
 * overflow flag, then 6 bytes for each member the type selects. Words go into a member list, from
 * which Records builds records and the model builds tokens; the model also projects an existing
 * record onto fewer members. The later tests cover equality and order, record sizes per N, the
 * context slot, and the overflow map that takes over when the 24-bit counter is full. Tests that
 * force a counter value overwrite the header directly, so the header they write must keep the
 * record's type bits.
 */
#include "store/ngram.h"

#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <vector>

#include "read/dependencies.h"
#include "store/ngram_store.h"
#include "support/ngram_test_util.h"

using namespace dgx;
using testutil::hex;
using testutil::member_hex;

namespace {

// Writes the whole header in host byte order. The low 24 bits are the counter, the next 7 the type
// and the top bit the overflow flag, so 0x83000001 means type 3, overflowed, counter 1, and on a
// little-endian host its bytes read 01 00 00 83.
void set_header(NGram* ngram, std::uint32_t header) { std::memcpy(static_cast<void*>(ngram), &header, 4); }

// Lemma A (1234, tag 17) governs lemma B (7, tag 3) through label 0.
struct Bigram : ::testing::Test {
    testutil::NGramModel model{2};
    // Members are initialized in declaration order, so model and words must stay above the records
    // and list that are built from them.
    std::deque<Word> words{testutil::word(1234, 17, 5), testutil::word(7, 3, 0)};
    // Each pair is the parent position, then the index of the word. Position 0 stands for no
    // parent and position 1 for the first member, so {1, 1} hangs word 1 under the first member.
    MemberList list = testutil::members(words, {{0, 0}, {1, 1}});
    testutil::Records records{model.layout};
    NGramOverflows overflows;
};

TEST_F(Bigram, FullRecordAndItsProjectionsArePackedByteForByte) {
    NGram* full = records.build(list, 3);
    // A built record starts with counter 1, so four increments give the 05 in the bytes below.
    for (int i = 0; i < 4; ++i) full->inc(overflows);
    EXPECT_EQ(full->memory_size(model.layout), 16u);
    EXPECT_EQ(hex(full, 16), "05 00 00 03 D2 04 00 11 00 60 07 00 00 03 01 00");

    struct Case {
        std::uint8_t type;
        const char* bytes;
    };
    // The higher type bit selects the first member: type 2 keeps lemma 1234 and type 1 keeps lemma
    // 7. A projection copies the counter 5, and type 1 keeps parent position 1 although that
    // parent is no longer in the record.
    for (const Case& c : {Case{2, "05 00 00 02 D2 04 00 11 00 60"}, Case{1, "05 00 00 01 07 00 00 03 01 00"},
                          Case{0, "05 00 00 00"}, Case{3, "05 00 00 03 D2 04 00 11 00 60 07 00 00 03 01 00"}}) {
        SCOPED_TRACE(int(c.type));
        const NGram* projection = model.token(full, c.type);
        EXPECT_EQ(member_hex(projection), c.bytes);
        EXPECT_EQ(projection->memory_size(model.layout), 4u + 6u * projection->members_count());
    }
}

TEST_F(Bigram, BuildingFromMembersSelectsByTypeBitsWithCounterOne) {
    struct Case {
        std::uint8_t type;
        const char* bytes;
    };
    // These are the same selections as for projections, but taken from the member list, where
    // there is no earlier count to carry over, so the counter is 1.
    for (const Case& c :
         {Case{3, "01 00 00 03 D2 04 00 11 00 60 07 00 00 03 01 00"}, Case{2, "01 00 00 02 D2 04 00 11 00 60"},
          Case{1, "01 00 00 01 07 00 00 03 01 00"}, Case{0, "01 00 00 00"}}) {
        SCOPED_TRACE(int(c.type));
        const NGram* token = model.token(list, c.type);
        EXPECT_EQ(member_hex(token), c.bytes);
        EXPECT_EQ(token->type(), c.type);
        EXPECT_EQ(token->frequency(overflows), 1u);
        EXPECT_FALSE(token->overflowed());
    }
}

TEST_F(Bigram, RootMemberCarriesHeadWhateverItsLabel) {
    // The same words with other labels: only the dependent's label shows.
    std::deque<Word> relabelled{testutil::word(1234, 17, 40), testutil::word(7, 3, 0)};
    MemberList other = testutil::members(relabelled, {{0, 0}, {1, 1}});
    const NGram* a = records.build(list, 3);
    const NGram* b = records.build(other, 3);
    // The word's own label, 5 or 40, is replaced by the head code because the member has parent
    // position 0. That makes the two records equal, while changing the dependent's label from 0 to
    // 1 below does not.
    EXPECT_EQ(a->member(0).dependency_code, dependency::head);
    EXPECT_TRUE(*a == *b);

    std::deque<Word> dependent_relabelled{testutil::word(1234, 17, 5), testutil::word(7, 3, 1)};
    const NGram* c = records.build(testutil::members(dependent_relabelled, {{0, 0}, {1, 1}}), 3);
    EXPECT_FALSE(*a == *c);
}

TEST_F(Bigram, LemmaKeepsTwentyFourBitsUnderTheTag) {
    // Lemma and tag share one 32-bit field with the tag in the top byte. 0x12345678 loses its
    // 0x12, and with tag 0xAB the field is 0xAB345678, stored as 78 56 34 AB.
    std::deque<Word> big{testutil::word(0x12345678, 0xAB, 5), testutil::word(7, 3, 0)};
    const NGram* g = records.build(testutil::members(big, {{0, 0}, {1, 1}}), 2);
    EXPECT_EQ(g->member(0).lemma(), 0x345678u);
    EXPECT_EQ(g->member(0).tag(), 0xABu);
    EXPECT_EQ(member_hex(g), "01 00 00 02 78 56 34 AB 00 60");
}

TEST_F(Bigram, CounterOverflowsIntoTheMapAndSaturatesNever) {
    NGram* g = records.build(list, 3);
    // Starts one step below the full counter, which saves millions of increments. The next
    // increment fills the counter and still needs no map entry.
    set_header(g, 0x03FFFFFE);
    g->inc(overflows);
    EXPECT_EQ(g->header(), 0x03FFFFFFu);
    EXPECT_EQ(g->frequency(overflows), 0xFFFFFFu);
    EXPECT_EQ(overflows.count(g), 0u);

    // Incrementing a full counter moves 0xFFFFFF into the map, sets the flag and restarts the
    // counter at 1, not 0. The frequency is the map value plus the counter, so 0xFFFFFF + 1 =
    // 16777216 and no count is lost.
    g->inc(overflows);
    EXPECT_EQ(hex(g, 4), "01 00 00 83");
    EXPECT_EQ(g->type(), 3);
    EXPECT_TRUE(g->overflowed());
    EXPECT_EQ(g->counter(), 1u);
    ASSERT_EQ(overflows.count(g), 1u);
    EXPECT_EQ(overflows[g], 0xFFFFFFu);
    EXPECT_EQ(g->frequency(overflows), 16777216u);

    g->inc(overflows);
    EXPECT_EQ(g->frequency(overflows), 16777217u);

    // Run the counter full again: the same entry takes another 0xFFFFFF.
    set_header(g, 0x83FFFFFF);
    g->inc(overflows);
    EXPECT_EQ(hex(g, 4), "01 00 00 83");
    EXPECT_EQ(overflows[g], 2u * 0xFFFFFFu);
    EXPECT_EQ(g->frequency(overflows), 2u * 0xFFFFFFu + 1u);

    // The flag rides along into projections, and the projection's own map entry is absent.
    const NGram* projection = model.token(g, 2);
    EXPECT_TRUE(projection->overflowed());
    EXPECT_EQ(projection->type(), 2);
    // The projection has the flag and counter 1 from its source but no entry in the map, so the
    // lookup adds nothing and the frequency is 0 + 1.
    EXPECT_EQ(projection->frequency(overflows), 1u);

    // The map's values saturate instead of wrapping.
    overflows[g] = Overflow::_max_value - 5;
    EXPECT_EQ(g->frequency(overflows), Overflow::_max_value - 4);
    set_header(g, 0x83FFFFFF);
    // Moving another 0xFFFFFF onto a value 5 below the maximum would pass it, so the entry stops
    // at the maximum. Adding the counter 1 when the frequency is read must stop there too.
    g->inc(overflows);
    EXPECT_EQ(overflows[g], Overflow::_max_value);
    EXPECT_EQ(g->frequency(overflows), Overflow::_max_value);
}

TEST_F(Bigram, EqualityIgnoresCounterFlagAndContextButNotTypeOrAnyField) {
    NGram* base = records.build(list, 3);
    NGram* counted = records.build(list, 3);
    for (int i = 0; i < 9; ++i) counted->inc(overflows);
    set_header(counted, 0x83000009);  // overflow flag set
    EXPECT_TRUE(*base == *counted);
    EXPECT_FALSE(*base < *counted);
    EXPECT_FALSE(*counted < *base);

    // Same member bytes, other type.
    std::deque<Word> single{testutil::word(7, 3, 0)};
    // Both lists give the selected member parent position 1, so neither gets the head code and the
    // member bytes agree. Only the type in the header tells the two records apart.
    NGram* as_type2 = records.build(testutil::members(single, {{1, 0}, {0, 0}}), 2);
    NGram* as_type1 = records.build(testutil::members(single, {{0, 0}, {1, 0}}), 1);
    EXPECT_EQ(hex(as_type2->members(), 6), hex(as_type1->members(), 6));
    EXPECT_FALSE(*as_type2 == *as_type1);
    EXPECT_TRUE(*as_type1 < *as_type2);
    EXPECT_FALSE(*as_type2 < *as_type1);

    // Each field of a member, changed alone, breaks equality; the order compares lemma, then
    // parent, then label, then tag.
    struct Case {
        const char* what;
        std::size_t offset;  // byte within the record
        unsigned char value;
        bool less_than_base;
    };
    // The second member starts at byte 10: three lemma bytes, then tag, parent and label, with
    // base values 7, 3, 1 and 0. Setting byte 12 to 1 makes the lemma 0x010007, which is larger
    // than 7, so that record sorts after the base.
    const Case cases[] = {
        {"lemma of member 2", 10, 0x06, true},
        {"lemma high byte", 12, 0x01, false},
        {"tag", 13, 0x02, true},
        {"parent", 14, 0x00, true},
        {"label", 15, 0x05, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        NGram* changed = records.build(list, 3);
        reinterpret_cast<unsigned char*>(changed)[c.offset] = c.value;
        EXPECT_FALSE(*changed == *base);
        EXPECT_EQ(*changed < *base, c.less_than_base);
        // Unequal records must be ordered in exactly one direction, so this result is the opposite
        // of the one above.
        EXPECT_EQ(*base < *changed, !c.less_than_base);
    }

    // Lemma outranks tag: a smaller lemma with a larger tag is still less.
    NGram* smaller_lemma = records.build(list, 3);
    reinterpret_cast<unsigned char*>(smaller_lemma)[10] = 0x06;
    reinterpret_cast<unsigned char*>(smaller_lemma)[13] = 0xFF;
    EXPECT_TRUE(*smaller_lemma < *base);
}

TEST(NGramLayout, ValuesPerN) {
    struct Case {
        unsigned n;
        unsigned types;
        unsigned full;
    };
    for (const Case& c :
         {Case{2, 4, 3}, Case{3, 8, 7}, Case{4, 16, 15}, Case{5, 32, 31}, Case{6, 64, 63}, Case{7, 128, 127}}) {
        SCOPED_TRACE(c.n);
        const NGramLayout layout(c.n, false);
        EXPECT_EQ(layout.n, c.n);
        EXPECT_EQ(layout.types_count, c.types);
        EXPECT_EQ(layout.full_type, c.full);
        // The type shares its byte with the overflow flag. Seven members need type 127, which uses
        // the 7 bits below the flag completely.
        EXPECT_LE(layout.full_type, NGram::_type_mask);
        for (unsigned m = 0; m <= c.n; ++m) EXPECT_EQ(layout.memory_size(m), 4 + 6 * m);
        EXPECT_EQ(layout.record_space(), 4 + 6 * c.n);
    }
}

TEST(NGramLayout, RecordSizesWithAndWithoutContextTracing) {
    const std::size_t list = sizeof(ContextList*);
    struct Case {
        bool tracing;
        std::vector<std::size_t> sizes;
    };
    // Tracing adds one list pointer to each size except that of the record without members, which
    // stays at 4 bytes.
    for (const Case& c : {Case{false, {4, 10, 16, 22}}, Case{true, {4, 10 + list, 16 + list, 22 + list}}}) {
        SCOPED_TRACE(c.tracing);
        const NGramLayout layout(3, c.tracing);
        EXPECT_EQ(layout.context_tracing, c.tracing);
        for (unsigned m = 0; m <= 3; ++m) EXPECT_EQ(layout.memory_size(m), c.sizes[m]) << m;
        EXPECT_EQ(layout.record_space(), c.sizes[3]);
    }
}

TEST(NGramMembers, CountIsTheTypesBits) {
    testutil::NGramModel model(7);
    std::deque<Word> words;
    for (std::uint32_t i = 0; i < 7; ++i) words.push_back(testutil::word(i, 0, 1));
    MemberList list = testutil::members(words, {{0, 0}, {1, 1}, {1, 2}, {3, 3}, {3, 4}, {5, 5}, {1, 6}});
    // Goes through every 7-bit type. Type 0x41, for example, has two bits set, so its token has
    // two members and takes 4 + 12 = 16 bytes.
    for (unsigned t = 0; t < 128; ++t) {
        const NGram* token = model.token(list, static_cast<std::uint8_t>(t));
        EXPECT_EQ(token->members_count(), __builtin_popcount(t)) << t;
        EXPECT_EQ(token->memory_size(model.layout), 4u + 6u * token->members_count()) << t;
    }
}

TEST(NGramModel, SevenMembersFillTheTypeBitsInOrder) {
    testutil::NGramModel model(7);
    std::deque<Word> words;
    for (std::uint32_t i = 0; i < 7; ++i) words.push_back(testutil::word(100 + i, static_cast<std::uint8_t>(i), 1));
    MemberList list = testutil::members(words, {{0, 0}, {1, 1}, {1, 2}, {3, 3}, {3, 4}, {5, 5}, {1, 6}});
    const NGram* full = model.token(list, 127);
    EXPECT_EQ(full->type(), 127);
    EXPECT_EQ(full->members_count(), 7);
    EXPECT_EQ(full->memory_size(model.layout), 46u);
    // Type 0b1000001: the first and the last member.
    testutil::Records records{model.layout};
    const NGram* copy = records.copy(full);
    // The highest of the seven bits selects member 0 and the lowest selects member 6, which
    // becomes member(1) here. It keeps its parent position 1 and its label.
    const NGram* ends = model.token(copy, 0x41);
    ASSERT_EQ(ends->members_count(), 2);
    EXPECT_EQ(ends->member(0).lemma(), 100u);
    EXPECT_EQ(ends->member(0).dependency_code, dependency::head);
    EXPECT_EQ(ends->member(1).lemma(), 106u);
    EXPECT_EQ(ends->member(1).parent_position, 1);
    EXPECT_EQ(ends->member(1).dependency_code, 1);
}

TEST(NGramContextSlot, CopiesAndProjectionsStartWithEmptyLists) {
    testutil::NGramModel model(2, true);
    std::deque<Word> words{testutil::word(1, 1, 1), testutil::word(2, 2, 2), testutil::word(3, 3, 3)};
    testutil::Records records{model.layout};
    // the lists are the store's
    const auto store = model.store();
    NGram* stored = records.build(testutil::members(words, {{0, 0}, {1, 1}}), 3);
    EXPECT_EQ(stored->memory_size(model.layout), 16u + sizeof(ContextList*));
    EXPECT_TRUE(stored->context(model.layout).empty());
    // The third word is not a member of the bigram; it serves as the context to add.
    store->add_to_context(*stored, PartOfContext(words[2], false));
    ASSERT_EQ(stored->context(model.layout).size(), 1u);

    NGram* copy = records.copy(stored);
    // The source already has one context entry, so an empty list here shows that neither a copy
    // nor a projection takes over the source's list.
    EXPECT_TRUE(copy->context(model.layout).empty());
    EXPECT_TRUE(model.token(stored, 2)->context(model.layout).empty());
    EXPECT_EQ(stored->context(model.layout).size(), 1u);

    // Type 0 has no slot and takes no context.
    NGram* empty = records.build(testutil::members(words, {{0, 0}, {1, 1}}), 0);
    EXPECT_EQ(empty->memory_size(model.layout), 4u);
    // The record is just its 4-byte header, so a list pointer written for it would land beyond its
    // end. The call must leave it unchanged.
    store->add_to_context(*empty, PartOfContext(words[2], false));
    EXPECT_TRUE(empty->context(model.layout).empty());
}

}  // namespace

namespace {

// Adding a count at once leaves the record and the overflows as counting one by one does.
TEST_F(Bigram, AddingACountEqualsCountingOneByOne) {
    struct Case {
        const char* what;
        std::uint32_t header;      // the start, type 3
        std::uint64_t overflowed;  // the start's map entry, 0 for none
        std::uint64_t count;
    };
    // For "over it twice", 5 + 2 * 0xFFFFFF ends with twice 0xFFFFFF in the map and counter 5
    // again. For "past an overflowed record's next move", 0xFFFFF0 + 0x20 is 0x1000010, which
    // moves 0xFFFFFF and leaves counter 0x11.
    const Case cases[] = {
        {"a few", 0x03000001, 0, 4},
        {"up to the full counter", 0x03FFFFFE, 0, 1},
        {"over the full counter", 0x03FFFFFE, 0, 2},
        {"over it twice", 0x03000005, 0, 2 * 0xFFFFFFull},
        {"onto an overflowed record", 0x83000003, 0xFFFFFF, 0xFFFFFD},
        {"past an overflowed record's next move", 0x83FFFFF0, 0xFFFFFF, 0x20},
        {"nothing", 0x83000003, 0xFFFFFF, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Separate maps keep the two ways of counting from touching each other's entries, since
        // both records have the same members.
        NGramOverflows by_one, at_once;
        NGram* one = records.build(list, 3);
        NGram* all = records.build(list, 3);
        set_header(one, c.header);
        set_header(all, c.header);
        // A start header with the flag set needs its earlier count in the map, otherwise the
        // frequency would begin too low.
        if (c.overflowed != 0) {
            by_one[one] = c.overflowed;
            at_once[all] = c.overflowed;
        }
        for (std::uint64_t i = 0; i < c.count; ++i) one->inc(by_one);
        all->add(at_once, c.count);
        EXPECT_EQ(all->header(), one->header());
        EXPECT_EQ(at_once.count(all), by_one.count(one));
        // The entries are read only where one exists, because operator[] on a standard map would
        // insert a missing one.
        if (by_one.count(one) != 0) {
            EXPECT_EQ(at_once[all], by_one[one]);
        }
        EXPECT_EQ(all->frequency(at_once), one->frequency(by_one));
    }
}

}  // namespace
