#include "store/context.h"

#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

#include "store/ngram.h"
#include "support/ngram_test_util.h"

using namespace dgx;

namespace {

PartOfContext entry(std::uint32_t lemma, std::uint8_t tag, bool narrow = false) {
    return PartOfContext(TaggedLemma::make(lemma, tag), narrow);
}

// "lemma:count" (with a trailing '*' for narrow entries), front to back.
std::string render(const ContextList& list) {
    std::string text;
    for (const PartOfContext& e : list) {
        if (!text.empty()) text += ' ';
        text += std::to_string(e.lemma()) + ':' + std::to_string(e.count()) + (e.narrow() ? "*" : "");
    }
    return text;
}

TEST(PartOfContext, BuiltFromAWordWithCountOne) {
    Word w = testutil::word(0x01ABCDEF, 0x42, 7);
    PartOfContext wide(w, false);
    PartOfContext narrow(w, true);
    EXPECT_EQ(wide.frequency, 1u);
    EXPECT_EQ(narrow.frequency, 0x80000001u);
    EXPECT_EQ(wide.tagged_lemma.value, 0x42ABCDEFu);
    EXPECT_EQ(wide.lemma(), 0xABCDEFu);
    EXPECT_EQ(wide.tag(), 0x42u);
    EXPECT_TRUE(narrow.narrow());
    EXPECT_FALSE(wide.narrow());
    EXPECT_EQ(sizeof(PartOfContext), 8u);
}

TEST(PartOfContext, EqualityComparesLemmaTagAndKindNotCount) {
    PartOfContext base = entry(10, 1);
    PartOfContext counted = base;
    counted.inc();
    counted.inc();
    struct Case {
        const char* what;
        PartOfContext other;
        bool equal;
    };
    const Case cases[] = {
        {"same word, other count", counted, true},  {"lemma beyond 24 bits is cut", entry(10 + 0x1000000, 1), true},
        {"other lemma", entry(11, 1), false},       {"other tag", entry(10, 2), false},
        {"narrow kind", entry(10, 1, true), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(base == c.other, c.equal);
        EXPECT_EQ(c.other == base, c.equal);
    }
}

TEST(PartOfContext, CountStopsAtItsMaximumAndKeepsTheFlag) {
    for (bool narrow : {false, true}) {
        SCOPED_TRACE(narrow);
        PartOfContext e = entry(3, 4, narrow);
        e.frequency = (narrow ? PartOfContext::_narrow_flag_bitmask : 0) | (PartOfContext::_max_frequency - 1);
        e.inc();
        EXPECT_EQ(e.count(), 2147483647u);
        e.inc();
        EXPECT_EQ(e.count(), 2147483647u);
        EXPECT_EQ(e.narrow(), narrow);
    }
}

TEST(ContextList, StaysInCountOrderWithFirstComersAheadOnTies) {
    struct Case {
        std::vector<std::uint32_t> occurrences;
        const char* list;
    };
    const Case cases[] = {
        {{1, 2, 2, 3, 3, 3}, "3:3 2:2 1:1"},
        {{1, 2, 2, 1}, "2:2 1:2"},
        {{1, 2, 3, 3}, "3:2 1:1 2:1"},
        {{1, 2, 3, 3, 2, 2}, "2:3 3:2 1:1"},
        {{5}, "5:1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.list);
        ContextList list;
        for (std::uint32_t lemma : c.occurrences) add_to_context_list(list, entry(lemma, 0));
        EXPECT_EQ(render(list), c.list);
    }
}

TEST(ContextList, SameWordKeepsOneWideAndOneNarrowEntry) {
    ContextList list;
    add_to_context_list(list, entry(1, 0, true));
    add_to_context_list(list, entry(1, 0, false));
    add_to_context_list(list, entry(1, 0, false));
    EXPECT_EQ(render(list), "1:2 1:1*");
}

TEST(ContextList, SaturatedEntryStaysWhereItIs) {
    ContextList list;
    add_to_context_list(list, entry(1, 0));
    add_to_context_list(list, entry(2, 0));
    list[1].frequency = PartOfContext::_max_frequency;
    list[0].frequency = PartOfContext::_max_frequency;
    add_to_context_list(list, entry(2, 0));
    EXPECT_EQ(render(list), "1:2147483647 2:2147483647");
}

TEST(NGramContext, RecordsOnlyWhileTracing) {
    std::deque<Word> words{testutil::word(1, 1, 1), testutil::word(2, 2, 2), testutil::word(3, 3, 3)};
    {
        testutil::NGramModel model(2, true);
        testutil::Records records;
        NGram* g = records.build(testutil::members(words, {{0, 0}, {1, 1}}), 3);
        for (std::uint32_t lemma : {7u, 8u, 8u}) g->add_to_context(entry(lemma, 0));
        g->add_to_context(PartOfContext(words[2], true));
        EXPECT_EQ(render(g->context()), "8:2 7:1 3:1*");
        // Another record's list is its own.
        NGram* h = records.build(testutil::members(words, {{0, 1}, {1, 2}}), 3);
        h->add_to_context(entry(9, 0));
        EXPECT_EQ(render(h->context()), "9:1");
        EXPECT_EQ(render(g->context()), "8:2 7:1 3:1*");
    }
    {
        testutil::NGramModel model(2, false);
        testutil::Records records;
        NGram* g = records.build(testutil::members(words, {{0, 0}, {1, 1}}), 3);
        EXPECT_EQ(g->memory_size(), 16u);
        g->add_to_context(entry(7, 0));
        EXPECT_TRUE(g->context().empty());
    }
}

}  // namespace
