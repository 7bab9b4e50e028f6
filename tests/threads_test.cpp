// Runs on more than one thread: the --threads option, the same outputs and messages for any
// number of threads, and failures of the counting thread reported as one thread reports them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "cli/config.h"
#include "cli/params.h"
#include "run/datafile_loop.h"
#include "run/run_state.h"
#include "support/argv.h"
#include "support/capture_stderr.h"
#include "support/random_trees.h"
#include "support/test_util.h"
#include "util/failure.h"

namespace dgx {
namespace {

namespace fs = std::filesystem;
using dgx_test::TempDir;

// The path is built from a compile-time macro, so the data is found whatever directory the test
// program is started in.
const fs::path data = fs::path(DEPGRAM_SOURCE_DIR) / "tests" / "data";

using dgx_test::Argv;

// Parses command lines in this process with parse_params and starts no run. An accepted row is
// checked by the number that lands in settings.threads, a refused one by its error, its usage flag
// and its cause.
TEST(ThreadsOption, ValuesAndRefusals) {
    // hardware_concurrency() may return 0 when the number cannot be told. Raising it to 1 gives
    // the value that --threads=0 has to end up with on such a machine.
    const unsigned processors = std::max(1u, std::thread::hardware_concurrency());
    struct Case {
        std::vector<std::string> args;
        std::optional<unsigned> threads;  // none: refused, naming this value
        // The text expected between the quotes of the message. Accepted rows leave it out; for the
        // row "--threads=" the empty text is itself what the message has to quote.
        std::string refused = {};
    };
    // 1024 and 1025 lie on either side of the upper bound. 4294967298 is 2^32 + 2 and would pass
    // as 2 if it were cut to 32 bits before the range check. A sign or a leading space is
    // something the C number functions accept, so those rows fail if the parser relies on them
    // alone.
    const Case cases[] = {
        {{}, 1u},
        {{"--threads=1"}, 1u},
        {{"--threads=4"}, 4u},
        {{"--threads", "3"}, 3u},
        {{"--threads=0"}, processors},
        {{"--threads=1024"}, 1024u},
        {{"--threads=007"}, 7u},
        // the later value counts
        {{"--threads=5", "--threads=2"}, 2u},
        {{"--threads=1025"}, std::nullopt, "1025"},
        {{"--threads=-1"}, std::nullopt, "-1"},
        {{"--threads=+2"}, std::nullopt, "+2"},
        {{"--threads=two"}, std::nullopt, "two"},
        {{"--threads=2x"}, std::nullopt, "2x"},
        {{"--threads= 2"}, std::nullopt, " 2"},
        {{"--threads="}, std::nullopt, ""},
        {{"--threads=4294967298"}, std::nullopt, "4294967298"},
    };
    for (const Case& c : cases) {
        // The rest of the command line is the same for each row, so a difference in the result
        // comes from the thread option. The row without arguments shows the default, one thread.
        std::vector<std::string> args = {"-i", "list.txt", "-n", "2", "-o", "out.txt"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        Argv a(args);
        const std::string where = c.args.empty() ? "(none)" : c.args.back();
        const ParamsResult r = parse_params(a.argc(), a.argv());
        if (c.threads) {
            EXPECT_TRUE(r.ok()) << where << ": " << r.error;
            EXPECT_EQ(r.settings.threads, *c.threads) << where;
        } else {
            // The error is compared whole, while the cause below is searched just for the option's
            // name and the quoted value, so the rest of its wording is free to change.
            EXPECT_EQ(r.error, "Invalid number of threads for --threads: \"" + c.refused +
                                   "\" (a whole number from 0 to 1024 expected)!")
                << where;
            EXPECT_FALSE(r.usage) << where;
            EXPECT_NE(r.cause.find("--threads"), std::string::npos) << where << ": " << r.cause;
            EXPECT_NE(r.cause.find("\"" + c.refused + "\""), std::string::npos) << where << ": " << r.cause;
        }
    }
}

// The same refusal through the real program. The list and its datafile are both there, and the
// missing out.txt shows that the run ended before it created its output.
TEST(ThreadsOption, RefusedValueEndsTheRunBeforeReading) {
    TempDir dir;
    dir.write("list.txt", "a.dep\n");
    dir.write("a.dep", "1\tf\tl\tT\t0\tPred\n\n");
    const auto r = dgx_test::run_depgram({"-i", "list.txt", "-n", "2", "-o", "out.txt", "--threads=many"}, dir.path());
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("Invalid number of threads for --threads: \"many\""), std::string::npos) << r.err;
    EXPECT_FALSE(dir.exists("out.txt"));
}

// The text with the seconds of every "... secs elapsed." line taken out.
std::string without_seconds(const std::string& text) {
    // A timed line is replaced as a whole, not just its number, so its presence and place among
    // the other lines are still compared but the words before the seconds are not.
    std::string kept;
    for (const std::string& line : dgx_test::lines_of(text)) {
        const std::string secs = " secs elapsed.";
        // The size test has to come first: for a line shorter than the suffix the subtraction
        // would wrap round and compare() would throw. The suffix has 14 characters, so "3 secs
        // elapsed." with its 15 is compared from position 1. A line that is nothing but the suffix
        // is kept as it is.
        const bool timed = line.size() > secs.size() && line.compare(line.size() - secs.size(), secs.size(), secs) == 0;
        kept += (timed ? std::string("SECS") : line) + "\n";
    }
    return kept;
}

// Every file a run left in its directory, by name.
std::vector<std::pair<std::string, std::string>> files_of(const TempDir& dir) {
    std::vector<std::pair<std::string, std::string>> files;
    for (const auto& entry : fs::directory_iterator(dir.path()))
        files.emplace_back(entry.path().filename().string(), dgx_test::read_file(entry.path()));
    // A directory iterator gives its entries in no fixed order. Sorted by name, the lists of two
    // runs that left the same files can be compared index by index.
    std::sort(files.begin(), files.end());
    return files;
}

// Each case is run with 1 to 8 threads. The run on one thread is checked by itself and kept, and
// the later ones must match it in status, both output streams and the bytes of each file in the
// directory.
TEST(Threads, EveryOutputAndMessageAsOnOneThread) {
    const std::string treebank = (data / "treebank").string() + "/";
    const std::string conllu = (data / "conllu").string() + "/";
    struct Case {
        std::string name;
        std::string dir;  // the datafiles' folder
        std::string list;
        std::vector<std::string> args;
    };
    // A case with "-f" must begin with "-n" and its value and must write stats.txt: the check of
    // the filter further down takes n from args[1] and looks for its counts in that file.
    std::vector<Case> cases = {
        {"statistics and count file",
         treebank,
         "list.txt",
         {"-n", "2", "-m", "**", "-o", "out.txt", "-s", "stats.txt", "--save-counts", "c.counts"}},
        {"n = 3 with N-gram filter",
         treebank,
         "list.txt",
         {"-n", "3", "-m", "**", "-f", "rules3.txt", "-fs", "fstats.txt", "-o", "out.txt", "-s", "stats.txt"}},
        {"contexts in sentences",
         treebank,
         "list.txt",
         {"-n", "2", "-m", "*", "-o", "out.txt", "-c", "contexts.txt", "-cs", "1"}},
        {"contexts in words, both filters",
         treebank,
         "list.txt",
         {"-n", "2", "-m", "*", "-f", "rules.txt", "-fs", "fstats.txt", "-cf", "crules.txt", "-c", "contexts.txt",
          "-cw", "3", "-o", "out.txt", "-s", "stats.txt"}},
        {"table", treebank, "list.txt", {"-n", "2", "-m", "**", "--tsv=table.tsv", "--sort=ll", "--top=40"}},
        {"sieves", treebank, "list.txt", {"-n", "2", "-o", "out.txt", "-tf", "2", "-te", "1", "-tc", "3", "-ta"}},
        {"CoNLL-U with selections",
         conllu,
         "list.txt",
         {"-n", "3", "--tag=upos", "--rel=nsubj,obj,det", "--head-tag=VERB,NOUN", "-o", "out.txt", "-s", "stats.txt",
          "--tsv=table.tsv"}},
        {"datafile listed twice", treebank, "twice.txt", {"-n", "3", "-o", "out.txt"}},
        {"tree order", treebank, "list.txt", {"-n", "3", "--order=tree", "-o", "out.txt", "--tsv=table.tsv"}},
        {"examples",
         conllu,
         "list.txt",
         {"-n", "2", "--tag=upos", "--tsv=table.tsv", "--examples=examples.tsv", "--sort=freq", "--top=50"}},
        {"5-grams", treebank, "list.txt", {"-n", "5", "-m", "*", "-o", "out.txt", "-s", "stats.txt"}},
    };
    if (dgx::wide_members_supported)
        cases.push_back({"wide layout with N-gram filter",
                         treebank,
                         "list.txt",
                         {"-n", "3", "--wide", "-m", "**", "-f", "rules3.txt", "-fs", "fstats.txt", "-o", "out.txt",
                          "-s", "stats.txt", "--save-counts", "c.counts"}});
    for (const Case& c : cases) {
        // Declared inside the loop over cases, so each case gets a reference of its own. The
        // thread counts below must start with 1, because whichever run comes first becomes that
        // reference.
        std::optional<dgx_test::RunResult> first;
        std::vector<std::pair<std::string, std::string>> first_files;
        for (const unsigned threads : {1u, 2u, 3u, 4u, 5u, 6u, 7u, 8u}) {
            // A new directory for each run: files_of() takes in whatever lies there, so an output
            // left by the run before would hide that this one failed to write it.
            TempDir dir;
            dir.write("rules.txt", "V N\nN V\nA N\n");
            // three patterns, so that they apply at n = 3: a noun under a verb or a preposition,
            // with any third member
            dir.write("rules3.txt", "- N- V-\nN- - V-\nN- R- -\n");
            dir.write("crules.txt", "N\nV\n");
            const std::string list = c.dir + "list.txt";
            if (c.dir == conllu) {
                // The CoNLL-U cases get a list of one datafile written here, so the treebank's
                // list, copied in the other branch, is not used for them.
                dir.write("list.txt", "en_ewt-dev-41-80.conllu\n");
            } else {
                // The list is copied into the run's directory because -i below names both list.txt
                // and twice.txt there. The names inside are resolved by -d. In twice.txt the
                // repeated datafile stands first and last, with another one between.
                dir.write("list.txt", dgx_test::read_file(list));
                dir.write("twice.txt", "cac-dev-151-250.dep\ncac-test-1-150.dep\ncac-dev-151-250.dep\n");
            }
            std::vector<std::string> args = {"-i", (dir / c.list).string(), "-d", c.dir};
            args.insert(args.end(), c.args.begin(), c.args.end());
            // the 32-bit build writes no count files
            if (!dgx::count_files_supported) {
                // Removes the option together with the file name after it, which is why two
                // elements go. Just this run's copy of the arguments changes, not the case.
                const auto counts = std::find(args.begin(), args.end(), "--save-counts");
                if (counts != args.end()) args.erase(counts, counts + 2);
            }
            args.push_back("--threads=" + std::to_string(threads));
            dgx_test::RunResult r = dgx_test::run_depgram(args, dir.path());
            r.out = without_seconds(dgx_test::without_timer_line(r.out));
            // the list files name the temporary folder, which differs from run to run
            for (std::string* text : {&r.out, &r.err}) {
                const std::string folder = dir.path().string();
                // After a replacement the search goes on from the same place, so each mention of
                // the folder is rewritten, as when "<folder>/list.txt" becomes "DIR/list.txt".
                for (std::size_t at = text->find(folder); at != std::string::npos; at = text->find(folder, at))
                    text->replace(at, folder.size(), "DIR");
            }
            std::vector<std::pair<std::string, std::string>> files = files_of(dir);
            if (!first) {
                EXPECT_EQ(r.status, 0) << c.name << "\n" << r.err;
                EXPECT_GT(files.size(), 3u) << c.name;
                if (std::find(c.args.begin(), c.args.end(), "-f") != c.args.end()) {
                    // the filter is in force: the statistics count N-grams on both sides of it
                    const std::string stats = dgx_test::read_file(dir / "stats.txt");
                    // For n = 3 this is "# of 3-grams ", 13 characters. With "passed: " after it,
                    // 8 more, the number starts 21 characters past the place found.
                    const std::string grams = "# of " + c.args[1] + "-grams ";
                    for (const char* count : {"passed: ", "filtered: "}) {
                        const std::size_t at = stats.find(grams + count);
                        // Has to end the test when the label is missing, since the next line
                        // computes an offset from the position. There stoull skips leading blanks
                        // and stops at the first character that is not a digit, so the text after
                        // the number does no harm.
                        ASSERT_NE(at, std::string::npos) << c.name << ": " << count << "\n" << stats;
                        EXPECT_GT(std::stoull(stats.substr(at + grams.size() + std::strlen(count))), 0u)
                            << c.name << ": " << count << "\n"
                            << stats;
                    }
                }
                first = r;
                first_files = files;
                continue;
            }
            EXPECT_EQ(r.status, first->status) << c.name << ", " << threads << " threads";
            EXPECT_EQ(r.out, first->out) << c.name << ", " << threads << " threads";
            EXPECT_EQ(r.err, first->err) << c.name << ", " << threads << " threads";
            // An assertion that ends the test, unlike the checks above it, because the loop below
            // indexes first_files by the positions of files.
            ASSERT_EQ(files.size(), first_files.size()) << c.name << ", " << threads << " threads";
            for (std::size_t i = 0; i < files.size(); ++i) {
                EXPECT_EQ(files[i].first, first_files[i].first) << c.name;
                // a count file names the datafiles, which are the same: every byte must be
                EXPECT_TRUE(files[i].second == first_files[i].second)
                    << c.name << ", " << threads << " threads: " << files[i].first << " differs";
            }
        }
    }
}

// Count files are the 64-bit build's.
#if UINTPTR_MAX > 0xFFFFFFFFu
// Count files merged alone and among datafiles: the same files and messages on any number of
// threads, and the files of one run over the datafiles they stand for.
TEST(Threads, CountFileMergesAsOnOneThread) {
    // The datafiles a and b are turned into count files and can also be listed as they are; c is
    // read just as a datafile. The paths are absolute or hold a slash, which is how the helper
    // below tells them from the count files' names.
    const std::string treebank = (data / "treebank").string() + "/";
    const std::string a = treebank + "cac-dev-151-250.dep";
    const std::string b = treebank + "cltt-train-1-100.dep";
    const std::string c = treebank + "cac-test-1-150.dep";
    struct Case {
        std::string name;
        std::vector<std::string> args;
        std::vector<std::string> list;  // "A.counts" and "B.counts" are the counts of a and b
    };
    // The order within a list is part of the case: count files come before, after and around
    // datafiles, so a merge has to keep the list's order whichever kind of file comes next.
    std::vector<Case> cases = {
        {"count files alone", {"-n", "2", "-m", "**"}, {"A.counts", "B.counts"}},
        {"among datafiles, N-gram filter", {"-n", "3", "-m", "**", "-f", "rules3.txt"}, {"A.counts", b, c}},
        {"a datafile, then a count file", {"-n", "3", "-m", "*"}, {a, "B.counts", c}},
        // the examples travel in the count files; the table's rows and examples are compared too
        {"table and examples",
         {"-n", "2", "-m", "*", "--tsv=table.tsv", "--examples=examples.tsv"},
         {"A.counts", c, "B.counts"}},
    };
    if (dgx::wide_members_supported) cases.push_back({"wide", {"--wide", "-n", "2", "-m", "**"}, {"A.counts", b, c}});
    for (const Case& k : cases) {
        // One directory serves all runs of a case, since the merges read the count files made at
        // its start. Outputs of the same name are overwritten by each run, so a text needed later
        // must be read before the next run starts.
        TempDir dir;
        dir.write("rules3.txt", "- N- V-\nN- - V-\nN- R- -\n");
        // Runs the program over a list written under the given name. The arguments are taken by
        // value, so adding -i does not touch the caller's. A list entry without a slash is a file
        // in the case's directory; others go in unchanged.
        auto run = [&](std::vector<std::string> args, const std::vector<std::string>& list, const std::string& name) {
            std::string text;
            for (const std::string& path : list)
                text += (path.find('/') == std::string::npos ? (dir / path).string() : path) + "\n";
            dir.write(name + ".txt", text);
            args.insert(args.end(), {"-i", (dir / (name + ".txt")).string()});
            return dgx_test::run_depgram(args, dir.path());
        };
        for (const auto& [name, file] : {std::pair{"A", a}, std::pair{"B", b}}) {
            // The count files are made with the case's own options, the same n, mask and filter as
            // the merge will have. Their ordinary table is not needed and goes to /dev/null.
            std::vector<std::string> args = k.args;
            args.insert(args.end(),
                        {"-o", "/dev/null", "--save-counts", (dir / (std::string(name) + ".counts")).string()});
            ASSERT_EQ(run(args, {file}, name).status, 0) << k.name;
        }
        // the datafiles the list stands for, counted in one run
        std::vector<std::string> plain;
        // Puts each count file's datafile in its place and keeps the order: {"A.counts", c,
        // "B.counts"} becomes a, c, b.
        for (const std::string& path : k.list) plain.push_back(path == "A.counts" ? a : path == "B.counts" ? b : path);
        std::vector<std::string> args = k.args;
        args.insert(args.end(), {"-o", "single.txt", "-s", "single-stats.txt"});
        ASSERT_EQ(run(args, plain, "plain").status, 0) << k.name;
        const std::string single = dir.read("single.txt");
        const bool table = std::find(k.args.begin(), k.args.end(), "--tsv=table.tsv") != k.args.end();
        // Read now, because the merges below write table.tsv and examples.tsv again under the same
        // names. Their main output goes to out.txt and leaves single.txt alone.
        const std::string single_table = table ? dir.read("table.tsv") : "";
        const std::string single_examples = table ? dir.read("examples.tsv") : "";
        if (table) {
            // Makes sure the reference has an example from c, the datafile a merge reads directly,
            // so that the comparison below covers more than examples carried in count files.
            EXPECT_NE(single_examples.find("cac-test-1-150.dep"), std::string::npos) << k.name;
        }
        std::optional<dgx_test::RunResult> first;
        std::string first_stats;
        for (const unsigned threads : {1u, 2u, 3u, 4u, 5u, 6u, 7u, 8u}) {
            // Starts again from the case's options in each round; otherwise the outputs and thread
            // counts of the earlier rounds would pile up.
            args = k.args;
            args.insert(args.end(), {"-o", "out.txt", "-s", "stats.txt", "--threads=" + std::to_string(threads)});
            dgx_test::RunResult r = run(args, k.list, "merge");
            r.out = without_seconds(dgx_test::without_timer_line(r.out));
            EXPECT_EQ(r.status, 0) << k.name << ", " << threads << " threads\n" << r.err;
            // The merge on one thread is held to the plain run as well, not just the later ones.
            // The texts are compared inside EXPECT_TRUE, so a failure names the case without
            // printing two whole files.
            EXPECT_TRUE(dir.read("out.txt") == single) << k.name << ", " << threads << " threads";
            if (table) {
                EXPECT_TRUE(dir.read("table.tsv") == single_table) << k.name << ", " << threads << " threads";
                EXPECT_TRUE(dir.read("examples.tsv") == single_examples) << k.name << ", " << threads << " threads";
            }
            if (!first) {
                first = r;
                // Statistics and messages have the merge on one thread as their reference, not the
                // plain run, whose list names different files.
                first_stats = dir.read("stats.txt");
                continue;
            }
            EXPECT_EQ(r.out, first->out) << k.name << ", " << threads << " threads";
            EXPECT_EQ(r.err, first->err) << k.name << ", " << threads << " threads";
            EXPECT_TRUE(dir.read("stats.txt") == first_stats) << k.name << ", " << threads << " threads";
        }
    }
}
#endif

using dgx_test::random_trees;

// What process() left behind: the message it ended with, what it wrote, and the counters.
struct Ending {
    // Stays empty when process() returns without a Failure, which is also how a case writes that
    // it expects a good end.
    std::string error;
    std::string out;
    std::string err;
    // Five numbers for each entry of overall_stats, in the order of the entries, so a difference
    // in a single datafile or a single counter shows.
    std::vector<std::size_t> counters;
    std::uint64_t total = 0;
    bool operator==(const Ending&) const = default;
};

// Calls process() directly instead of starting the program, so that the record and lemma limits
// can be set low and a failure falls at a chosen point of the counting.
TEST(Threads, CountingFailuresEndTheRunAsOnOneThread) {
    TempDir dir;
    const std::string path = dir.write("trees.dep", random_trees(600)).string();
    const std::string memory = "Program has met with out-of-memory condition while processing datafile: " + path + "!";
    // the second line names the store's room and the wide layout's
    const auto lemmas = [](unsigned long limit) {
        // The expected text must match what the program prints letter for letter, its spelling
        // included. The second line gives one less than the limit, so 9000 expects "At most 8999
        // distinct lemmas fit", and it is expected just where the wide layout is supported.
        const std::string full = "Number of unique strings in lemmas store has overflowen numeric index type range!";
        if (!dgx::wide_members_supported) return full;
        return full + "\nAt most " + std::to_string(limit - 1) + " distinct lemmas fit: --wide keeps up to 4294967294.";
    };
    struct Case {
        std::string name;
        std::size_t records;  // new store records before memory runs out
        // The limit given to the string store. The trees hold about 12000 lemmas, so 9000 and 3000
        // are both reached, the smaller one earlier in the file.
        unsigned long lemmas;
        std::string error;  // "" when the run ends well
    };
    // 600 trees at n = 3 give about 30000 full N-grams over 12000 lemmas, read in several batches
    const Case cases[] = {
        {"no failure", SIZE_MAX, StringStoreLimits::lemmas_limit, ""},
        {"memory in the first batch", 100, StringStoreLimits::lemmas_limit, memory},
        {"memory after several batches", 5000, StringStoreLimits::lemmas_limit, memory},
        {"lemma store full while counting goes on", SIZE_MAX, 9000, lemmas(9000)},
        // read ahead, the lemma store is full before the record limit is counted to: the
        // earlier failure is the one a single thread meets
        {"memory before the lemma store is full", 100, 3000, memory},
        {"lemma store full before memory", 25000, 3000, lemmas(3000)},
    };
    for (const Case& c : cases) {
        std::optional<Ending> single;
        for (const unsigned threads : {1u, 2u, 3u, 4u, 8u}) {
            Settings settings;
            settings.counting.n = 3;
            settings.threads = threads;
            StringStoreLimits limits;
            limits.lemmas = c.lemmas;
            // A new state for each thread count, since the stores fill up as a run goes on. The
            // lemma limit goes in at construction, the record limit must be set before process()
            // starts.
            RunState run(settings, limits);
            run.ngrams.limit_records(c.records);
            std::vector<std::string> files = {path};
            Ending ending;
            {
                // The captures last just for this block, so the texts are copied into ending
                // before it closes, and the checks after it report to the real streams.
                dgx_test::CaptureStdout out;
                dgx_test::CaptureStderr err;
                try {
                    // The list holds a single path, so the size of that file is the size of the
                    // whole input.
                    process(settings, run, files, fs::file_size(path));
                } catch (const Failure& e) {
                    ending.error = e.what();
                }
                ending.out = without_seconds(out.text());
                ending.err = err.text();
            }
            // Gathered after a failure too: a run that ends early must leave the same counters
            // behind on many threads as on one, with nothing added by datafile parts that were
            // read ahead.
            for (const NamedDataFileStats& s : run.overall_stats)
                ending.counters.insert(ending.counters.end(),
                                       {s.words, s.sentences, s.extracted, s.passed, s.filtered});
            // The header's frequency is read just for a case meant to end well. In the others
            // total stays 0 and compares equal.
            if (c.error.empty()) ending.total = run.ngrams.frequency(*run.ngrams.header());
            if (!single) {
                // The expected message is checked on the run with one thread; the others are
                // compared with that run, so they are held to the same message indirectly.
                EXPECT_EQ(ending.error, c.error) << c.name;
                single = ending;
                continue;
            }
            EXPECT_EQ(ending.error, single->error) << c.name << ", " << threads << " threads";
            EXPECT_EQ(ending.out, single->out) << c.name << ", " << threads << " threads";
            EXPECT_EQ(ending.err, single->err) << c.name << ", " << threads << " threads";
            EXPECT_EQ(ending.counters, single->counters) << c.name << ", " << threads << " threads";
            EXPECT_EQ(ending.total, single->total) << c.name << ", " << threads << " threads";
        }
    }
}

// Not built with a sanitizer, which reserves more address space than the limit allows, nor
// under an emulator, which the limit would hold instead of the program.
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__) && !defined(DEPGRAM_EMULATOR)
TEST(Threads, OutOfMemoryAsOnOneThread) {
    // under 64 MB of address space 12000 trees do not fit while read, 4000 not once derived
    struct Case {
        int trees;
        std::string error;
    };
    // The two sizes pick the stage that runs out: the larger file fails while it is being read,
    // the smaller one is read to its end and fails when the sub-N-gram counts are derived.
    const Case cases[] = {
        {12000, "FATAL ERROR: Program has met with out-of-memory condition while processing datafile: big.dep!\n"},
        {4000, "FATAL ERROR: Not enough memory to derive the sub-N-gram counts!\n"},
    };
    for (const Case& c : cases) {
        TempDir dir;
        dir.write("list.txt", "big.dep\n");
        dir.write("big.dep", random_trees(c.trees));
        // counting in partitions takes more memory than counting in order, the reading stage's
        // message all the same where reading runs out
        std::vector<const char*> thread_counts = {"--threads=1", "--threads=2"};
        // The further thread counts go with the larger file alone, where reading runs out and the
        // message does not hang on how much memory the counting takes.
        if (c.trees == 12000) thread_counts.insert(thread_counts.end(), {"--threads=3", "--threads=5"});
        for (const char* threads : thread_counts) {
            // The limit is set in a shell so that it holds for the program and not for this test
            // process; 65536 units of 1024 bytes are 64 MB. The first argument after the script
            // becomes $0, here the program, and the rest become $@. Because exec replaces the
            // shell, the status returned is the program's own.
            const auto r = dgx_test::run_program("/bin/sh",
                                                 {"-c", "ulimit -v 65536 && exec \"$0\" \"$@\"", DEPGRAM_BINARY, "-i",
                                                  "list.txt", "-n", "5", "-o", "out.txt", threads},
                                                 dir.path());
            EXPECT_EQ(r.status, 1) << c.trees << " " << threads;
            // The whole error stream is compared, so a second message, such as one from another
            // thread, would fail the test as well.
            EXPECT_EQ(r.err, c.error) << c.trees << " " << threads;
            EXPECT_EQ(dir.read("out.txt"), "") << c.trees << " " << threads;
        }
    }
}
#endif

}  // namespace
}  // namespace dgx
