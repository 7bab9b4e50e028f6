#include "store/context.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <deque>
#include <random>
#include <span>
#include <string>
#include <vector>

#include "store/ngram.h"
#include "support/context_oracle.h"
#include "support/ngram_test_util.h"

using namespace dgx;
using context_oracle::first_difference;
using context_oracle::MoveUpList;

namespace {

PartOfContext entry(std::uint32_t lemma, std::uint8_t tag, bool narrow = false) {
    return PartOfContext(TaggedLemma::make(lemma, tag), narrow);
}

// An entry that comes in with the given count, for lists that start near a limit.
PartOfContext counted(std::uint32_t lemma, std::uint32_t count, bool narrow = false) {
    PartOfContext e = entry(lemma, 0, narrow);
    e.frequency = (narrow ? PartOfContext::_narrow_flag_bitmask : 0) | count;
    return e;
}

// "lemma:count" (with a trailing '*' for narrow entries), front to back.
std::string render(const std::vector<PartOfContext>& entries) {
    std::string text;
    for (const PartOfContext& e : entries) {
        if (!text.empty()) text += ' ';
        text += context_oracle::describe(e);
    }
    return text;
}

std::string render(const ContextList& list) { return render(list.sorted()); }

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
        {{}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.list);
        ContextTables tables;
        ContextList list;
        for (std::uint32_t lemma : c.occurrences) add_to_context_list(tables, list, entry(lemma, 0));
        EXPECT_EQ(render(list), c.list);
        EXPECT_EQ(list.size(), list.sorted().size());
    }
}

TEST(ContextList, SameWordKeepsOneWideAndOneNarrowEntry) {
    ContextTables tables;
    ContextList list;
    add_to_context_list(tables, list, entry(1, 0, true));
    add_to_context_list(tables, list, entry(1, 0, false));
    add_to_context_list(tables, list, entry(1, 0, false));
    EXPECT_EQ(render(list), "1:2 1:1*");
}

TEST(ContextList, SaturatedEntryStaysWhereItIs) {
    ContextTables tables;
    ContextList list;
    add_to_context_list(tables, list, counted(1, PartOfContext::_max_frequency));
    add_to_context_list(tables, list, counted(2, PartOfContext::_max_frequency));
    add_to_context_list(tables, list, entry(2, 0));
    EXPECT_EQ(render(list), "1:2147483647 2:2147483647");
}

// Counts at and near the cap: an entry that reaches it is frozen with the stamp of the occurrence
// that brought it there, whatever comes later. The lists start from entries made near the cap
// (in the move-up list's order, highest count first), and the move-up list is the oracle.
TEST(ContextList, EntriesReachingTheCapKeepThePlaceTheyReachedItIn) {
    const std::uint32_t cap = PartOfContext::_max_frequency;
    struct Case {
        const char* what;
        std::vector<PartOfContext> start;
        std::vector<PartOfContext> occurrences;
        const char* list;
    };
    const Case cases[] = {
        {"the later one to reach the cap stays behind",
         {counted(1, cap - 1), counted(2, cap - 1)},
         {entry(2, 0), entry(1, 0), entry(2, 0), entry(1, 0)},
         "2:2147483647 1:2147483647"},
        {"a frozen entry is not counted again",
         {counted(1, cap)},
         {entry(2, 0), entry(1, 0), entry(2, 0)},
         "1:2147483647 2:2"},
        {"an entry below the cap still moves",
         {counted(1, cap), counted(2, cap - 2), counted(3, cap - 2)},
         {entry(3, 0), entry(3, 0), entry(2, 0), entry(2, 0), entry(3, 0)},
         "1:2147483647 3:2147483647 2:2147483647"},
        {"narrow and wide entries of one word reach it apart",
         {counted(1, cap - 1, true), counted(1, cap - 1)},
         {entry(1, 0), entry(1, 0, true), entry(4, 0, true)},
         "1:2147483647 1:2147483647* 4:1*"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ContextTables tables;
        ContextList list;
        MoveUpList oracle;
        for (const PartOfContext& e : c.start) {
            add_to_context_list(tables, list, e);
            oracle.add(e);
        }
        for (const PartOfContext& e : c.occurrences) {
            add_to_context_list(tables, list, e);
            oracle.add(e);
        }
        EXPECT_EQ(render(list), c.list);
        EXPECT_EQ(first_difference(list.sorted(), oracle.entries), "");
        EXPECT_TRUE(list.wide());  // counts beyond the 8-byte slots
    }
}

// Random occurrences against the move-up list: words drawn with a skew (so that some repeat
// often and most come once), a share of narrow ones, added one by one or in windows of random
// length; some lists start with their clocks just before the end, so that the stamps are
// numbered afresh on the way.
TEST(ContextList, AgreesWithTheMoveUpListOnRandomOccurrences) {
    struct Case {
        const char* what;
        std::uint32_t vocabulary;
        std::size_t occurrences;
        double skew;  // words drawn as vocabulary * u^skew
        double narrow_share;
        bool windows;  // added in windows rather than one by one
        std::uint32_t first_stamp;
        bool wide;    // 12-byte slots from the start
        bool widens;  // ends in 12-byte slots
    };
    const std::uint32_t compact_end = 1u << 21;  // the 8-byte slots' clock
    const Case cases[] = {
        {"few words, many repeats", 5, 400, 1.0, 0.3, false, 0, false, false},
        {"every word once", 3000, 3000, 1.0, 0.0, true, 0, false, false},
        {"zipf-like, one by one", 800, 5000, 3.0, 0.2, false, 0, false, false},
        {"zipf-like, in windows", 800, 5000, 3.0, 0.2, true, 0, false, false},
        {"a hot word passes 1023", 30, 6000, 6.0, 0.1, true, 0, false, true},
        {"the 8-byte clock runs out", 200, 3000, 2.0, 0.3, true, compact_end - 700, false, false},
        {"the 8-byte clock runs out at once", 50, 500, 1.5, 0.5, false, compact_end, false, false},
        {"the 32-bit clock runs out", 200, 3000, 2.0, 0.3, true, UINT32_MAX - 700, true, true},
        {"the 32-bit clock runs out at once", 50, 500, 1.5, 0.5, false, UINT32_MAX, true, true},
        {"wide slots throughout", 800, 4000, 3.0, 0.2, true, 0, true, true},
    };
    std::uint32_t seed = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::mt19937 random(seed++);
        std::uniform_real_distribution<double> unit(0.0, 1.0);
        std::uniform_int_distribution<std::size_t> window_length(1, 60);
        std::vector<PartOfContext> occurrences;
        for (std::size_t i = 0; i < c.occurrences; ++i) {
            const auto word = static_cast<std::uint32_t>(c.vocabulary * std::pow(unit(random), c.skew));
            // lemma and tag both vary, and the lemma's top byte is cut off as in the records
            occurrences.push_back(
                entry(word * 0x10003u, static_cast<std::uint8_t>(word % 7), unit(random) < c.narrow_share));
        }

        ContextTables tables;

        ContextList list(c.first_stamp, c.wide);
        MoveUpList oracle;
        std::size_t done = 0;
        while (done < occurrences.size()) {
            const std::size_t length = c.windows ? std::min(window_length(random), occurrences.size() - done) : 1;
            const std::span<const PartOfContext> window(occurrences.data() + done, length);
            if (c.windows)
                add_to_context_list(tables, list, window);
            else
                add_to_context_list(tables, list, window.front());
            for (const PartOfContext& e : window) oracle.add(e);
            done += length;
            // the order holds at every point, not just at the end
            if (done % 997 < length) {
                ASSERT_EQ(first_difference(list.sorted(), oracle.entries), "") << done;
            }
        }
        EXPECT_EQ(first_difference(list.sorted(), oracle.entries), "");
        EXPECT_EQ(list.size(), oracle.entries.size());
        EXPECT_EQ(list.wide(), c.widens);
    }
}

// A list whose 8-byte clock runs out while it holds more than half the clock's range in entries
// would be numbered afresh too often: it moves to the 12-byte slots instead, keeping its order.
TEST(ContextList, WidensWhenTheCompactClockCannotBeRenewed) {
    const std::uint32_t entries = (1u << 20) + 1000;
    const std::uint32_t repeated = 5000;
    // the clock starts so late that it runs out with the last new word
    ContextTables tables;
    ContextList list((1u << 21) - entries);
    for (std::uint32_t w = 0; w < entries; ++w) add_to_context_list(tables, list, entry(w, 0));
    EXPECT_FALSE(list.wide());
    for (std::uint32_t w = 0; w < repeated; ++w) add_to_context_list(tables, list, entry(entries - 1 - w, 0));
    EXPECT_TRUE(list.wide());
    const std::vector<PartOfContext> sorted = list.sorted();
    ASSERT_EQ(sorted.size(), entries);
    // the repeated words in the order of their second occurrence, then the rest in first-seen order
    for (std::uint32_t k = 0; k < entries; ++k) {
        const bool twice = k < repeated;
        const std::uint32_t lemma = twice ? entries - 1 - k : k - repeated;
        ASSERT_EQ(sorted[k].lemma(), lemma) << k;
        ASSERT_EQ(sorted[k].count(), twice ? 2u : 1u) << k;
    }
}

TEST(ContextList, ReleasedListStartsOver) {
    ContextTables tables;
    ContextList list;
    for (std::uint32_t w : {1u, 2u, 2u}) add_to_context_list(tables, list, entry(w, 0));
    list.release(tables);
    EXPECT_TRUE(list.empty());
    EXPECT_EQ(render(list), "");
    for (std::uint32_t w : {3u, 1u, 1u}) add_to_context_list(tables, list, entry(w, 0));
    EXPECT_EQ(render(list), "1:2 3:1");
}

TEST(NGramContext, RecordsOnlyWhileTracing) {
    std::deque<Word> words{testutil::word(1, 1, 1), testutil::word(2, 2, 2), testutil::word(3, 3, 3)};
    {
        testutil::NGramModel model(2, true);
        testutil::Records records{model.layout};
        const auto store = model.store();
        NGram* g = records.build(testutil::members(words, {{0, 0}, {1, 1}}), 3);
        for (std::uint32_t lemma : {7u, 8u, 8u}) store->add_to_context(*g, entry(lemma, 0));
        store->add_to_context(*g, PartOfContext(words[2], true));
        EXPECT_EQ(render(store->context(*g)), "8:2 7:1 3:1*");
        // Another record's list is its own.
        NGram* h = records.build(testutil::members(words, {{0, 1}, {1, 2}}), 3);
        store->add_to_context(*h, entry(9, 0));
        EXPECT_EQ(render(store->context(*h)), "9:1");
        EXPECT_EQ(render(store->context(*g)), "8:2 7:1 3:1*");
        // A window at once counts as its words one by one.
        const std::vector<PartOfContext> window{entry(7, 0), entry(9, 0), entry(7, 0)};
        store->add_to_context(*h, window);
        EXPECT_EQ(render(store->context(*h)), "9:2 7:2");
    }
    {
        testutil::NGramModel model(2, false);
        testutil::Records records{model.layout};
        const auto store = model.store();
        NGram* g = records.build(testutil::members(words, {{0, 0}, {1, 1}}), 3);
        EXPECT_EQ(g->memory_size(model.layout), 16u);
        store->add_to_context(*g, entry(7, 0));
        store->add_to_context(*g, std::vector<PartOfContext>{entry(8, 0)});
        EXPECT_TRUE(store->context(*g).empty());
        EXPECT_EQ(g->context_list(model.layout), nullptr);
    }
}

}  // namespace

// A list's entries taken in the order they last changed, with their counts, and merged into
// another list give the list of the two lists' occurrences one after the other.
TEST(ContextList, MergedListIsTheListOfBothOccurrenceSequences) {
    auto times = [](std::uint32_t lemma, std::size_t n, bool narrow = false) {
        return std::vector<PartOfContext>(n, entry(lemma, 0, narrow));
    };
    auto join = [](std::vector<std::vector<PartOfContext>> parts) {
        std::vector<PartOfContext> all;
        for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
        return all;
    };
    struct Case {
        const char* what;
        std::vector<PartOfContext> first, second;
    };
    const Case cases[] = {
        {"words of one list only", join({times(1, 1), times(2, 2)}), join({times(3, 2), times(4, 1)})},
        {"shared words gain and move behind their equals", join({times(1, 2), times(2, 1)}),
         join({times(2, 1), times(3, 2), times(1, 1), times(4, 1)})},
        {"ties fall to the later change", join({times(1, 1), times(2, 1)}), join({times(2, 1), times(1, 1)})},
        {"narrow and wide entries of a word", join({times(1, 1, true), times(1, 2)}),
         join({times(1, 2, true), times(2, 1, true)})},
        {"counts beyond the compact slots", join({times(1, 1500), times(2, 3)}),
         join({times(2, 1100), times(1, 2), times(3, 1)})},
        {"an empty list merged", join({times(1, 2), times(2, 1)}), {}},
        {"merged into an empty list", {}, join({times(2, 1), times(1, 3)})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ContextTables tables;
        ContextList merged, other, whole;
        add_to_context_list(tables, merged, c.first);
        add_to_context_list(tables, other, c.second);
        add_to_context_list(tables, whole, join({c.first, c.second}));
        std::vector<PartOfContext> parts;
        other.by_last_change(parts);
        merge_into_context_list(tables, merged, parts);
        EXPECT_EQ(render(merged), render(whole));
    }
}
