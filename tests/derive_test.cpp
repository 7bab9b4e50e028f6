// Sub-N-gram counts derived from the full N-grams against counts kept per type while reading.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "extract/extractor.h"
#include "run/run_state.h"
#include "support/extraction_test_util.h"
#include "support/test_util.h"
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

TEST(DeriveSubNGrams, RandomTreesGiveThePerTypeCounts) {
    expect_derived_equals_per_type({random_trees(7, 300), random_trees(8, 200)}, "random trees");
}

TEST(DeriveSubNGrams, TreebankGivesThePerTypeCounts) {
    const std::filesystem::path corpus = std::filesystem::path(DEPGRAM_SOURCE_DIR) / "tests" / "data" / "treebank";
    std::vector<std::string> texts;
    std::ifstream list(corpus / "list.txt");
    std::string name;
    while (std::getline(list, name))
        if (!name.empty()) texts.push_back(dgx_test::read_file(corpus / name));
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
