#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <string>
#include <tuple>
#include <vector>

#include "cli/config.h"
#include "run/datafile_loop.h"
#include "run/run_state.h"
#include "support/capture_stderr.h"
#include "support/random_trees.h"
#include "support/test_util.h"
#include "util/number_format.h"

namespace dgx {
namespace {

using dgx_test::CaptureStdout;

// One word line: lemma, tag, parent order, label; the order is its place in the sentence.
using W = std::tuple<std::string, std::string, unsigned, std::string>;

// Datafile text of the sentences, each followed by an empty line.
std::string datafile(const std::vector<std::vector<W>>& sentences) {
    std::string text;
    for (const auto& sentence : sentences) {
        unsigned order = 0;
        for (const auto& [lemma, tag, parent, label] : sentence)
            text += std::to_string(++order) + "\tform\t" + lemma + "\t" + tag + "\t" + std::to_string(parent) + "\t" +
                    label + "\n";
        text += "\n";
    }
    return text;
}

// The configuration of a run of n words per N-gram (with contexts traced when asked, as the
// option scan gives -c: a context file and tracing in the counting part); the loop reads only
// its counting part and the store's tuning.
Settings settings_for(unsigned n, bool tracing = false) {
    Settings settings;
    settings.counting.n = static_cast<unsigned char>(n);
    settings.counting.context_tracing = tracing;
    if (tracing) settings.output.context_output_file = "contexts.txt";
    return settings;
}

struct Loop {
    std::string out;
    std::string err;
};

Loop run_process(const Settings& settings, RunState& run, std::vector<std::string> files, std::size_t total) {
    Loop loop;
    CaptureStdout out;
    dgx_test::CaptureStderr err;
    process(settings, run, files, total);
    loop.out = out.text();
    loop.err = err.text();
    return loop;
}

// Standard output without the progress bars, with every seconds line replaced by "SECS".
std::vector<std::string> messages(const std::string& out) {
    std::vector<std::string> lines;
    for (const std::string& line : dgx_test::lines_of(out)) {
        if (line.empty() || line.find_first_not_of('*') == std::string::npos || line.rfind("0%", 0) == 0 ||
            line.rfind("|----", 0) == 0)
            continue;
        const std::string secs = " secs elapsed.";
        if (line.size() > secs.size() && line.compare(line.size() - secs.size(), secs.size(), secs) == 0)
            lines.push_back("SECS");
        else
            lines.push_back(line);
    }
    return lines;
}

std::vector<std::size_t> counters(const DataFileStats& s) {
    return {s.words, s.sentences, s.extracted, s.passed, s.filtered};
}

// A star of three leaves: three edges.
const std::string star =
    datafile({{{"a", "N", 0, "Pred"}, {"b", "N", 1, "Sb"}, {"c", "V", 1, "Obj"}, {"d", "N", 1, "Adv"}}});

TEST(Process, TwoEqualDatafiles) {
    const Settings settings = settings_for(2);
    RunState run(settings);
    dgx_test::TempDir dir;
    const std::string a = dir.write("a.dep", star).string();
    const std::string b = dir.write("b.dep", star).string();
    const Loop loop = run_process(settings, run, {a, b}, 2 * star.size());
    const std::string bytes = std::to_string(star.size());
    EXPECT_EQ(messages(loop.out), (std::vector<std::string>{
                                      "Processing input datafiles.",
                                      "Processing datafile: " + a,
                                      "Finished processing datafile: " + a + " (" + bytes + " bytes)",
                                      "SECS",
                                      "Overall processing progress: 50%",
                                      "Processing datafile: " + b,
                                      "Finished processing datafile: " + b + " (" + bytes + " bytes)",
                                      "SECS",
                                      "Overall processing progress: 100%",
                                      "Finished processing input datafiles.",
                                      "SECS",
                                  }));
    EXPECT_EQ(loop.err, "");
    ASSERT_EQ(run.overall_stats.size(), 2u);
    EXPECT_EQ(run.overall_stats[0].name, a);
    EXPECT_EQ(run.overall_stats[1].name, b);
    for (const NamedDataFileStats& stats : run.overall_stats)
        EXPECT_EQ(counters(stats), (std::vector<std::size_t>{4, 1, 3, 3, 0}));
    EXPECT_EQ(run.ngrams.frequency(*run.ngrams.header()), 6u);
    // without an N-gram filter nothing is filed
    EXPECT_TRUE(run.morphologic_filter_file_stats.empty());
}

TEST(Process, ProgressOfUnequalDatafiles) {
    const Settings settings = settings_for(2);
    RunState run(settings);
    dgx_test::TempDir dir;
    const std::string small = datafile({{{"a", "N", 0, "Pred"}, {"b", "N", 1, "Sb"}}});
    const std::string a = dir.write("a.dep", small).string();
    const std::string b = dir.write("b.dep", star + star).string();
    const Loop loop = run_process(settings, run, {a, b}, small.size() + 2 * star.size());
    const double first =
        100.0 * static_cast<double>(small.size()) / static_cast<double>(small.size() + 2 * star.size());
    const std::vector<std::string> lines = messages(loop.out);
    EXPECT_EQ(lines[4], "Overall processing progress: " + double2str(first, 4) + "%");
    EXPECT_EQ(lines[8], "Overall processing progress: 100%");
}

TEST(Process, DatafileRemovedAfterStartUpIsSkipped) {
    const Settings settings = settings_for(2);
    RunState run(settings);
    dgx_test::TempDir dir;
    const std::string a = dir.write("a.dep", star).string();
    const std::string b = dir.write("b.dep", star).string();
    std::filesystem::remove(b);
    const Loop loop = run_process(settings, run, {a, b}, 2 * star.size());
    EXPECT_EQ(loop.err, "WARNING: Input datafile: " + b + " cannot be opened for reading! Skipping...\n");
    const std::vector<std::string> lines = messages(loop.out);
    EXPECT_EQ(lines, (std::vector<std::string>{
                         "Processing input datafiles.",
                         "Processing datafile: " + a,
                         "Finished processing datafile: " + a + " (" + std::to_string(star.size()) + " bytes)",
                         "SECS",
                         "Overall processing progress: 50%",
                         "Finished processing input datafiles.",
                         "SECS",
                     }));
    ASSERT_EQ(run.overall_stats.size(), 1u);
    EXPECT_EQ(run.overall_stats[0].name, a);
}

TEST(Process, EmptyDatafilesReportNoProgress) {
    const Settings settings = settings_for(2);
    RunState run(settings);
    dgx_test::TempDir dir;
    const std::string a = dir.write("a.dep", "").string();
    const std::string b = dir.write("b.dep", "").string();
    const Loop loop = run_process(settings, run, {a, b}, 0);
    EXPECT_EQ(messages(loop.out), (std::vector<std::string>{
                                      "Processing input datafiles.",
                                      "Processing datafile: " + a,
                                      "Finished processing datafile: " + a + " (0 bytes)",
                                      "SECS",
                                      "Processing datafile: " + b,
                                      "Finished processing datafile: " + b + " (0 bytes)",
                                      "SECS",
                                      "Finished processing input datafiles.",
                                      "SECS",
                                  }));
    EXPECT_EQ(run.overall_stats.size(), 2u);
}

TEST(Process, FilterStatisticsPerDatafile) {
    Settings settings = settings_for(2);
    settings.counting.read.morphologic_tag_mask = "*";
    // a noun after a noun, or anything after a verb (the first pattern is for the last word)
    settings.counting.morphologic_rules = {{"N", "N"}, {"-", "V"}};
    RunState run(settings);
    dgx_test::TempDir dir;
    // the star passes a-b and a-d by the first rule and drops a-c
    const std::string star_path = dir.write("b-star.dep", star).string();
    // the chain drops a-b and passes b-c by the second rule
    const std::string chain = datafile({{{"a", "N", 0, "Pred"}, {"b", "V", 1, "Sb"}, {"c", "N", 2, "Obj"}}});
    const std::string chain_path = dir.write("a-chain.dep", chain).string();
    run_process(settings, run, {star_path, chain_path, star_path}, 2 * star.size() + chain.size());

    ASSERT_EQ(run.overall_stats.size(), 3u);
    EXPECT_EQ(counters(run.overall_stats[0]), (std::vector<std::size_t>{4, 1, 3, 2, 1}));
    EXPECT_EQ(counters(run.overall_stats[1]), (std::vector<std::size_t>{3, 1, 2, 1, 1}));
    EXPECT_EQ(counters(run.overall_stats[2]), counters(run.overall_stats[0]));

    // a path processed twice keeps one entry; each entry holds one pass only
    const auto& filed = run.morphologic_filter_file_stats;
    ASSERT_EQ(filed.size(), 2u);
    EXPECT_EQ(filed.begin()->first, chain_path);  // ordered by path
    EXPECT_EQ(filed.at(star_path).rule_counts, (std::vector<unsigned long>{2, 0}));
    EXPECT_EQ(filed.at(chain_path).rule_counts, (std::vector<unsigned long>{0, 1}));
    EXPECT_EQ(run.morphologic_filter.run_stats.rule_counts, (std::vector<unsigned long>{4, 1}));
    EXPECT_EQ(run.morphologic_filter.file_stats.rule_counts, (std::vector<unsigned long>{0, 0}));
}

#if DGX_STORE_TUNING
// True when every bucket of the type's table lists its N-grams by non-increasing frequency.
bool buckets_sorted(const NGramStore& store, unsigned type) {
    const NGramStore::Table& table = store.table(static_cast<unsigned char>(type));
    for (const NGramStore::Table::Bucket& bucket : table.buckets())
        for (std::size_t i = 1; i < bucket.size(); ++i)
            if (store.frequency(*bucket[i - 1]) < store.frequency(*bucket[i])) return false;
    return true;
}

std::string numbered(const char* prefix, int k) {
    std::string name = prefix;
    name += std::to_string(k);
    return name;
}

TEST(Process, SortLeavesTheFullTypeInInsertionOrder) {
    // 3000 distinct pairs, each first met once in turn, then met again 0 to 6 more times, so
    // that buckets hold N-grams of mixed frequencies in insertion order
    std::vector<std::vector<W>> sentences;
    for (int k = 0; k < 3000; ++k)
        sentences.push_back({{numbered("h", k), "T", 0, "Pred"}, {numbered("d", k), "T", 1, "Sb"}});
    for (int k = 0; k < 3000; ++k)
        for (int r = 0; r < (k * 7919) % 7; ++r)
            sentences.push_back({{numbered("h", k), "T", 0, "Pred"}, {numbered("d", k), "T", 1, "Sb"}});
    dgx_test::TempDir dir;
    const std::string path = dir.write("a.dep", datafile(sentences)).string();
    for (const bool sort : {false, true}) {
        // only a context run keeps the sub-types' tables, whose order the context file follows
        Settings settings = settings_for(2, true);
        settings.tuning.sort = sort;
        RunState run(settings);
        const std::vector<std::string> lines = messages(run_process(settings, run, {path}, 0).out);
        const std::vector<std::string> sorting = {"Sorting N-grams by their frequency.",
                                                  "Finished sorting N-grams by their frequency.", "SECS"};
        ASSERT_GE(lines.size(), 3u);
        EXPECT_EQ(std::vector<std::string>(lines.end() - 3, lines.end()) == sorting, sort);
        EXPECT_EQ(buckets_sorted(run.ngrams, 1), sort);
        EXPECT_EQ(buckets_sorted(run.ngrams, 2), sort);
        EXPECT_FALSE(buckets_sorted(run.ngrams, 3)) << "sort " << sort;
    }
}
#endif

const std::string termination = "\nProgram terminated due to fatal error(s). See stderr output for more info.\n";

TEST(ProcessRun, TagStoreOverflowEndsTheRunWithAHint) {
    // 300 one-word sentences with distinct tags; narrow members take 254, masked or whole
    std::string text;
    for (int k = 0; k < 300; ++k) {
        std::string line = "1\tf\tl\tT";
        line += std::to_string(1000 + k).substr(1);
        text += line + "\t0\tPred\n\n";
    }
    dgx_test::TempDir dir;
    dir.write("list.txt", "tags.dep\n");
    dir.write("tags.dep", text);
    const std::string overflow =
        "FATAL ERROR: Number of unique strings in morphologic tags store has overflowen numeric index type "
        "range!\nAt most 254 distinct tags fit: keep fewer tag positions with -m, or count UPOS tags with "
        "--tag=upos.\n";
    struct Case {
        std::vector<std::string> options;
        // empty: the run passes
        std::string err;
    };
    // the 32-bit build has no wide layout, and its message does not name it
    const bool wide = dgx::wide_members_supported;
    const std::string hint = overflow + (wide ? "Or keep up to 65534 distinct tags with --wide.\n" : "");
    const Case cases[] = {
        // the lines name the ways to fewer distinct tags, and to more room
        {{"-m", "****"}, hint},
        {{"-m", "****", "-c", "contexts.txt"}, hint},
        // whole XPOS tags take the wide layout
        {{"--tag=xpos"}, wide ? "" : overflow},
        {{"--tag=xpos", "-c", "contexts.txt"}, wide ? "" : overflow},
    };
    for (const Case& c : cases) {
        std::string tags;
        for (const std::string& option : c.options) tags += option + " ";
        std::vector<std::string> args = {"-i", "list.txt", "-n", "2", "-o", "out.txt"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        const auto r = dgx_test::run_depgram(args, dir.path());
        const std::string out = dgx_test::without_timer_line(r.out);
        if (c.err.empty()) {
            EXPECT_EQ(r.status, 0) << tags;
            EXPECT_EQ(r.err, "") << tags;
            EXPECT_NE(out.find("Finished processing datafile: tags.dep"), std::string::npos) << out;
            continue;
        }
        EXPECT_EQ(r.status, 1) << tags;
        EXPECT_EQ(r.err, c.err) << tags;
        EXPECT_NE(out.find("Processing datafile: tags.dep\n"), std::string::npos) << out;
        EXPECT_EQ(out.find("Finished processing datafile"), std::string::npos) << out;
        EXPECT_EQ(out.substr(out.size() - std::min(out.size(), termination.size())), termination) << out;
        EXPECT_EQ(dir.read("out.txt"), "") << tags;
    }
}

// Not built with AddressSanitizer, which reserves more address space than the limit allows,
// nor under an emulator, which the limit would hold instead of the program.
#if !defined(__SANITIZE_ADDRESS__) && !defined(DEPGRAM_EMULATOR)
using dgx_test::random_trees;

TEST(ProcessRun, OutOfMemoryEndsTheRunWithEmptyOutputs) {
    // random trees of 20 words over 40000 lemmas at n = 5 under 64 MB of address space (enough to
    // start): 4000 trees fit while read but not once their sub-N-grams are derived, 12000 do not
    // even fit while read
    struct Case {
        int trees;
        std::string error;
        bool read;  // the datafile was read to its end
    };
    const Case cases[] = {
        {12000, "FATAL ERROR: Program has met with out-of-memory condition while processing datafile: big.dep!\n",
         false},
        {4000, "FATAL ERROR: Not enough memory to derive the sub-N-gram counts!\n", true},
    };
    for (const Case& c : cases) {
        dgx_test::TempDir dir;
        dir.write("list.txt", "big.dep\n");
        dir.write("big.dep", random_trees(c.trees));
        const auto r = dgx_test::run_program("/bin/sh",
                                             {"-c", "ulimit -v 65536 && exec \"$0\" \"$@\"", DEPGRAM_BINARY, "-i",
                                              "list.txt", "-n", "5", "-o", "out.txt", "-s", "stats.txt"},
                                             dir.path());
        EXPECT_EQ(r.status, 1) << c.trees;
        EXPECT_EQ(r.err, c.error) << c.trees;
        const std::string out = dgx_test::without_timer_line(r.out);
        EXPECT_NE(out.find("Processing datafile: big.dep\n"), std::string::npos) << out;
        EXPECT_EQ(out.find("Finished processing datafile") != std::string::npos, c.read) << out;
        EXPECT_EQ(out.substr(out.size() - std::min(out.size(), termination.size())), termination) << out;
        EXPECT_EQ(dir.read("out.txt"), "") << c.trees;
        EXPECT_EQ(dir.read("stats.txt"), "") << c.trees;
    }
}

TEST(ProcessRun, OutOfMemoryWhileWritingNamesTheOutput) {
    // the ranked table keeps every row until the end: 24000 trees read, derive and make the
    // unranked table within 64 MB of address space, but their ranked pairs do not fit
    dgx_test::TempDir dir;
    dir.write("list.txt", "big.dep\n");
    dir.write("big.dep", random_trees(24000));
    const auto r = dgx_test::run_program("/bin/sh",
                                         {"-c", "ulimit -v 65536 && exec \"$0\" \"$@\"", DEPGRAM_BINARY, "-i",
                                          "list.txt", "-n", "2", "--tsv=table.tsv", "--sort=ll"},
                                         dir.path());
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "FATAL ERROR: Not enough memory to write the table!\n");
    const std::string out = dgx_test::without_timer_line(r.out);
    EXPECT_NE(out.find("Writing table.\n"), std::string::npos) << out;
    EXPECT_EQ(out.substr(out.size() - std::min(out.size(), termination.size())), termination) << out;
}
#endif

}  // namespace
}  // namespace dgx
