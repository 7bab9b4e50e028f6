// Whole runs of the built program: small shipped corpora against output files derived by hand,
// the closing messages, write failures, and a self-consistency check over real treebank text.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "cli/config.h"
#include "support/blocks_util.h"
#include "support/test_util.h"

namespace {

namespace fs = std::filesystem;
using dgx_test::lines_of;
using dgx_test::read_file;
using dgx_test::run_depgram;
using dgx_test::TempDir;

// Built from a compile-time macro, so the tests find their data whatever directory the test
// program starts in. It is also passed as the second argument of run_depgram, against which
// relative names such as list.txt are resolved.
const fs::path fixtures = fs::path(DEPGRAM_SOURCE_DIR) / "tests" / "data" / "e2e";

// One run on the shipped corpora: the arguments (output paths as "@name", made absolute in a
// fresh directory) and, for every output, its expected file.
struct Case {
    const char* name;
    std::vector<std::string> args;
    // The key must repeat an argument including its "@"; the test strips that one character to get
    // the file name inside the temporary directory.
    std::map<std::string, std::string> expected;  // "@name" -> file under expected/
    // The complete expected stderr, not a part of it: "" demands a run without any warning.
    const char* warnings;
};

// Each case runs in its own directory and must match on three counts: exit status, whole stderr,
// and every listed output file. Where the store's walking order is the one the expected files were
// written in, the bytes must be equal; otherwise the files are cut into blocks and compared as
// sorted lists.
TEST(EndToEnd, SmallCorporaGiveTheHandDerivedFiles) {
    // Each case needs "-n" followed by its value, because the block comparison below looks that
    // value up in the arguments without testing whether the search succeeded.
    const Case cases[] = {
        {"bigrams with statistics and contexts",
         {"-i", "list.txt", "-n", "2", "-o", "@out", "-s", "@stats", "-c", "@ctx"},
         {{"@out", "small.out"}, {"@stats", "small.stats"}, {"@ctx", "small.ctx"}},
         ""},
        {"bigrams through sieve and threshold at precision 4",
         {"-i", "list.txt", "-n", "2", "-o", "@out", "-tf", "2", "-tc", "3", "-p", "4"},
         {{"@out", "small-sieved.out"}},
         ""},
        {"bigrams through the N-gram filter, datafiles listed in reverse",
         {"-i", "list-ba.txt", "-n", "2", "-m", "*", "-f", "rules.txt", "-fs", "@fstats", "-s", "@stats", "-o", "@out"},
         {{"@out", "filtered.out"}, {"@stats", "filtered.stats"}, {"@fstats", "filtered.fstats"}},
         // the three-pattern line is skipped, as it always was, but no longer silently
         "WARNING: Rule file rules.txt, line 2 skipped: 3 patterns, N-grams have 2 words.\n"},
        {"trigrams with a two-position mask and contexts",
         {"-i", "list-c.txt", "-n", "3", "-m", "*-", "-o", "@out", "-s", "@stats", "-c", "@ctx", "-tz", "5"},
         {{"@out", "trigram.out"}, {"@stats", "trigram.stats"}, {"@ctx", "trigram.ctx"}},
         "WARNING: z score evaluation only available for N equal 2. Threshold ignored...\n"},
    };
    for (const Case& c : cases) {
        TempDir dir;
        std::vector<std::string> args = c.args;
        // Works on a copy, as the cases are const. "@out" becomes the absolute path of out in the
        // fresh directory, while "-p" or "4" stay as they are. An absolute path is needed since
        // the program resolves relative names in the fixtures, which must not be written to.
        for (std::string& a : args)
            if (a[0] == '@') a = (dir / a.substr(1)).string();
        const auto r = run_depgram(args, fixtures);
        // Fatal, because after a failed run the output files say nothing useful; the warning check
        // that follows is not, so the files are still compared when only stderr differs.
        ASSERT_EQ(r.status, 0) << c.name << "\n" << r.err;
        EXPECT_EQ(r.err, c.warnings) << c.name;
        for (const auto& [file, golden] : c.expected) {
            const std::string actual = dir.read(file.substr(1));
            const std::string expected = read_file(fixtures / "expected" / golden);
#if DGX_STORE_TUNING
            EXPECT_EQ(actual, expected) << c.name << ": " << golden;
#else
            // The 32-bit build's chained tables walk the same N-grams in another order.
            const unsigned n = static_cast<unsigned>(std::stoul(*(std::find(args.begin(), args.end(), "-n") + 1)));
            // Context files have a nested structure whose block borders depend on n, so they need
            // another splitter than the other outputs, which are cut into runs of lines.
            const bool contexts = fs::path(golden).extension() == ".ctx";
            // Sorting removes the order but keeps repeats, so a block written twice or left out
            // still makes the two lists differ.
            const auto blocks = [&](const std::string& text) {
                return dgx_test::sorted(contexts ? dgx_test::context_blocks(text, n) : dgx_test::line_runs(text));
            };
            const auto expected_blocks = blocks(expected);
            // Checked on the expected side first: if the shipped file itself could not be split,
            // equal "malformed" entries on both sides might pass for agreement. rfind with
            // position 0 is a prefix test, giving 0 just when the block starts with the word.
            for (const std::string& b : expected_blocks) ASSERT_NE(b.rfind("malformed", 0), 0u) << golden << ": " << b;
            EXPECT_EQ(blocks(actual), expected_blocks) << c.name << ": " << golden;
            // The length does not depend on the order of blocks, so it can be compared directly
            // and would reveal extra or lost bytes between them.
            EXPECT_EQ(actual.size(), expected.size()) << c.name << ": " << golden;
#endif
        }
    }
}

// Asks for all four optional and required outputs at once so that every writing stage has to
// report. -fs is given without -f on purpose, which brings in the warning checked at the end.
TEST(EndToEnd, WritingStagesAndClosingMessagesInOrder) {
    TempDir dir;
    const auto r = run_depgram({"-i", "list.txt", "-n", "2", "-o", (dir / "out").string(), "-c", (dir / "ctx").string(),
                                "-s", (dir / "stats").string(), "-fs", (dir / "fstats").string()},
                               fixtures);
    ASSERT_EQ(r.status, 0) << r.err;
    const char* messages[] = {"Writing statistics file.\n",
                              "Finished writing statistics file.\n",
                              "Writing morphologic filter statistics file.\n",
                              "Finished writing morphologic filter statistics file.\n",
                              "Writing output datafile.\n",
                              "Finished writing output datafile.\n",
                              "Writing contexts to file.\n",
                              "Finished writing contexts to file.\n",
                              "Bye!\n"};
    // The search starts from the end of input processing, so a matching text printed earlier
    // cannot stand in for a closing message.
    std::size_t at = r.out.find("Finished processing input datafiles.\n");
    ASSERT_NE(at, std::string::npos) << r.out;
    for (const char* m : messages) {
        // Each search resumes where the previous message began, which enforces the order. The
        // overlap does no harm: the search is case-sensitive, so "Writing statistics file." cannot
        // be found inside "Finished writing statistics file.".
        const std::size_t next = r.out.find(m, at);
        ASSERT_NE(next, std::string::npos) << "missing or out of order: " << m << "\n" << r.out;
        at = next;
    }
    // every "Finished writing" line is followed by its seconds line
    const auto lines = lines_of(r.out);
    // The bound keeps lines[i + 1] valid. No "Finished writing" line escapes by being last, since
    // the loop above has already required "Bye!" after all of them.
    for (std::size_t i = 0; i + 1 < lines.size(); ++i) {
        // The prefix leaves out "Finished processing input datafiles.", for which no seconds line
        // is demanded here.
        if (lines[i].rfind("Finished writing", 0) == 0) {
            EXPECT_NE(lines[i + 1].find(" secs elapsed."), std::string::npos) << lines[i];
        }
    }
    // -fs without -f: the warning, and the overall header alone
    EXPECT_EQ(r.err,
              "WARNING: Morphologic filter is not turn on (parameter -f not specified). Morphologic filter stats "
              "cannot be retrieved...\n");
    EXPECT_EQ(dir.read("fstats"), "Overall passed 2-grams statistics:\n\n");
}

// The empty case: with no N-gram to write, the output and context files still get the one line
// break that closes them after their last block, so they hold a single "\n" and are not empty.
TEST(EndToEnd, NoNGramLeavesSingleLineBreaks) {
    TempDir dir;
    // sentences of one word each, and one whose only edge is cut off as a two-tree sentence
    dir.write("one.dep", "1\ta\ta\tX\t0\tPred\n\n1\tb\tb\tX\t0\tPred\n2\tc\tc\tX\t0\tPred\n\n");
    dir.write("list.txt", "one.dep\n");
    // The output names are relative here, unlike in the other tests, so they land in the temporary
    // directory only because the program runs there.
    const auto r = run_depgram({"-i", "list.txt", "-n", "2", "-o", "out", "-c", "ctx", "-s", "stats"}, dir.path());
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(dir.read("out"), "\n");
    EXPECT_EQ(dir.read("ctx"), "\n");
    // Three words in two sentences give the lemmas a, b and c and the single tag X. Type 0, the
    // entry with no member fixed, counts 1 even though nothing was extracted; the types with
    // members stay at 0.
    EXPECT_EQ(dir.read("stats"),
              "Statistics for datafile one.dep:\n# of words: 3\n# of sentences: 2\n# of 2-grams extracted: 0\n\n"
              "Overall datafiles statistics:\n# of words: 3\n# of sentences: 2\n# of 2-grams extracted: 0\n\n"
              "Strings storage statistics:\n# of unique lemmas: 3\n# of unique tags: 1\n\n"
              "2-grams storage statistics:\n# of unique 2-grams of type 0: 1\n# of unique 2-grams of type 1: 0\n"
              "# of unique 2-grams of type 2: 0\n# of unique 2-grams of type 3: 0\n\n");
}

// On Linux /dev/full can be opened but refuses data as if the disk were full, so the failure comes
// from writing or flushing, not from opening. The run must then stop in the stage concerned, with
// no "Finished" line for it and no "Bye!".
TEST(EndToEnd, FailedWriteEndsTheRunWithAFatalError) {
    if (!fs::exists("/dev/full")) GTEST_SKIP() << "/dev/full is not available";
    struct Failing {
        const char* option;
        const char* stage;  // the writing message that is shown, without its "Finished" line
    };
    const Failing cases[] = {
        {"-o", "Writing output datafile."},
        {"-s", "Writing statistics file."},
        {"-fs", "Writing morphologic filter statistics file."},
        {"-c", "Writing contexts to file."},
    };
    for (const Failing& c : cases) {
        TempDir dir;
        std::vector<std::string> args{"-i",  "list.txt",
                                      "-n",  "2",
                                      "-c",  (dir / "ctx").string(),
                                      "-s",  (dir / "stats").string(),
                                      "-fs", (dir / "fstats").string(),
                                      "-o",  (dir / "out").string()};
        // Only the value after the option under test is replaced: for "-s", at index 6, that is
        // index 7. The other three outputs stay writable, so the failure can come from one stage
        // alone.
        for (std::size_t i = 0; i + 1 < args.size(); ++i)
            if (args[i] == c.option) args[i + 1] = "/dev/full";
        const auto r = run_depgram(args, fixtures);
        EXPECT_EQ(r.status, 1) << c.option;
        EXPECT_NE(r.err.find("FATAL ERROR: Cannot write file: /dev/full!\n"), std::string::npos) << c.option << r.err;
        // The timer line is taken out first because its text varies from run to run and the checks
        // below look at exact text, including the very end of the output.
        const std::string out = dgx_test::without_timer_line(r.out);
        const std::string stage = std::string(c.stage) + "\n";
        const std::string notice = "\nProgram terminated due to fatal error(s). See stderr output for more info.\n";
        ASSERT_NE(out.find(stage), std::string::npos) << c.option << out;
        // Rebuilds the closing message from the opening one by lowering its first letter: "Writing
        // output datafile." becomes "Finished writing output datafile.". The + 1 on the pointer
        // skips the letter already added.
        EXPECT_EQ(out.find("Finished " + std::string(1, static_cast<char>(std::tolower(c.stage[0]))) + (c.stage + 1)),
                  std::string::npos)
            << c.option;
        EXPECT_EQ(out.find("Bye!"), std::string::npos) << c.option;
        // Needs an output at least as long as the notice; with a shorter one the subtraction wraps
        // around and substr throws, which also fails the test.
        EXPECT_EQ(out.substr(out.size() - notice.size()), notice) << c.option;
        if (std::string(c.option) == "-s") {
            EXPECT_EQ(dir.read("out"), "") << "the output datafile is written later";
        }
    }
}

// ---- self-consistency over real treebank text ----

std::map<std::string, std::uint64_t> stats_numbers(const std::string& text) {
    // "Overall" section counters and the per-type counts
    std::map<std::string, std::uint64_t> numbers;
    // Every datafile has a section with the same counter names, so those lines count only between
    // the "Overall" header and the next empty line. The "# of unique" lines are taken from any
    // section.
    bool overall = false;
    for (const std::string& line : lines_of(text)) {
        if (line == "Overall datafiles statistics:") overall = true;
        if (line.empty()) overall = false;
        // The last ": " separates key and number: "# of words: 3" gives "# of words" and 3. A
        // section header ends in a bare colon without a space and is passed over here.
        const auto colon = line.rfind(": ");
        if (colon == std::string::npos) continue;
        const std::string key = line.substr(0, colon);
        if (overall || key.rfind("# of unique", 0) == 0) numbers[key] = std::stoull(line.substr(colon + 2));
    }
    return numbers;
}

// Keeps empty fields, so a line with k tabs always gives k + 1 fields and an empty line gives one
// empty field. The field counts checked below rely on this.
std::vector<std::string> split_tabs(const std::string& line) {
    std::vector<std::string> fields;
    std::string::size_type start = 0;
    for (;;) {
        const auto tab = line.find('\t', start);
        // For the last field tab is npos and the length becomes huge; substr cuts it to what is
        // left of the line.
        fields.push_back(line.substr(start, tab - start));
        if (tab == std::string::npos) return fields;
        start = tab + 1;
    }
}

// Line by line, numbered: the files of a whole-corpus run are too large to hold at once.
class Lines {
public:
    // A file that cannot be opened is not reported here; the first next() returns false and the
    // caller's assertion fails.
    explicit Lines(const fs::path& path) : _in(path, std::ios::binary) {}
    bool next(std::string& line) {
        // getline drops the line feed, so an empty line and the end of the file differ only in the
        // return value. That is how callers tell the closing line feed from a missing one.
        if (!std::getline(_in, line)) return false;
        ++_number;
        return true;
    }
    // Number of the line read last, counted from 1, for failure messages; 0 before the first read.
    std::size_t number() const { return _number; }

private:
    std::ifstream _in;
    std::size_t _number = 0;
};

// One run over the datafiles of list in corpus; the output files must agree with each other
// and with the statistics file.
void expect_self_consistent_run(const fs::path& corpus, const std::string& list, unsigned n) {
    // The assertions return from this function only, not from the calling test, so callers should
    // have nothing left to do that depends on it.
    TempDir dir;
    // Appending "" to the corpus path gives it a trailing separator for -d. The datafiles are
    // found through -d and not beside the list, so the list may lie in another directory.
    const auto r =
        run_depgram({"-i", list, "-d", (corpus / "").string(), "-n", std::to_string(n), "-m", "**", "-o",
                     (dir / "out").string(), "-s", (dir / "stats").string(), "-c", (dir / "ctx").string(), "-cs", "1"},
                    corpus);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    // Not const, as it is read through operator[]: a key absent from the statistics reads as 0.
    // For the total, the assertion below turns that into a failure.
    auto numbers = stats_numbers(dir.read("stats"));
    const std::string grams = std::to_string(n) + "-grams";
    const std::uint64_t total = numbers["# of " + grams + " extracted"];
    // The type with all n member bits set: 3 for pairs, 7 for trigrams, 15 for n = 4.
    const unsigned full = (1u << n) - 1;
    ASSERT_GT(total, 0u);
    EXPECT_EQ(numbers["# of unique " + grams + " of type 0"], 1u);
    std::string line;

    // output datafile: n member lines, 2^n cells summing to N, 6 or 2 values, an empty line;
    // one more line feed after the last block
    Lines out(dir / "out");
    std::uint64_t blocks = 0;
    for (;;) {
        ASSERT_TRUE(out.next(line)) << "no final line feed";
        if (line.empty()) break;
        // The loop head has already read the first member line, since it had to tell a new block
        // from the end; only the later members read a line of their own.
        for (unsigned k = 0; k < n; ++k) {
            if (k != 0) {
                ASSERT_TRUE(out.next(line));
            }
            const auto member = split_tabs(line);
            ASSERT_EQ(member.size(), 5u) << "line " << out.number() << ": " << line;
            EXPECT_EQ(member[0], std::to_string(k + 1)) << "line " << out.number();
            // Compares two truth values: the fourth field is "0" exactly when the fifth is "Head",
            // so either one without the other fails.
            EXPECT_EQ(member[3] == "0", member[4] == "Head") << "line " << out.number() << ": " << line;
        }
        ASSERT_TRUE(out.next(line));
        const auto cells = split_tabs(line);
        ASSERT_EQ(cells.size(), full + 1u) << "line " << out.number() << ": " << line;
        std::uint64_t sum = 0;
        for (const std::string& cell : cells) sum += std::stoull(cell);
        // Each extracted N-gram falls into exactly one cell, so the 2^n cells of any block add up
        // to the number of extracted N-grams.
        EXPECT_EQ(sum, total) << "line " << out.number();
        ASSERT_TRUE(out.next(line));
        EXPECT_EQ(split_tabs(line).size(), n == 2 ? 6u : 2u) << "line " << out.number() << ": " << line;
        ASSERT_TRUE(out.next(line));
        // Fatal like the other structural checks: once the reader is off by a line, all later
        // comparisons would be noise.
        ASSERT_EQ(line, "") << "line " << out.number();
        ++blocks;
    }
    EXPECT_FALSE(out.next(line)) << "text after the final line feed";
    // The run sets neither sieves nor thresholds, so each unique N-gram of the full type must have
    // its block.
    EXPECT_EQ(blocks, numbers["# of unique " + grams + " of type " + std::to_string(full)]);

    // context file: types from the full one down to 1, as many blocks of each as the store holds
    Lines ctx(dir / "ctx");
    std::map<unsigned, std::uint64_t> per_type;
    unsigned previous = full;
    for (;;) {
        ASSERT_TRUE(ctx.next(line)) << "no final line break";
        if (line.empty()) break;
        // Rebuilt from the member lines, the first member taking the highest bit. With n = 3 and
        // "*" in second place, members 1 and 3 set 100 and 001, which gives type 5.
        unsigned type = 0;
        for (unsigned k = 0; k < n; ++k) {
            if (k != 0) {
                ASSERT_TRUE(ctx.next(line));
            }
            const auto member = split_tabs(line);
            ASSERT_EQ(member[0], std::to_string(k + 1)) << "line " << ctx.number();
            if (member.size() == 5) {
                type |= 1u << (n - 1 - k);
            } else {
                ASSERT_EQ(member.size(), 2u) << "line " << ctx.number();
                ASSERT_EQ(member[1], "*") << "line " << ctx.number();
            }
        }
        ASSERT_TRUE(ctx.next(line));
        ASSERT_EQ(line, "") << "line " << ctx.number();
        ASSERT_GT(type, 0u);
        // Types may repeat but must not rise again, so all blocks of one type stand together.
        ASSERT_LE(type, previous) << "line " << ctx.number();
        previous = type;
        ++per_type[type];
        // A block of the full type carries two lists of contexts, any other block one. Each list
        // ends at its own empty line, so an empty list is just that line; one more empty line then
        // closes the block.
        for (int lists = type == full ? 2 : 1; lists > 0; --lists) {
            for (;;) {
                ASSERT_TRUE(ctx.next(line));
                if (line.empty()) break;
                const auto entry = split_tabs(line);
                ASSERT_EQ(entry.size(), 3u) << "line " << ctx.number();
                EXPECT_GT(std::stoull(entry[2]), 0u) << "line " << ctx.number();
            }
        }
        ASSERT_TRUE(ctx.next(line));
        ASSERT_EQ(line, "") << "line " << ctx.number();
    }
    EXPECT_FALSE(ctx.next(line)) << "text after the final line break";
    // A type that had no block reads as 0 from the map and is still compared, so a type missing
    // from the file altogether is noticed.
    for (unsigned t = 1; t <= full; ++t)
        EXPECT_EQ(per_type[t], numbers["# of unique " + grams + " of type " + std::to_string(t)]) << "type " << t;
}

// GoogleTest accepts only letters, digits and underscores in these names and needs them distinct;
// the result is n2, n3 and n4.
std::string name_n(const ::testing::TestParamInfo<unsigned>& info) { return "n" + std::to_string(info.param); }

class Treebank : public ::testing::TestWithParam<unsigned> {};

TEST_P(Treebank, RunIsSelfConsistent) {
    const fs::path corpus = fs::path(DEPGRAM_SOURCE_DIR) / "tests" / "data" / "treebank";
    expect_self_consistent_run(corpus, (corpus / "list.txt").string(), GetParam());
}

INSTANTIATE_TEST_SUITE_P(EndToEnd, Treebank, ::testing::Values(2u, 3u, 4u), name_n);

// The larger corpus (see CMakeLists.txt for when this is built)
#ifdef DEPGRAM_SHARED_DIR
class SharedCorpus : public ::testing::TestWithParam<unsigned> {};

TEST_P(SharedCorpus, RunIsSelfConsistent) {
    const fs::path corpus = fs::path(DEPGRAM_SHARED_DIR) / "corpus";
    // Stops with the path in the message; otherwise an absent corpus would show up as a failed run
    // of the program.
    ASSERT_TRUE(fs::exists(corpus / "list.txt")) << "no shared corpus at " << corpus;
    const unsigned n = GetParam();
    TempDir dir;
    // From n = 4 on the whole list takes minutes and gigabytes of context file: two datafiles
    // of the list show the same structure.
    std::string list = (corpus / "list.txt").string();
    if (n >= 4) {
        // The short list lives in the temporary directory and names its datafiles without a path.
        // dir belongs to the whole test, so the list still exists while the program reads it.
        dir.write("part.txt", "pdt-sample.dep\ncltt-dev.dep\n");
        list = (dir / "part.txt").string();
    }
    expect_self_consistent_run(corpus, list, n);
}

INSTANTIATE_TEST_SUITE_P(EndToEnd, SharedCorpus, ::testing::Values(2u, 3u, 4u), name_n);
#endif

}  // namespace
