// Sub-N-gram counts derived from the full N-grams against counts kept per type while reading.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <new>
#include <sstream>
#include <string>
#include <vector>

#include "extract/extractor.h"
#include "run/run_state.h"
#include "support/extraction_test_util.h"
#include "support/ngram_test_util.h"
#include "support/test_util.h"
#include "util/cancel.h"
#include "util/work_pool.h"
#include "write/output_datafile.h"

namespace dgx {
namespace {

using extraction_test::CaptureStdout;
using extraction_test::RunSetup;

// Random trees over a small vocabulary, so that sub-N-grams repeat across full N-grams.
std::string random_trees(std::uint64_t seed, unsigned sentences) {
    std::uint64_t x = seed;
    auto rnd = [&x](std::uint64_t m) {
        x = x * 6364136223846793005ULL + 1442695040888963407ULL;
        return (x >> 33) % m;
    };
    const char* tags[] = {"NA", "NB", "VB", "AA", "RR"};
    const char* labels[] = {"Sb", "Obj", "Atr", "Adv"};
    std::string text;
    for (unsigned s = 0; s < sentences; ++s) {
        const std::uint64_t size = 1 + rnd(11);
        for (std::uint64_t i = 1; i <= size; ++i) {
            const std::uint64_t parent = i == 1 ? 0 : rnd(i);  // 0 hangs a word on the root
            text += std::to_string(i) + "\tf\tl" + std::to_string(rnd(9)) + "\t" + tags[rnd(5)] + "\t" +
                    std::to_string(parent) + "\t" + labels[rnd(4)] + "\n";
        }
        text += "\n";
    }
    return text;
}

// Rules of n patterns: all nouns, or a verb at the last word; the sub-types see them through
// their own members' tags.
std::vector<std::vector<std::string>> rules_for(unsigned n) {
    return {std::vector<std::string>(n, "N"), [n] {
                std::vector<std::string> rule(n, "-");
                rule[0] = "V";
                return rule;
            }()};
}

struct Outcome {
    std::vector<std::size_t> counts;  // distinct N-grams per type
    std::string output;               // the output datafile
    std::vector<unsigned long> rule_counts;
};

// Counts the datafiles' N-grams either per type while reading or full N-grams only, then derived.
Outcome count(const std::vector<std::string>& texts, unsigned n, bool filtering, bool derive) {
    RunSetup run(n);
    run.mask("**");
    if (filtering) run.settings.counting.morphologic_rules = rules_for(n);
    RunState& state = run.start();
    state.ngrams.count_full_only(derive);
    Outcome outcome;
    {
        CaptureStdout quiet;
        for (const std::string& text : texts) {
            std::istringstream in(text);
            DataFileStats stats;
            run.extract(in, stats);
        }
        if (derive) state.ngrams.derive(state.morphologic_filter, state.strings.tags);
        std::ostringstream out;
        write(out, state.ngrams, state.strings, run.settings.rating, run.settings.output.precision);
        outcome.output = out.str();
    }
    EXPECT_EQ(state.ngrams.derived(), derive);
    for (unsigned t = 0; t < (1u << n); ++t)
        outcome.counts.push_back(state.ngrams.count(static_cast<unsigned char>(t)));
    outcome.rule_counts = state.morphologic_filter.run_stats.rule_counts;
    return outcome;
}

void expect_derived_equals_per_type(const std::vector<std::string>& texts, const std::string& what) {
    for (unsigned n = 2; n <= 5; ++n)
        for (const bool filtering : {false, true}) {
            const Outcome kept = count(texts, n, filtering, false);
            const Outcome derived = count(texts, n, filtering, true);
            const std::string where = what + " n=" + std::to_string(n) + (filtering ? " filtered" : "");
            EXPECT_EQ(derived.counts, kept.counts) << where;
            EXPECT_EQ(derived.rule_counts, kept.rule_counts) << where;
            // every block with its cells, in the same walk order
            EXPECT_EQ(derived.output, kept.output) << where;
            // the run must have something to compare
            EXPECT_GT(kept.output.size(), 1u) << where;
        }
}

std::vector<std::string> treebank_texts() {
    const std::filesystem::path corpus = std::filesystem::path(DEPGRAM_SOURCE_DIR) / "tests" / "data" / "treebank";
    std::vector<std::string> texts;
    std::ifstream list(corpus / "list.txt");
    std::string name;
    while (std::getline(list, name))
        if (!name.empty()) texts.push_back(dgx_test::read_file(corpus / name));
    return texts;
}

TEST(DeriveSubNGrams, RandomTreesGiveThePerTypeCounts) {
    expect_derived_equals_per_type({random_trees(7, 300), random_trees(8, 200)}, "random trees");
}

TEST(DeriveSubNGrams, TreebankGivesThePerTypeCounts) {
    const std::vector<std::string> texts = treebank_texts();
    ASSERT_FALSE(texts.empty());
    expect_derived_equals_per_type(texts, "treebank");
}

TEST(DeriveSubNGrams, FilterRejectingEveryFullNGramStillFeedsTheSubTypes) {
    // every full pair is a noun under a verb: the all-noun rule rejects the pairs, not the nouns
    const std::string text =
        "1\tf\tgo\tVB\t0\tPred\n2\tf\tdog\tNA\t1\tSb\n\n1\tf\tgo\tVB\t0\tPred\n2\tf\tcat\tNA\t1\tSb\n\n";
    for (const bool derive : {false, true}) {
        RunSetup run(2);
        run.mask("**");
        run.settings.counting.morphologic_rules = {{"N", "N"}};
        RunState& state = run.start();
        state.ngrams.count_full_only(derive);
        CaptureStdout quiet;
        std::istringstream in(text);
        DataFileStats stats;
        run.extract(in, stats);
        if (derive) state.ngrams.derive(state.morphologic_filter, state.strings.tags);
        EXPECT_EQ(stats.filtered, 2u);
        // type 1 is the last word alone (dog, cat), type 2 the first (go): only nouns pass
        EXPECT_EQ(state.ngrams.count(1), 2u) << derive;
        EXPECT_EQ(state.ngrams.count(2), 0u) << derive;
        EXPECT_EQ(state.ngrams.count(3), 0u) << derive;
        EXPECT_EQ(state.ngrams.frequency(*state.ngrams.header()), 2u) << derive;
    }
}

// Every derived cell and distinct count of a store, to compare one derivation with another.
struct DerivedCells {
    std::vector<std::size_t> distinct;
    std::vector<std::vector<std::uint64_t>> columns;  // by type, then walk rank
    bool operator==(const DerivedCells&) const = default;
};

DerivedCells derived_cells(const NGramStore& store) {
    DerivedCells cells;
    const unsigned full = store.layout().full_type;
    const std::size_t rows = store.count(static_cast<unsigned char>(full));
    for (unsigned t = 0; t <= full; ++t) cells.distinct.push_back(store.count(static_cast<unsigned char>(t)));
    cells.columns.resize(full);
    for (unsigned t = 1; t < full; ++t)
        for (std::size_t r = 0; r < rows; ++r) cells.columns[t].push_back(store.derived_counts().cell(t, r));
    return cells;
}

// The text up to the end of its count-th sentence.
std::string first_sentences(const std::string& text, unsigned count) {
    std::size_t at = 0;
    for (unsigned s = 0; s < count && at != std::string::npos; ++s) {
        at = text.find("\n\n", at);
        if (at != std::string::npos) at += 2;
    }
    return at == std::string::npos ? text : text.substr(0, at);
}

// A store of n-grams counted full only from the texts, with or without the rules of rules_for(n).
// cut: whether n above 5 reads only the first sentences of each text.
struct CountedStore {
    CountedStore(const std::vector<std::string>& texts, unsigned n, bool filtering, bool cut) : run(n) {
        run.mask("**");
        if (filtering) run.settings.counting.morphologic_rules = rules_for(n);
        RunState& state = run.start();
        state.ngrams.count_full_only(true);
        CaptureStdout quiet;
        for (const std::string& text : texts) {
            // long sentences have millions of subtrees of 6 and 7 words: the first sentences
            std::istringstream in(!cut || n <= 5 ? text : first_sentences(text, n == 6 ? 12 : 4));
            DataFileStats stats;
            run.extract(in, stats);
            rejected += stats.filtered;
        }
    }
    RunState& state() { return run.state(); }
    RunSetup run;
    std::size_t rejected = 0;
};

// The small types from their parents' groups, on 1, 2 and 4 threads, against every type
// projected from the full N-grams directly, on one store.
void expect_parents_give_the_direct_cells(const std::vector<std::string>& texts, const std::string& what, bool cut) {
    for (unsigned n = 2; n <= 7; ++n)
        for (const bool filtering : {false, true}) {
            const std::string where = what + " n=" + std::to_string(n) + (filtering ? " filtered" : "");
            CountedStore counted(texts, n, filtering, cut);
            RunState& state = counted.state();
            state.ngrams.derive_directly(state.morphologic_filter, state.strings.tags);
            const DerivedCells direct = derived_cells(state.ngrams);
            // something to compare: sub-N-grams, and with the filter rejected full N-grams that
            // feed the sub-types alone
            ASSERT_GT(direct.distinct[1], 0u) << where;
            EXPECT_EQ(counted.rejected > 0, filtering) << where;
            for (const unsigned threads : {1u, 2u, 4u}) {
                state.ngrams.derive(state.morphologic_filter, state.strings.tags, threads);
                EXPECT_TRUE(derived_cells(state.ngrams) == direct) << where << " threads=" << threads;
            }
        }
}

TEST(DeriveFromParents, RandomTreesGiveTheDirectCells) {
    expect_parents_give_the_direct_cells({random_trees(11, 400)}, "random trees", false);
}

TEST(DeriveFromParents, TreebankGivesTheDirectCells) {
    const std::vector<std::string> texts = treebank_texts();
    ASSERT_FALSE(texts.empty());
    expect_parents_give_the_direct_cells(texts, "treebank", true);
}

// A type's work cut for the threads: its entries in ranges (more ranges than records at eight
// threads on the smallest store, so that some are empty, and one range on one thread), its
// projections in many small pieces and rounds, so that a parent's groups are numbered across
// pieces and rounds filled from several ranges. Every cut gives the cells of the direct
// derivation, which takes one piece a type.
TEST(DeriveFromParents, TypesCutForTheThreadsGiveTheDirectCells) {
    struct Cut {
        std::size_t piece_target, round_budget;  // 0: as the program cuts
    };
    const Cut cuts[] = {{0, 0}, {1, 0}, {7, 0}, {64, 1}, {16, 4096}};
    struct Case {
        unsigned sentences, n;
        bool filtering;
    };
    const Case cases[] = {{4, 2, false}, {12, 5, true}, {60, 3, true}, {150, 4, false}, {150, 5, false},
                          {150, 5, true}, {40, 6, false}};
    for (const Case& c : cases) {
        CountedStore counted({random_trees(c.sentences + c.n, c.sentences)}, c.n, c.filtering, false);
        RunState& state = counted.state();
        state.ngrams.derive_directly(state.morphologic_filter, state.strings.tags);
        const DerivedCells direct = derived_cells(state.ngrams);
        ASSERT_GT(direct.distinct[1], 0u) << "sentences=" << c.sentences << " n=" << c.n;
        for (const Cut& cut : cuts)
            for (const unsigned threads : {1u, 2u, 3u, 8u}) {
                state.ngrams.derive_in_pieces(cut.piece_target, cut.round_budget);
                state.ngrams.derive(state.morphologic_filter, state.strings.tags, threads);
                EXPECT_TRUE(derived_cells(state.ngrams) == direct)
                    << "sentences=" << c.sentences << " n=" << c.n << (c.filtering ? " filtered" : "")
                    << " pieces of " << cut.piece_target << " rounds of " << cut.round_budget
                    << " threads=" << threads;
            }
        state.ngrams.derive_in_pieces(0, 0);
    }
}

// Pairs whose first words come in runs of the record order (2, 3, 1 and 4 records), so that the
// ranges of 2 to 5 threads (8 to 20 ranges over 10 records, some empty) end at some runs' ends and
// inside others, the records in blocks of 3 so that ranges also cross the blocks. Each record's
// cell of the first word alone is the sum of its run's counts, of the second word alone the sum
// over the pairs with its second word, worked out here from the pairs themselves.
TEST(DeriveFromParents, RangesEndingAtAGroupOrInsideOneGiveTheGroupSums) {
    testutil::NGramModel model(2);
    std::deque<Word> words;
    for (std::uint8_t w = 0; w < 8; ++w) words.push_back(testutil::word(w, w, 1));
    auto store = model.store(3);
    store->count_full_only(true);
    const std::size_t firsts[] = {0, 0, 1, 1, 1, 2, 3, 3, 3, 3};
    const std::size_t pairs = std::size(firsts);
    std::vector<std::size_t> seconds;
    std::vector<std::uint64_t> stored;
    for (std::size_t i = 0; i < pairs; ++i) {
        seconds.push_back(4 + i % 4);
        const NGram* record =
            store->merge(model.token(testutil::members(words, {{0, firsts[i]}, {1, seconds[i]}}), 3), true, i + 1);
        stored.push_back(store->frequency(*record));
    }
    store->merge(model.token(testutil::members(words, {}), 0), true, 100);
    std::vector<std::uint64_t> first_cells(pairs, 0), second_cells(pairs, 0);
    for (std::size_t i = 0; i < pairs; ++i)
        for (std::size_t j = 0; j < pairs; ++j) {
            if (firsts[j] == firsts[i]) first_cells[i] += stored[j];
            if (seconds[j] == seconds[i]) second_cells[i] += stored[j];
        }
    std::sort(first_cells.begin(), first_cells.end());
    std::sort(second_cells.begin(), second_cells.end());
    MultiRulesFilter filter;
    TagStore tags(16);
    for (const std::size_t piece_target : {0u, 1u})
        for (const unsigned threads : {1u, 2u, 3u, 4u, 5u}) {
            store->derive_in_pieces(piece_target, 0);
            store->derive(filter, tags, threads);
            const DerivedCells cells = derived_cells(*store);
            // type 2 is the first word alone, type 1 the second
            std::vector<std::uint64_t> first = cells.columns[2], second = cells.columns[1];
            std::sort(first.begin(), first.end());
            std::sort(second.begin(), second.end());
            EXPECT_EQ(first, first_cells) << "threads=" << threads << " pieces of " << piece_target;
            EXPECT_EQ(second, second_cells) << "threads=" << threads << " pieces of " << piece_target;
            EXPECT_EQ(cells.distinct[2], 4u) << threads;
            EXPECT_EQ(cells.distinct[1], 4u) << threads;
        }
}

// Counts beyond 32 bits, merged as a count file would bring them: the cells are wide and the
// sums of sub-N-grams shared by several full N-grams stop at the largest count, also where a
// type is summed from its parent's groups.
TEST(DeriveFromParents, WideCountsSaturateAsTheDirectDerivation) {
    testutil::NGramModel model(3);
    std::deque<Word> words;
    for (std::uint8_t w = 0; w < 4; ++w) words.push_back(testutil::word(w, w, 1));
    auto store = model.store();
    store->count_full_only(true);
    const std::uint64_t big = UINT64_MAX / 2;
    struct Full {
        std::size_t first, second, third;  // words of the members
        std::uint64_t count;
    };
    // all three share their first word, and the first two their first two words
    const Full fulls[] = {{0, 1, 2, big}, {0, 1, 3, 3}, {0, 2, 3, big + 2}};
    std::vector<std::uint64_t> stored;
    for (const Full& f : fulls) {
        const NGram* record = store->merge(
            model.token(testutil::members(words, {{0, f.first}, {1, f.second}, {1, f.third}}), 7), true, f.count);
        stored.push_back(store->frequency(*record));
    }
    store->merge(model.token(testutil::members(words, {}), 0), true, UINT64_MAX);
    MultiRulesFilter filter;
    TagStore tags(16);
    store->derive_directly(filter, tags);
    const DerivedCells direct = derived_cells(*store);
    for (const unsigned threads : {1u, 2u}) {
        store->derive(filter, tags, threads);
        EXPECT_TRUE(derived_cells(*store) == direct) << threads;
    }
    // type 4 is the first member alone: its sum passes 2^64 and stops there; type 6 the first two
    ASSERT_GE(stored[0], big);
    ASSERT_GE(stored[2], big);
    for (std::size_t r = 0; r < 3; ++r) EXPECT_EQ(store->derived_counts().cell(4, r), UINT64_MAX) << r;
    EXPECT_EQ(store->derived_counts().cell(6, 0), stored[0] + stored[1]);
    EXPECT_EQ(store->derived_counts().cell(6, 1), stored[0] + stored[1]);
    EXPECT_EQ(store->derived_counts().cell(6, 2), stored[2]);
    EXPECT_EQ(store->count(4), 1u);
    EXPECT_EQ(store->count(6), 2u);
}

// Memory running out in any piece of the work, on the calling thread or another, reaches the
// caller as std::bad_alloc once every thread has stopped; a later derivation is whole.
TEST(DeriveFromParents, MemoryRunningOutReachesTheCaller) {
    CountedStore counted({random_trees(5, 100)}, 4, false, false);
    RunState& state = counted.state();
    state.ngrams.derive_directly(state.morphologic_filter, state.strings.tags);
    const DerivedCells direct = derived_cells(state.ngrams);
    for (const unsigned threads : {1u, 2u, 4u})
        for (const std::size_t units : {0u, 1u, 3u}) {
            state.ngrams.limit_derive_units(units);
            EXPECT_THROW(state.ngrams.derive(state.morphologic_filter, state.strings.tags, threads), std::bad_alloc)
                << "threads=" << threads << " units=" << units;
        }
    state.ngrams.limit_derive_units(SIZE_MAX);
    state.ngrams.derive(state.morphologic_filter, state.strings.tags, 4);
    EXPECT_TRUE(derived_cells(state.ngrams) == direct);
}

// Threads the system refuses to start leave fewer workers, down to none, for the same cells; memory
// running out on one of them still reaches the caller.
TEST(DeriveFromParents, FewerThreadsThanAskedForGiveTheSameCells) {
    CountedStore counted({random_trees(9, 150)}, 5, true, false);
    RunState& state = counted.state();
    state.ngrams.derive_directly(state.morphologic_filter, state.strings.tags);
    const DerivedCells direct = derived_cells(state.ngrams);
    for (const std::size_t started : {0u, 1u, 2u}) {
        const ThreadStartLimit limit(started);
        state.ngrams.derive(state.morphologic_filter, state.strings.tags, 4);
        EXPECT_TRUE(derived_cells(state.ngrams) == direct) << "started=" << started;
        state.ngrams.limit_derive_units(2);
        EXPECT_THROW(state.ngrams.derive(state.morphologic_filter, state.strings.tags, 4), std::bad_alloc)
            << "started=" << started;
        state.ngrams.limit_derive_units(SIZE_MAX);
    }
}

// A cancel request made before the derivation stops it before any unit starts, on any number of
// threads, and in the direct derivation too; once cleared, a derivation is whole.
TEST(DeriveFromParents, CancelRequestStopsTheDerivation) {
    struct ClearCancel {
        ~ClearCancel() { clear_cancel(); }
    } clear_after;
    CountedStore counted({random_trees(5, 100)}, 5, false, false);
    RunState& state = counted.state();
    state.ngrams.derive_directly(state.morphologic_filter, state.strings.tags);
    const DerivedCells direct = derived_cells(state.ngrams);
    request_cancel();
    for (const unsigned threads : {1u, 2u, 4u})
        EXPECT_THROW(state.ngrams.derive(state.morphologic_filter, state.strings.tags, threads), Cancelled)
            << "threads=" << threads;
    EXPECT_THROW(state.ngrams.derive_directly(state.morphologic_filter, state.strings.tags), Cancelled);
    clear_cancel();
    state.ngrams.derive(state.morphologic_filter, state.strings.tags, 4);
    EXPECT_TRUE(derived_cells(state.ngrams) == direct);
}

// The whole program: a context run still counts every type while reading, a run without
// contexts derives them; the output datafile and the statistics file must not tell them apart.
TEST(DeriveSubNGrams, ContextRunsAndPlainRunsWriteTheSameCounts) {
    const std::filesystem::path corpus = std::filesystem::path(DEPGRAM_SOURCE_DIR) / "tests" / "data" / "treebank";
    dgx_test::TempDir dir;
    dir.write("contexts.txt", "N\nV\n");
    struct Case {
        unsigned n;
        std::vector<std::string> context;  // options of the context run
        bool filtering;
    };
    const Case cases[] = {
        {2, {"-cs", "1"}, false},
        {3, {"-cw", "3"}, true},
        {3, {"-cw", "2", "-cf", "contexts.txt"}, false},
        {4, {"-cs", "0", "-cf", "contexts.txt"}, true},
#if DGX_STORE_TUNING
        {2, {"-cs", "1", "-xs"}, true},
        {3, {"-cw", "4", "-xs"}, false},
#endif
    };
    for (const Case& c : cases) {
        std::string rules;
        for (const auto& rule : rules_for(c.n)) {
            for (std::size_t i = 0; i < rule.size(); ++i) rules += (i ? " " : "") + rule[i];
            rules += "\n";
        }
        dir.write("rules.txt", rules);
        std::vector<std::string> common = {
            "-i", (corpus / "list.txt").string(), "-d", corpus.string() + "/", "-n", std::to_string(c.n), "-m", "**"};
        if (c.filtering) common.insert(common.end(), {"-f", "rules.txt"});
        std::vector<std::string> plain = common, traced = common;
        plain.insert(plain.end(), {"-o", "plain.out", "-s", "plain.stats"});
        traced.insert(traced.end(), {"-o", "traced.out", "-s", "traced.stats", "-c", "traced.ctx"});
        traced.insert(traced.end(), c.context.begin(), c.context.end());
        const std::string what = "n=" + std::to_string(c.n) + " " + c.context.front() + (c.filtering ? " -f" : "");
        ASSERT_EQ(dgx_test::run_depgram(plain, dir.path()).status, 0) << what;
        ASSERT_EQ(dgx_test::run_depgram(traced, dir.path()).status, 0) << what;
        EXPECT_GT(dir.read("plain.out").size(), 1u) << what;
        EXPECT_EQ(dir.read("plain.out"), dir.read("traced.out")) << what;
        EXPECT_EQ(dir.read("plain.stats"), dir.read("traced.stats")) << what;
    }
}

}  // namespace
}  // namespace dgx
