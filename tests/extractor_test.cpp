/*
 * Drives the extraction code from single steps up to whole corpora: building the dependency tree,
 * turning a subtree into a member list, picking tags for the filter, then complete passes over
 * datafiles written in memory or read from disk. Most of the pass tests follow one path: a
 * RunSetup is configured, start() hands back the RunState that later lookups read, and pass() runs
 * one extraction and returns its counters and captured output. Counts add up in the state over the
 * passes of a run, while the counters in a Pass start afresh. Expected numbers are small enough to
 * check by hand, except for the treebank, whose README lists them.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "extract/extractor.h"
#include "run/run_state.h"
#include "support/capture_stderr.h"
#include "support/extraction_test_util.h"

namespace dgx {
namespace {

using extraction_test::CaptureStdout;
using extraction_test::context_of;
using extraction_test::datafile;
using extraction_test::find;
using extraction_test::RunSetup;
using extraction_test::total_frequency;
using extraction_test::W;

// The ruler is 51 columns wide, 11 bars and 10 groups of four dashes, which is why a finished
// progress bar has 51 stars.
const std::string scale =
    "0%   10   20   30   40   50   60   70   80   90   100%\n"
    "|----|----|----|----|----|----|----|----|----|----|\n";

// Words of one sentence with the given parent orders (word i + 1 at index i), lemma wI interned
// into strings.
std::deque<Word> sentence_words(StringStores& strings, const std::vector<unsigned>& parents) {
    // Orders start at 1 because parent 0 stands for the root, so the word of order k sits at index
    // k - 1. Word w{} clears the remaining fields, which leaves the skipped flag off until a test
    // sets it.
    std::deque<Word> words;
    for (std::size_t i = 0; i < parents.size(); ++i) {
        Word w{};
        std::string lemma = "w";
        lemma += std::to_string(i + 1);
        w.lemma = strings.lemmas.store(lemma.c_str());
        w.order = static_cast<std::uint16_t>(i + 1);
        w.parent = static_cast<std::uint16_t>(parents[i]);
        words.push_back(w);
    }
    return words;
}

// The sentence of six words with parents 2, 0, 2, 5, 3, 3 as a datafile (lemmas w1 ... w6).
std::vector<W> worked_sentence() {
    // As edges this is w1-w2, w2-w3, w3-w5, w3-w6 and w4-w5: five connected pairs, the number the
    // counting test expects for n = 2.
    const unsigned parents[] = {2, 0, 2, 5, 3, 3};
    std::vector<W> words;
    for (unsigned i = 0; i < 6; ++i) {
        std::string lemma = "w";
        lemma += std::to_string(i + 1);
        words.emplace_back(lemma, "T", parents[i], "Atr");
    }
    return words;
}

// What one pass leaves behind: the counters it filled, the byte count that extract returned, and
// what it wrote to the two output streams.
struct Pass {
    DataFileStats stats;
    std::size_t bytes = 0;
    std::string out;
    std::string err;
};

// One extraction pass of the started run over in.
Pass pass(RunSetup& run, std::istream& in) {
    // Both captures have to exist before extract runs, or the progress bar and the warnings would
    // go past them. Their texts are taken after it for the same reason.
    Pass p;
    CaptureStdout out;
    dgx_test::CaptureStderr err;
    p.bytes = run.extract(in, p.stats);
    p.out = out.text();
    p.err = err.text();
    return p;
}

// A string stream can be positioned, so the size of the datafile can be measured and the pass can
// return text.size().
Pass pass(RunSetup& run, const std::string& text) {
    std::istringstream in(text);
    return pass(run, in);
}

// Puts the counters in a fixed order, words, sentences, extracted, passed, filtered, so that a
// single comparison covers them and a failure prints them together.
std::vector<std::size_t> counters(const DataFileStats& s) {
    return {s.words, s.sentences, s.extracted, s.passed, s.filtered};
}

// Node 0 is the root and node i belongs to word i, so six words make seven nodes. Word 2 has
// parent 0 and hangs on the root, words 1 and 3 hang on 2, words 5 and 6 on 3, and word 4 on 5.
TEST(BuildTree, WorkedSentence) {
    StringStores strings;
    const std::deque<Word> words = sentence_words(strings, {2, 0, 2, 5, 3, 3});
    // The root node is put in by the caller; _build_tree adds the nodes of the words behind it.
    NTreeNodes nodes(1, NTreeNode{0, 0, {}});
    _build_tree({words.cbegin(), words.cend()}, nodes);
    ASSERT_EQ(nodes.size(), 7u);
    const std::vector<std::set<std::size_t>> children = {{2}, {}, {1, 3}, {5, 6}, {}, {4}, {}};
    for (std::size_t i = 0; i < nodes.size(); ++i) {
        EXPECT_EQ(nodes[i].children, children[i]) << "node " << i;
        // The root has no word to compare with. For the others, node i matches words[i - 1].
        if (i > 0) {
            EXPECT_EQ(nodes[i].order, i);
            EXPECT_EQ(nodes[i].parent, words[i - 1].parent);
        }
    }
}

// Parents that do not lead to the root must neither hang the builder nor make it write outside the
// nodes. With parents 2 and 1 the root stays without children, and the two words list each other.
TEST(BuildTree, LoopsAndParentsBeyondTheSentence) {
    struct Case {
        std::vector<unsigned> parents;
        std::vector<std::set<std::size_t>> children;  // per node, root first
    };
    // In the last case word 2 names parent 9 in a sentence of three words. It still gets its node,
    // so there are four, but it is in no child set, not even the root's.
    const Case cases[] = {
        {{1}, {{}, {1}}},                 // a word that is its own parent
        {{2, 1}, {{}, {2}, {1}}},         // two words that are each other's parent
        {{0, 9, 1}, {{1}, {3}, {}, {}}},  // a parent beyond the sentence touches no node
    };
    StringStores strings;
    for (const Case& c : cases) {
        const std::deque<Word> words = sentence_words(strings, c.parents);
        NTreeNodes nodes(1, NTreeNode{0, 0, {}});
        _build_tree({words.cbegin(), words.cend()}, nodes);
        ASSERT_EQ(nodes.size(), c.children.size());
        for (std::size_t i = 0; i < nodes.size(); ++i)
            EXPECT_EQ(nodes[i].children, c.children[i])
                << "parents " << ::testing::PrintToString(c.parents) << " node " << i;
    }
}

// A skipped word and the words below it hang nowhere, so no subtree reaches across it.
TEST(BuildTree, SkippedWordsAreCutOut) {
    // The skipped word and its direct dependents move to the child set of node 0, which is not a
    // word and so joins nothing. This differs from a parent beyond the sentence, which leaves the
    // word in no child set at all.
    struct Case {
        std::vector<unsigned> parents;
        std::set<std::size_t> skipped;                // orders
        std::vector<std::set<std::size_t>> children;  // per node, root first
    };
    // Skipping word 3 in the first case puts 3 on the root, and with it 5 and 6, whose parent it
    // was. Word 4 stays under 5, so the pair 4-5 survives while 2-3, 3-5 and 3-6 are gone.
    const Case cases[] = {
        {{2, 0, 2, 5, 3, 3}, {3}, {{2, 3, 5, 6}, {}, {1}, {}, {}, {4}, {}}},
        {{2, 0, 2, 5, 3, 3}, {2}, {{1, 2, 3}, {}, {}, {5, 6}, {}, {4}, {}}},
        {{2, 0, 2, 5, 3, 3}, {1, 4}, {{1, 2, 4}, {}, {3}, {5, 6}, {}, {}, {}}},
        // a skipped word on a loop cuts it open
        {{2, 1}, {1}, {{1, 2}, {}, {}}},
    };
    StringStores strings;
    for (const Case& c : cases) {
        std::deque<Word> words = sentence_words(strings, c.parents);
        // The flag has to be set before the tree is built, since the builder reads it from the
        // words. Orders count from 1, hence the - 1.
        for (std::size_t order : c.skipped) words[order - 1].skipped = true;
        NTreeNodes nodes(1, NTreeNode{0, 0, {}});
        _build_tree({words.cbegin(), words.cend()}, nodes);
        ASSERT_EQ(nodes.size(), c.children.size());
        for (std::size_t i = 0; i < nodes.size(); ++i)
            EXPECT_EQ(nodes[i].children, c.children[i])
                << "skipped " << ::testing::PrintToString(c.skipped) << " node " << i;
    }
}

// A parent is given as its position inside the member list, counted from 1, and not as its order
// in the sentence. Position 0 marks the head, the member whose own parent is outside the subtree.
TEST(ExtractNgram, MemberListsAndHeads) {
    StringStores strings;
    const std::deque<Word> words = sentence_words(strings, {2, 0, 2, 5, 3, 3});
    struct Case {
        Subtree orders;
        std::vector<std::pair<unsigned, unsigned>> members;  // (parent position, word order)
        unsigned head;
    };
    // For orders 3, 4, 5 the parents in the sentence are 2, 5 and 3. Parent 2 is not a member, so
    // word 3 gets 0 and is the head; 5 is the third member and 3 the first, which gives 3 and 1.
    const Case cases[] = {
        {{2, 3}, {{0, 2}, {1, 3}}, 2},
        {{1, 2}, {{2, 1}, {0, 2}}, 2},
        {{2, 3, 5}, {{0, 2}, {1, 2 + 1}, {2, 5}}, 2},
        {{3, 4, 5}, {{0, 3}, {3, 4}, {1, 5}}, 3},
        {{1, 2, 3, 5, 6}, {{2, 1}, {0, 2}, {2, 3}, {3, 5}, {3, 6}}, 2},
    };
    for (const Case& c : cases) {
        MemberList members;
        // The iterator passed in points to the first word of the sentence, and the result points
        // into the same deque, so words must outlive both the head and the member list.
        const Buffer::const_iterator head = _extract_ngram(words.cbegin(), c.orders, members);
        std::vector<std::pair<unsigned, unsigned>> got;
        for (const auto& [parent, word] : members) got.emplace_back(parent, word->order);
        EXPECT_EQ(got, c.members) << ::testing::PrintToString(c.orders);
        EXPECT_EQ(head->order, c.head) << ::testing::PrintToString(c.orders);
    }
}

// Bit 0 of a type stands for the last member and the highest bit for the first, so the tags come
// out in reverse sentence order. A member the type leaves out keeps its place as an empty string,
// which keeps the indexes lined up with the patterns of a rule.
TEST(FilterTags, IndexedByTypeBit) {
    StringStores strings;
    std::deque<Word> words = sentence_words(strings, {0, 1, 1});
    words[0].tag = strings.tags.store("A");
    words[1].tag = strings.tags.store("B");
    words[2].tag = strings.tags.store("C");
    MemberList members;
    _extract_ngram(words.cbegin(), {1, 2, 3}, members);
    struct Case {
        unsigned type;
        std::vector<std::string> tags;
    };
    // Type 6 is binary 110: bit 0 is off, so index 0 is empty, and bits 1 and 2 pick the second
    // word, B, and the first, A.
    const Case cases[] = {
        {7, {"C", "B", "A"}}, {4, {"", "", "A"}}, {1, {"C", "", ""}}, {6, {"", "B", "A"}}, {5, {"C", "", "A"}},
    };
    // made afresh by every call, whatever the last one left
    std::vector<std::string> tags;
    for (const Case& c : cases)
        EXPECT_EQ(_filter_tags(members, static_cast<std::uint8_t>(c.type), strings.tags, tags), c.tags)
            << "type " << c.type;
}

// With n = 2 each of the five edges is one N-gram. All six lemmas differ, so the five N-grams of
// type 3 are distinct and the stored count equals the total frequency.
TEST(Extract, WorkedCountingExample) {
    RunSetup run(2);
    const RunState& state = run.start();
    const std::string text = datafile({worked_sentence()});
    const Pass p = pass(run, text);
    EXPECT_EQ(p.bytes, text.size());
    EXPECT_EQ(counters(p.stats), (std::vector<std::size_t>{6, 1, 5, 5, 0}));
    // header() is the empty N-gram, whose frequency goes up once per extracted N-gram.
    EXPECT_EQ(state.ngrams.frequency(*state.ngrams.header()), 5u);
    // every extracted N-gram offers every type once
    for (unsigned t = 1; t <= 3; ++t) EXPECT_EQ(total_frequency(state, t), 5u) << "type " << t;
    EXPECT_EQ(state.ngrams.count(3), 5u);
    for (const std::vector<std::string>& edge :
         std::vector<std::vector<std::string>>{{"w1", "w2"}, {"w2", "w3"}, {"w3", "w5"}, {"w3", "w6"}, {"w4", "w5"}})
        EXPECT_NE(find(state, 3, edge), nullptr) << edge[0] << " " << edge[1];
}

// The two-word sentence is too short for n = 3, yet its words and the sentence itself are counted;
// it just adds no subtree.
TEST(Extract, SentencesOfAllKindsAreCounted) {
    RunSetup run(3);
    const RunState& state = run.start();
    // 3 + 4 + 2 words: a chain, a star of three leaves, a pair with fewer than n words
    const std::string text = datafile({
        {{"a", "T", 0, "Pred"}, {"b", "T", 1, "Sb"}, {"c", "T", 2, "Atr"}},
        {{"d", "T", 0, "Pred"}, {"e", "T", 1, "Sb"}, {"f", "T", 1, "Obj"}, {"g", "T", 1, "Adv"}},
        {{"h", "T", 0, "Pred"}, {"i", "T", 1, "Sb"}},
    });
    const Pass p = pass(run, text);
    // the chain gives one subtree of three words, the star C(3, 2) = 3
    EXPECT_EQ(counters(p.stats), (std::vector<std::size_t>{9, 3, 4, 4, 0}));
    EXPECT_EQ(state.ngrams.frequency(*state.ngrams.header()), 4u);
    EXPECT_NE(find(state, 7, {"a", "b", "c"}), nullptr);
    // Members need not be neighbours in the sentence: d, f and g leave out e, which stands between
    // them.
    EXPECT_NE(find(state, 7, {"d", "f", "g"}), nullptr);
}

// Two outcomes look alike in the store but differ in the return value. With no accepted sentence
// the pass returns 0, even for text that is not empty; once a sentence is accepted it returns the
// size, even when no N-gram comes out.
TEST(Extract, DatafilesWithoutAnNgram) {
    struct Case {
        const char* what;
        std::string text;
        bool sized;  // returns its size rather than 0
        std::vector<std::size_t> counters;
    };
    // In the third case both sentences are refused: the first starts at order 2 rather than 1, the
    // second has q where the parent number belongs. The last case has enough words, but all of
    // them hang on the root, so no two are connected.
    const Case cases[] = {
        {"empty datafile", "", false, {0, 0, 0, 0, 0}},
        {"empty lines only", "\n\n\n", false, {0, 0, 0, 0, 0}},
        {"no sentence accepted", "2\tx\tl\tt\t0\tSb\n\n1\tx\tl\tt\tq\tSb\n", false, {0, 0, 0, 0, 0}},
        {"fewer words than n", datafile({{{"a", "T", 0, "Pred"}, {"b", "T", 1, "Sb"}}}), true, {2, 1, 0, 0, 0}},
        {"all words on the root",
         datafile({{{"a", "T", 0, "Pred"}, {"b", "T", 0, "Sb"}, {"c", "T", 0, "Sb"}}}),
         true,
         {3, 1, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        // A new run per case, because the store keeps its counts from pass to pass.
        RunSetup run(3);
        const RunState& state = run.start();
        const Pass p = pass(run, c.text);
        EXPECT_EQ(p.bytes, c.sized ? c.text.size() : 0u) << c.what;
        EXPECT_EQ(counters(p.stats), c.counters) << c.what;
        EXPECT_EQ(state.ngrams.frequency(*state.ngrams.header()), 0u) << c.what;
        // Three members give the seven types 1 to 7, and none of them may hold an N-gram.
        for (unsigned t = 1; t < 8; ++t) EXPECT_EQ(state.ngrams.count(static_cast<unsigned char>(t)), 0u) << c.what;
    }
}

// A window that reaches forward makes the reader fetch later sentences before the current one is
// finished. Those must be counted once and still be extracted at the end of the datafile, so each
// window has to give the same 12 words, 4 sentences and 8 edges.
TEST(Extract, SentencesReadAheadForTheWindowAreCounted) {
    // four chains of three words: two edges each
    std::vector<std::vector<W>> sentences;
    for (int s = 0; s < 4; ++s) sentences.push_back({{"a", "T", 0, "Pred"}, {"b", "T", 1, "Sb"}, {"c", "T", 2, "Atr"}});
    const std::string text = datafile(sentences);
    // The last window, 50 words, is wider than the whole text of 12 words, so the datafile ends
    // before the window is full.
    const ContextWindow windows[] = {{ContextWindow::sentences, 0}, {ContextWindow::sentences, 1},
                                     {ContextWindow::sentences, 2}, {ContextWindow::words, 1},
                                     {ContextWindow::words, 4},     {ContextWindow::words, 50}};
    for (const ContextWindow& window : windows) {
        RunSetup run(2);
        run.settings.counting.context_window = window;
        const RunState& state = run.start();
        const Pass p = pass(run, text);
        EXPECT_EQ(counters(p.stats), (std::vector<std::size_t>{12, 4, 8, 8, 0}))
            << "mode " << window.mode << " radius " << window.radius;
        EXPECT_EQ(state.ngrams.frequency(*state.ngrams.header()), 8u);
    }
}

// The full N-gram and its parts are tested apart, each against the patterns for its own words. A
// rejected full N-gram can therefore still leave a single word in the store.
TEST(Extract, FilterDecidesEveryTypeOnItsOwn) {
    // Type 1 is the last word alone, type 2 the first word alone; the first pattern of a rule
    // applies to the last word.
    const std::vector<W> noun_verb = {{"dog", "N", 2, "Sb"}, {"bark", "V", 0, "Pred"}};
    const std::vector<W> verb_noun = {{"bark", "V", 0, "Pred"}, {"dog", "N", 1, "Sb"}};
    struct Case {
        const char* what;
        std::vector<std::vector<std::string>> rules;
        std::vector<W> sentence;
        std::size_t passed;
        std::vector<std::size_t> counts;  // stored N-grams of types 1, 2, 3
        std::vector<unsigned long> rule_counts;
    };
    // Rule N, N on dog/N bark/V: the last word fails the first pattern, so types 1 and 3 are
    // dropped, but the first word alone fits the second pattern and type 2 is stored. The rule
    // count stays 0, as it follows the full N-gram and not its parts. A dash accepts any tag.
    const Case cases[] = {
        {"verb then noun accepted", {{"N", "V"}}, verb_noun, 1, {1, 1, 1}, {1}},
        {"noun then verb rejected", {{"N", "V"}}, noun_verb, 0, {0, 0, 0}, {0}},
        {"full rejected, first word alone accepted", {{"N", "N"}}, noun_verb, 0, {0, 1, 0}, {0}},
        {"first matching rule takes the count", {{"-", "-"}, {"N", "V"}}, verb_noun, 1, {1, 1, 1}, {1, 0}},
        {"later rule counts when the first fails", {{"X", "Y"}, {"V", "-"}}, noun_verb, 1, {1, 1, 1}, {0, 1}},
    };
    for (const Case& c : cases) {
        RunSetup run(2);
        run.mask("*");
        run.settings.counting.morphologic_rules = c.rules;
        const RunState& state = run.start();
        const Pass p = pass(run, datafile({c.sentence}));
        EXPECT_EQ(p.stats.extracted, 1u) << c.what;
        EXPECT_EQ(p.stats.passed, c.passed) << c.what;
        // passed is 0 or 1 in these cases, so the unsigned subtraction cannot wrap.
        EXPECT_EQ(p.stats.filtered, 1 - c.passed) << c.what;
        // the empty N-gram counts every extracted N-gram, filter or not
        EXPECT_EQ(state.ngrams.frequency(*state.ngrams.header()), 1u) << c.what;
        std::vector<std::size_t> counts;
        for (unsigned t = 1; t <= 3; ++t) counts.push_back(state.ngrams.count(static_cast<unsigned char>(t)));
        EXPECT_EQ(counts, c.counts) << c.what;
        // The counts for the run and for the datafile agree here because the run makes a single
        // pass.
        EXPECT_EQ(state.morphologic_filter.run_stats.rule_counts, c.rule_counts) << c.what;
        EXPECT_EQ(state.morphologic_filter.file_stats.rule_counts, c.rule_counts) << c.what;
    }
}

// Sentences "X Y w" with Y and w hanging on X: the N-gram X Y sees w in its window and right
// after it.
std::string sentences_with_context(const std::vector<std::string>& context_words) {
    // X Y is the same N-gram in all of these sentences, so its context list gathers one wide and
    // one narrow occurrence from each.
    std::vector<std::vector<W>> sentences;
    for (const std::string& w : context_words)
        sentences.push_back({{"X", "T", 0, "Pred"}, {"Y", "T", 1, "Sb"}, {w, "T", 1, "Obj"}});
    return datafile(sentences);
}

// Entries stand in falling order of count. In the second case b reaches 2 in the third sentence
// and a only in the fourth, so b stays ahead on the tie although a was seen first.
TEST(Context, ListsInCountOrder) {
    struct Case {
        std::vector<std::string> occurrences;
        std::vector<std::string> context;  // "~" marks a narrow entry
    };
    const Case cases[] = {
        {{"a", "b", "b", "c", "c", "c"}, {"c:3", "~c:3", "b:2", "~b:2", "a:1", "~a:1"}},
        {{"a", "b", "b", "a"}, {"b:2", "~b:2", "a:2", "~a:2"}},
    };
    for (const Case& c : cases) {
        RunSetup run(2, true);
        const RunState& state = run.start();
        pass(run, sentences_with_context(c.occurrences));
        const NGram* xy = find(state, 3, {"X", "Y"});
        // Stops the test before a missing N-gram is passed on as a null pointer.
        ASSERT_NE(xy, nullptr);
        EXPECT_EQ(context_of(state, xy), c.context) << ::testing::PrintToString(c.occurrences);
    }
}

// Wide words are those inside the window around the head that are not members. Narrow words are
// the neighbours just before the first member and just after the last, in the same sentence,
// whether or not the window reaches them.
TEST(Context, WideAndNarrowWords) {
    struct Case {
        const char* what;
        ContextWindow window;
        std::vector<std::vector<W>> sentences;
        unsigned type;
        std::vector<std::string> ngram;
        std::vector<std::string> context;
    };
    const std::vector<W> whole = {{"X", "T", 0, "Pred"}, {"Y", "T", 1, "Sb"}};
    // X is the head, with a directly before it and b directly after Y, so both sides have a narrow
    // word.
    const std::vector<W> inner = {
        {"a", "T", 2, "Adv"}, {"X", "T", 0, "Pred"}, {"Y", "T", 2, "Sb"}, {"b", "T", 2, "Obj"}};
    // Radius 0 in sentences means the N-gram's own sentence alone.
    const ContextWindow sentence{ContextWindow::sentences, 0};
    // Members are left out by place, not by lemma, so a second X still counts. One word around the
    // head X of a X Y b covers a, X and Y: b is outside and has no wide entry, but it follows Y
    // and keeps its narrow one. In X a b Y the words between the members are not narrow, and
    // nothing stands before X or after Y, which leaves just the wide a.
    const Case cases[] = {
        {"N-gram covering its sentence", sentence, {whole}, 3, {"X", "Y"}, {}},
        {"words on both sides", sentence, {inner}, 3, {"X", "Y"}, {"a:1", "b:1", "~a:1", "~b:1"}},
        {"member lemma at another place",
         sentence,
         {{{"X", "T", 0, "Pred"}, {"Y", "T", 1, "Sb"}, {"X", "T", 1, "Obj"}}},
         3,
         {"X", "Y"},
         {"X:1", "~X:1"}},
        {"member left out by the type", sentence, {whole}, 2, {"X"}, {"Y:1"}},
        {"next sentence in the window",
         {ContextWindow::sentences, 1},
         {whole, {{"c", "T", 0, "Pred"}}},
         3,
         {"X", "Y"},
         {"c:1"}},
        {"one word around the head", {ContextWindow::words, 1}, {inner}, 3, {"X", "Y"}, {"a:1", "~a:1", "~b:1"}},
        // the N-grams of the other head come after those of X, whose window is not Y's
        {"one word around another head of the sentence",
         {ContextWindow::words, 1},
         {{{"a", "T", 2, "Adv"}, {"X", "T", 0, "Pred"}, {"Y", "T", 2, "Sb"}, {"b", "T", 3, "Atr"}}},
         3,
         {"Y", "b"},
         {"X:1", "~X:1"}},
        {"member beyond the window",
         {ContextWindow::words, 1},
         {{{"X", "T", 0, "Pred"}, {"a", "T", 1, "Adv"}, {"b", "T", 1, "Adv"}, {"Y", "T", 1, "Sb"}}},
         3,
         {"X", "Y"},
         {"a:1"}},
        {"the window of the sentence before left behind",
         sentence,
         {{{"c", "T", 0, "Pred"}, {"d", "T", 1, "Sb"}, {"e", "T", 1, "Obj"}}, inner},
         3,
         {"X", "Y"},
         {"a:1", "b:1", "~a:1", "~b:1"}},
    };
    for (const Case& c : cases) {
        RunSetup run(2, true);
        run.settings.counting.context_window = c.window;
        const RunState& state = run.start();
        pass(run, datafile(c.sentences));
        // The lemmas are those of the members the type keeps, so type 2 is looked up with X alone.
        const NGram* gram = find(state, c.type, c.ngram);
        ASSERT_NE(gram, nullptr) << c.what;
        EXPECT_EQ(context_of(state, gram), c.context) << c.what;
    }
}

// Skipped words (here AuxX and AuxK) are no context words; the narrow context passes over them
// to the nearest other word of the sentence, and a window of words still counts them.
TEST(Context, SkippedWordsAreNoContext) {
    struct Case {
        const char* what;
        ContextWindow window;
        std::vector<W> sentence;
        std::vector<std::string> context;
    };
    const ContextWindow sentence{ContextWindow::sentences, 0};
    // The words run a p X Y q b, with p and q skipped. Two words around X reach from a to q: the
    // skipped ones use up places, so b falls outside the wide window, yet it is still the nearest
    // usable word after Y.
    const std::vector<W> around = {{"a", "T", 3, "Adv"}, {"p", "T", 3, "AuxX"}, {"X", "T", 0, "Pred"},
                                   {"Y", "T", 3, "Sb"},  {"q", "T", 3, "AuxX"}, {"b", "T", 3, "Obj"}};
    const Case cases[] = {
        {"skipped words next to the N-gram", sentence, around, {"a:1", "b:1", "~a:1", "~b:1"}},
        {"two words around the head", {ContextWindow::words, 2}, around, {"a:1", "~a:1", "~b:1"}},
        {"only skipped words on one side",
         sentence,
         {{"p", "T", 2, "AuxX"},
          {"X", "T", 0, "Pred"},
          {"Y", "T", 2, "Sb"},
          {"b", "T", 2, "Obj"},
          {"k", "T", 2, "AuxK"}},
         {"b:1", "~b:1"}},
    };
    for (const Case& c : cases) {
        RunSetup run(2, true);
        run.settings.counting.context_window = c.window;
        // Like the window, this has to be in the settings before start() is called, the order
        // followed throughout these tests.
        run.settings.counting.read.skip_relations = {"AuxX", "AuxK"};
        const RunState& state = run.start();
        pass(run, datafile({c.sentence}));
        const NGram* gram = find(state, 3, {"X", "Y"});
        ASSERT_NE(gram, nullptr) << c.what;
        EXPECT_EQ(context_of(state, gram), c.context) << c.what;
        // p hangs on X and would form a pair with it if skipped words could be members.
        EXPECT_EQ(find(state, 3, {"p", "X"}), nullptr) << c.what;
    }
}

// The context rule asks for V while all the words carry N, so no wide word gets in. Narrow words
// are not put to this filter, which is why they stay and why its rule count remains 0.
TEST(Context, FilterRejectingEveryWideWordKeepsNarrowOnes) {
    RunSetup run(2, true);
    run.mask("*");
    run.settings.counting.context_rules = {"V"};
    const RunState& state = run.start();
    const std::vector<W> words = {
        {"a", "N", 2, "Adv"}, {"X", "N", 0, "Pred"}, {"Y", "N", 2, "Sb"}, {"b", "N", 2, "Obj"}};
    pass(run, datafile({words}));
    std::size_t narrow = 0;
    for (unsigned t = 1; t <= 3; ++t)
        for (const NGram* gram : state.ngrams.table(static_cast<unsigned char>(t)))
            for (const PartOfContext& part : state.ngrams.context(*gram)) {
                EXPECT_TRUE(part.narrow()) << "type " << t;
                narrow += part.narrow();
            }
    EXPECT_EQ(context_of(state, find(state, 3, {"X", "Y"})), (std::vector<std::string>{"~a:1", "~b:1"}));
    // The loop above would also succeed on empty context lists; this makes sure that it looked at
    // something.
    EXPECT_GT(narrow, 0u);
    EXPECT_EQ(state.context_filter.run_stats.rule_counts, std::vector<unsigned long>{0});
}

// A stream that hands out a few bytes per read and whose positioning fails after a number of
// successful calls.
class Stingy : public std::streambuf {
public:
    // chunk limits one bulk read and good_seeks is the number of positioning calls that succeed. A
    // value of 0 makes the very first one fail.
    Stingy(std::string text, std::size_t chunk, int good_seeks)
        : _text(std::move(text)), _chunk(chunk), _good_seeks(good_seeks) {}

protected:
    // No get area is set up, so reads by character come through here and _pos remains the one
    // record of the position. This call looks at the character without moving on.
    int_type underflow() override {
        return _pos < _text.size() ? traits_type::to_int_type(_text[_pos]) : traits_type::eof();
    }
    // Needed besides underflow: the inherited version would advance the get pointer, and there is
    // none. This one moves _pos instead.
    int_type uflow() override {
        return _pos < _text.size() ? traits_type::to_int_type(_text[_pos++]) : traits_type::eof();
    }
    // A short count here does not mean the end of the text; that is shown by 0. With chunk 16 a
    // reader has to keep asking to get all the words.
    std::streamsize xsgetn(char* s, std::streamsize n) override {
        const std::size_t take = std::min({static_cast<std::size_t>(n), _chunk, _text.size() - _pos});
        std::memcpy(s, _text.data() + _pos, take);
        _pos += take;
        return static_cast<std::streamsize>(take);
    }
    // Asking a stream for its position also arrives here, as a move by 0 from the current place,
    // and so uses up one good call. With 4 allowed, the fifth call returns -1, the standard sign
    // of failure, and leaves _pos where it was.
    pos_type seekoff(off_type off, std::ios::seekdir dir, std::ios::openmode) override {
        if (_good_seeks-- <= 0) return pos_type(off_type(-1));
        const off_type base = dir == std::ios::beg   ? 0
                              : dir == std::ios::cur ? static_cast<off_type>(_pos)
                                                     : static_cast<off_type>(_text.size());
        _pos = static_cast<std::size_t>(base + off);
        return pos_type(static_cast<off_type>(_pos));
    }
    // Goes through seekoff so that absolute moves draw on the same allowance.
    pos_type seekpos(pos_type pos, std::ios::openmode which) override {
        return seekoff(off_type(pos), std::ios::beg, which);
    }

private:
    std::string _text;
    std::size_t _chunk;
    std::size_t _pos = 0;
    int _good_seeks;
};

// Ten chains of three words: 30 words and, for n = 2, 20 edges, the counters the progress tests
// expect whatever happens to the bar.
std::string ten_sentences() {
    std::vector<std::vector<W>> sentences(10, {{"a", "T", 0, "Pred"}, {"b", "T", 1, "Sb"}, {"c", "T", 2, "Atr"}});
    return datafile(sentences);
}

TEST(ExtractProgress, BarRunsToItsEnd) {
    RunSetup run(2);
    run.start();
    const Pass p = pass(run, ten_sentences());
    EXPECT_EQ(p.out, scale + std::string(51, '*') + "\n");
    EXPECT_EQ(p.err, "");
}

// With nothing to read, the scale is printed but neither a star nor the closing newline follows
// it.
TEST(ExtractProgress, EmptyDatafileLeavesTheScale) {
    RunSetup run(2);
    run.start();
    EXPECT_EQ(pass(run, "").out, scale);
}

// Without a size there is nothing to scale the bar to, and the pass returns 0 bytes. Extraction
// must go on regardless and count all ten sentences. The chunk is larger than the text, so short
// reads play no part here.
TEST(ExtractProgress, SizeThatCannotBeMeasured) {
    RunSetup run(2);
    run.start();
    Stingy buf(ten_sentences(), 1 << 20, 0);
    std::istream in(&buf);
    const Pass p = pass(run, in);
    EXPECT_EQ(p.bytes, 0u);
    EXPECT_EQ(p.out, scale);
    EXPECT_EQ(p.err, "WARNING: Progress bar initialization failed! Going on without progress bar display...\n");
    EXPECT_EQ(counters(p.stats), (std::vector<std::size_t>{30, 10, 20, 20, 0}));
}

TEST(ExtractProgress, PositionThatCannotBeRead) {
    RunSetup run(2);
    run.start();
    const std::string text = ten_sentences();
    // three calls measure the size; the update after the first sentence works, the second fails
    Stingy buf(text, 16, 4);
    std::istream in(&buf);
    const Pass p = pass(run, in);
    // The size was measured before the positioning began to fail, so it is still returned.
    EXPECT_EQ(p.bytes, text.size());
    // An assertion, since the substr call below would throw if the output were shorter than the
    // scale.
    ASSERT_EQ(p.out.compare(0, scale.size(), scale), 0) << p.out;
    const std::string rest = p.out.substr(scale.size());
    const std::size_t stars = rest.find_first_not_of('*');
    // The one update that worked draws at least one star, and stopping early leaves fewer than the
    // full 51.
    EXPECT_GE(stars, 1u) << p.out;
    EXPECT_LT(stars, 51u) << p.out;
    EXPECT_EQ(rest.substr(stars), "\n\n") << p.out;
    EXPECT_EQ(p.err, "WARNING: Progress bar update failed! Stopping progress bar display...\n");
    EXPECT_EQ(counters(p.stats), (std::vector<std::size_t>{30, 10, 20, 20, 0}));
}

// Connected subtrees per datafile and n, as the corpus README lists them.
std::vector<std::pair<std::string, std::vector<std::size_t>>> listed_subtree_counts(const std::string& readme) {
    std::vector<std::pair<std::string, std::vector<std::size_t>>> rows;
    std::ifstream in(readme);
    std::string line;
    while (std::getline(in, line)) {
        // Keeps table rows; headings and running text do not begin with a bar and a space.
        if (line.rfind("| ", 0) != 0) continue;
        std::vector<std::string> cells;
        // Dropping the first bar avoids an empty cell in front of the name. The closing bar adds
        // none either, as getline finds nothing after it.
        std::stringstream cut(line.substr(1));
        std::string cell;
        while (std::getline(cut, cell, '|')) {
            // A blank cell gives npos here, which erases everything; on the next line npos + 1
            // wraps to 0, and erasing from 0 in an empty string does nothing.
            cell.erase(0, cell.find_first_not_of(' '));
            cell.erase(cell.find_last_not_of(' ') + 1);
            cells.push_back(cell);
        }
        // name and the counts for n = 2 to 7
        if (cells.size() != 7 || cells[0].size() < 5 || cells[0].substr(cells[0].size() - 4) != ".dep") continue;
        std::vector<std::size_t> counts;
        for (std::size_t i = 1; i < cells.size(); ++i) {
            // Thousands separators are removed, so 1,234 becomes 1234. A cell that is not a plain
            // number ends the loop before stoul could throw, and the row is then dropped below for
            // having fewer than six counts.
            std::string digits;
            for (char ch : cells[i])
                if (ch != ',') digits += ch;
            if (digits.empty() || digits.find_first_not_of("0123456789") != std::string::npos) break;
            counts.push_back(std::stoul(digits));
        }
        if (counts.size() == 6) rows.emplace_back(cells[0], counts);
    }
    return rows;
}

const std::filesystem::path treebank = std::filesystem::path(DEPGRAM_SOURCE_DIR) / "tests" / "data" / "treebank";

// corpus: a folder whose README.md lists the connected subtrees of its datafiles
void expect_extracted_equals_the_connected_subtrees(const std::filesystem::path& corpus) {
    ASSERT_TRUE(std::filesystem::exists(corpus / "README.md")) << "no corpus at " << corpus;
    const auto rows = listed_subtree_counts((corpus / "README.md").string());
    // Without this, a README whose table no longer parses would make the loops below run over
    // nothing and pass.
    ASSERT_FALSE(rows.empty());
    for (unsigned n = 2; n <= 5; ++n) {
        // One run per n takes all the datafiles in turn, so the empty N-gram must end up with the
        // sum over them, while each pass reports its own datafile.
        RunSetup run(n);
        const RunState& state = run.start();
        std::size_t all = 0;
        for (const auto& [name, counts] : rows) {
            std::ifstream in(corpus / name);
            ASSERT_TRUE(in.is_open()) << name;
            const Pass p = pass(run, in);
            // The listed counts start at n = 2, so n = 2 is at index 0 and n = 5 at index 3.
            EXPECT_EQ(p.stats.extracted, counts[n - 2]) << name << " n=" << n;
            EXPECT_EQ(p.stats.passed, p.stats.extracted) << name << " n=" << n;
            EXPECT_EQ(p.stats.filtered, 0u) << name << " n=" << n;
            EXPECT_EQ(p.err, "") << name;
            all += p.stats.extracted;
        }
        EXPECT_EQ(state.ngrams.frequency(*state.ngrams.header()), all) << "n=" << n;
    }
}

// corpus: a folder with list.txt and its datafiles
void expect_filtered_and_passed_make_the_extracted(const std::filesystem::path& corpus) {
    ASSERT_TRUE(std::filesystem::exists(corpus / "list.txt")) << "no corpus at " << corpus;
    RunSetup run(3);
    run.mask("*");
    // nouns governed by a noun or a verb, anything at the first word
    run.settings.counting.morphologic_rules = {{"N", "N", "-"}, {"N", "V", "-"}};
    // Not const, because the datafile counters of the filter are reset below.
    RunState& state = run.start();
    std::ifstream list(corpus / "list.txt");
    std::string name;
    while (std::getline(list, name)) {
        if (name.empty()) continue;
        std::ifstream in(corpus / name);
        ASSERT_TRUE(in.is_open()) << name;
        const Pass p = pass(run, in);
        EXPECT_GT(p.stats.passed, 0u) << name;
        EXPECT_GT(p.stats.filtered, 0u) << name;
        EXPECT_EQ(p.stats.extracted, p.stats.passed + p.stats.filtered) << name;
        // An N-gram that passes is credited to the first rule it matches and to no other, so the
        // two counts add up to the passed N-grams without overlap.
        const auto& counts = state.morphologic_filter.file_stats.rule_counts;
        EXPECT_EQ(counts[0] + counts[1], p.stats.passed) << name;
        // Extraction adds to these counts, so they are cleared before the next datafile; otherwise
        // the sum above would include the earlier ones.
        state.morphologic_filter.file_stats.reset();
    }
}

TEST(ExtractTreebank, ExtractedEqualsTheConnectedSubtrees) { expect_extracted_equals_the_connected_subtrees(treebank); }

TEST(ExtractTreebank, FilteredAndPassedMakeTheExtracted) { expect_filtered_and_passed_make_the_extracted(treebank); }

// Two runs side by side in one process, each with its own store, strings and filters: pairs, and
// quadruples with their context words. The datafiles go to them in turns, and each pass counts the
// connected subtrees of its own store's n, whatever the other one counts.
TEST(ExtractTreebank, TwoRunsOfDifferentNInOneProcess) {
    const auto rows = listed_subtree_counts((treebank / "README.md").string());
    ASSERT_FALSE(rows.empty());
    // Holds all that one extraction writes to. target() hands out this Run's own parts, so the
    // results can be read from ngrams afterwards and the two runs share nothing.
    struct Run {
        explicit Run(unsigned n, bool tracing) : ngrams(NGramLayout(n, tracing), 1024, StoreTuning{}) {}
        ExtractionTarget target() { return {strings, ngrams, morphologic_filter, context_filter}; }
        StringStores strings;
        NGramStore ngrams;
        MultiRulesFilter morphologic_filter;
        UniRulesFilter context_filter;
        std::size_t extracted = 0;
    };
    Run pairs(2, false), quadruples(4, true);
    const ContextWindow window{ContextWindow::words, 2};
    // Keeps the progress bars of the many passes out of the test output.
    CaptureStdout out;
    for (const auto& [name, counts] : rows) {
        for (Run* run : {&pairs, &quadruples}) {
            // Opened again for each run, as the run before has read the stream to its end.
            std::ifstream in(treebank / name);
            ASSERT_TRUE(in.is_open()) << name;
            DataFileStats stats;
            extract(in, stats, run->target(), window, ReadOptions{});
            const unsigned n = run->ngrams.layout().n;
            EXPECT_EQ(stats.extracted, counts[n - 2]) << name << " n=" << n;
            run->extracted += stats.extracted;
        }
    }
    for (const Run* run : {&pairs, &quadruples}) {
        const NGramStore& store = run->ngrams;
        EXPECT_EQ(store.frequency(*store.header()), run->extracted) << store.layout().n;
        std::uint64_t full = 0;
        // No rules are set, so nothing is filtered: the frequencies of the full N-grams must add
        // up to the extracted ones, the same total that the empty N-gram holds.
        for (const NGram* ngram : store.table(store.layout().full_type)) {
            EXPECT_EQ(ngram->members_count(), store.layout().n);
            full += store.frequency(*ngram);
        }
        EXPECT_EQ(full, run->extracted) << store.layout().n;
    }
    // only the run that traces contexts has context words
    std::size_t listed = 0;
    // Type 15 has all four member bits set, the full quadruple, just as type 3 is the full pair.
    for (const NGram* ngram : quadruples.ngrams.table(15)) listed += quadruples.ngrams.context(*ngram).size();
    EXPECT_GT(listed, 0u);
    for (const NGram* ngram : pairs.ngrams.table(3)) ASSERT_TRUE(pairs.ngrams.context(*ngram).empty());
}

// The larger corpus (see CMakeLists.txt for when these are built)
#ifdef DEPGRAM_SHARED_DIR
TEST(ExtractCorpus, ExtractedEqualsTheConnectedSubtrees) {
    // Takes its expected counts from the README.md of this folder, while the test after it goes by
    // list.txt. If the file is missing, the test fails rather than being skipped.
    expect_extracted_equals_the_connected_subtrees(std::filesystem::path(DEPGRAM_SHARED_DIR) / "corpus");
}

TEST(ExtractCorpus, FilteredAndPassedMakeTheExtracted) {
    expect_filtered_and_passed_make_the_extracted(std::filesystem::path(DEPGRAM_SHARED_DIR) / "corpus");
}
#endif

}  // namespace
}  // namespace dgx
