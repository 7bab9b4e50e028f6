// Whole runs that fail, or lose input data: what they say on standard error, their status, and
// what is left of the files they name.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "cli/config.h"
#include "support/test_util.h"
#include "util/decoders.h"

namespace {

namespace fs = std::filesystem;

const std::string good_dep = "1 a a NN 0 Pred\n2 b b VB 1 Obj\n3 c c NN 1 Sb\n";
// the second sentence is cut by a line that is no word line
const std::string faulty_dep = "1 a a NN 0 Pred\n2 b b VB 1 Obj\n\n1 x\n\n" + good_dep;
const std::string garbage = std::string(
    "\x7f"
    "ELF\x02\x01\x01\0\0\0\0\n\x03\0>\0\x01\0\0\0",
    21);
const std::string conllu_word1 = "1\ta\ta\tX\tX\t_\t0\troot\t_\t_\n";
const std::string cyclic_conllu = "# heads 2 and 3 point at each other\n" + conllu_word1 +
                                  "2\tb\tb\tX\tX\t_\t3\tdep\t_\t_\n3\tc\tc\tX\tX\t_\t2\tdep\t_\t_\n\n" + conllu_word1 +
                                  "2\tb\tb\tX\tX\t_\t1\tdep\t_\t_\n\n";

std::string option_lines(const std::string& cause, const std::string& fatal) {
    return cause + "\nFATAL ERROR: " + fatal + "\n";
}
const std::string missing = "Some of the mandatory program parameters are missing!";
const std::string incorrect = "Some of the program parameters are in incorrect format!";

// What a run must leave of a file.
enum class Left { untouched, empty, absent };

struct FailureCase {
    const char* name;
    std::vector<std::string> args;
    std::string err;  // standard error, exactly
    int status;
    std::map<std::string, Left> files;
};

// Every run's directory holds these; the cases name them.
const std::map<std::string, std::string> fixtures = {
    {"t.dep", good_dep},
    {"faulty.dep", faulty_dep},
    {"list.txt", "t.dep\n"},
    {"rules.txt", "NN VB\n"},
    {"garbage.bin", garbage},
    {"cyclic.conllu", cyclic_conllu},
    {"cut.dep.gz", std::string("\x1f\x8b\x08\x00\x00\x00\x00\x00\x00\x03\x33\x54\x48", 13)},
};

const FailureCase cases[] = {
    // options whose value or absence ends the run: the cause, then the message as it always was
    {"NumberInWords",
     {"-n", "two", "t.dep", "-o", "out.txt"},
     option_lines("Option -n: \"two\" is not a whole number from 2 to 7.", missing),
     1,
     {{"out.txt", Left::absent}}},
    {"NTooLarge",
     {"-n", "8", "t.dep", "-o", "out.txt"},
     option_lines("Option -n: \"8\" is not a whole number from 2 to 7.", incorrect),
     1,
     {}},
    {"NTooSmall",
     {"-n", "1", "t.dep", "-o", "out.txt"},
     option_lines("Option -n: \"1\" is not a whole number from 2 to 7.", incorrect),
     1,
     {}},
    {"NNegative",
     {"-n", "-3", "t.dep", "-o", "out.txt"},
     option_lines("Option -n: \"-3\" is not a whole number from 2 to 7.", missing),
     1,
     {}},
    {"NMissing",
     {"t.dep", "-o", "out.txt"},
     option_lines("Option -n is missing: a whole number from 2 to 7 is needed.", missing),
     1,
     {}},
    {"NoDatafile",
     {"-n", "2", "-o", "out.txt"},
     option_lines("Option -i is missing: a datafile list, or datafiles named on the command line is needed.", missing),
     1,
     {}},
    {"NoOutput",
     {"-n", "2", "t.dep"},
     option_lines("Option -o is missing: an output datafile path (or --tsv, or --save-counts) is needed.", missing),
     1,
     {}},
    {"MaskOfOtherCharacters",
     {"-n", "2", "t.dep", "-o", "out.txt", "-m", "xx"},
     option_lines("Option -m: \"xx\" is not a mask made of '*' and '-' only.", incorrect),
     1,
     {}},
    {"PrecisionZero",
     {"-n", "2", "t.dep", "-o", "out.txt", "-p", "0"},
     option_lines("Option -p: \"0\" is not a whole number of at least 1.", incorrect),
     1,
     {}},
    {"SentenceRadius",
     {"-n", "2", "t.dep", "-o", "out.txt", "-c", "c.txt", "-cw", "4", "-cs", "3"},
     option_lines("Option -cs: \"3\" is not a whole number from 0 to 2.", incorrect),
     1,
     {{"c.txt", Left::absent}}},
    {"WordRadius",
     {"-n", "2", "t.dep", "-o", "out.txt", "-c", "c.txt", "-cw", "0"},
     option_lines("Option -cw: \"0\" is not a whole number from 1 to 50.", incorrect),
     1,
     {}},
    {"UnknownLongValue",
     {"-n", "2", "t.dep", "-o", "out.txt", "--tag=lemma"},
     option_lines("Option --tag: \"lemma\" is not xpos, upos or none.", "Unknown value 'lemma' of option --tag!"),
     1,
     {}},
    // a value accepted so far stays accepted, without a word
    {"TrailingLettersAccepted",
     {"-n", "2x", "t.dep", "-o", "out.txt", "-p", " 5"},
     "",
     0,
     {{"t.dep", Left::untouched}}},

    // outputs over inputs or each other end the run before anything is opened for writing
    {"OutputOverItsDatafile",
     {"-n", "2", "-o", "t.dep", "t.dep"},
     "FATAL ERROR: The output file of option -o is a datafile: t.dep!\n",
     1,
     {{"t.dep", Left::untouched}}},
    {"OutputOverListedDatafile",
     {"-n", "2", "-i", "list.txt", "--tsv", "./t.dep", "-o", "out.txt"},
     "FATAL ERROR: The output file of option --tsv is a datafile: t.dep!\n",
     1,
     {{"t.dep", Left::untouched}, {"out.txt", Left::absent}}},
    {"OutputOverList",
     {"-n", "2", "-i", "list.txt", "-o", "out.txt", "-s", "list.txt"},
     "FATAL ERROR: The output file of option -s is the datafile list of option -i: list.txt!\n",
     1,
     {{"list.txt", Left::untouched}, {"out.txt", Left::absent}}},
    {"OutputOverRules",
     {"-n", "2", "t.dep", "-m", "**", "-f", "rules.txt", "-o", "out.txt", "-fs", "rules.txt"},
     "FATAL ERROR: The output file of option -fs is the rule file of option -f: rules.txt!\n",
     1,
     {{"rules.txt", Left::untouched}}},
    {"TwoOutputsOneFile",
     {"-n", "2", "t.dep", "-o", "same.txt", "--tsv=same.txt"},
     "FATAL ERROR: Options -o and --tsv name the same output file: same.txt!\n",
     1,
     {{"same.txt", Left::absent}}},
    // a write that fails (a full disk) leaves every output file empty, also those written before
    {"FullDisk",
     {"-n", "2", "t.dep", "-s", "s.txt", "-o", "/dev/full", "--tsv=t.tsv"},
     "FATAL ERROR: Cannot write file: /dev/full!\n",
     1,
     {{"s.txt", Left::empty}, {"t.tsv", Left::empty}}},
    {"NullDeviceTwice",
     {"-n", "2", "t.dep", "-o", "/dev/null", "--tsv=/dev/null", "-s", "s.txt"},
     "",
     0,
     {{"t.dep", Left::untouched}}},

    // inputs that drop data: warned about, and under --strict the end of the run
    {"FaultyLine",
     {"-n", "2", "faulty.dep", "-o", "out.txt"},
     "WARNING: Incorrect input format detected at line 4. Skipping current sentence...\n",
     0,
     {}},
    {"FaultyLineStrict",
     {"-n", "2", "faulty.dep", "-o", "out.txt", "-s", "s.txt", "--strict"},
     "WARNING: Incorrect input format detected at line 4. Skipping current sentence...\n"
     "FATAL ERROR: Input warning under --strict.\n",
     1,
     {{"out.txt", Left::empty}, {"s.txt", Left::empty}}},
    {"StrictWithoutWarningPasses", {"-n", "2", "t.dep", "-o", "out.txt", "--strict"}, "", 0, {}},
    {"BinaryStrict",
     {"-n", "2", "garbage.bin", "t.dep", "--tsv=t.tsv", "--strict"},
     "WARNING: Incorrect input format detected at line 1. Skipping current sentence...\n"
     "FATAL ERROR: Input warning under --strict.\n",
     1,
     {{"t.tsv", Left::empty}}},
    {"CutCompressedStrict",
     {"-n", "2", "cut.dep.gz", "t.dep", "-o", "out.txt", "--strict"},
     "WARNING: Damaged compressed datafile: cut.dep.gz (unexpected end of data). Keeping the sentences read "
     "before the damage and skipping the rest...\nFATAL ERROR: Input warning under --strict.\n",
     1,
     {{"out.txt", Left::empty}}},
    {"Cycle",
     {"-n", "2", "cyclic.conllu", "-o", "out.txt"},
     "WARNING: Heads forming a cycle detected in sentence ending at line 5. Skipping current sentence...\n",
     0,
     {}},
    {"CycleStrict",
     {"-n", "2", "cyclic.conllu", "-o", "out.txt", "--strict"},
     "WARNING: Heads forming a cycle detected in sentence ending at line 5. Skipping current sentence...\n"
     "FATAL ERROR: Input warning under --strict.\n",
     1,
     {{"out.txt", Left::empty}}},
    {"CyclicReadAsDep",
     {"-n", "2", "cyclic.conllu", "-o", "out.txt", "--input-format=dep", "--strict"},
     "WARNING: Incorrect input format detected at line 1. Skipping current sentence...\n"
     "FATAL ERROR: Input warning under --strict.\n",
     1,
     {}},
    // selection, skipping and count-file options refused at start-up, before any output exists
    {"UnknownRelationLabel",
     {"-n", "2", "t.dep", "-o", "out.txt", "--rel=xyz"},
     "FATAL ERROR: Unknown relation label 'xyz' in option --rel!\n",
     1,
     {{"out.txt", Left::absent}}},
    {"SubtypeUnderBaseRelations",
     {"-n", "2", "t.dep", "-o", "out.txt", "--skip-rel=obl:tmod", "--relations=base"},
     "FATAL ERROR: Option --skip-rel names the relation subtype 'obl:tmod', which --relations=base counts as its "
     "base relation!\n",
     1,
     {{"out.txt", Left::absent}}},
    {"HeadTagWithoutTags",
     {"-n", "2", "t.dep", "-o", "out.txt", "--head-tag=VB"},
     "FATAL ERROR: Option --head-tag needs tags, but this run reads none (give -m or --tag)!\n",
     1,
     {{"out.txt", Left::absent}}},
    {"CountFileOverItsDatafile",
     {"-n", "2", "t.dep", "-o", "out.txt", "--save-counts=t.dep"},
     "FATAL ERROR: The output file of option --save-counts is a datafile: t.dep!\n",
     1,
     {{"t.dep", Left::untouched}, {"out.txt", Left::absent}}},
};

class FailureReport : public ::testing::TestWithParam<FailureCase> {};

TEST_P(FailureReport, MessageStatusAndFiles) {
    const FailureCase& c = GetParam();
    dgx_test::TempDir dir;
    for (const auto& [name, content] : fixtures) dir.write(name, content);
    const auto r = dgx_test::run_depgram(c.args, dir.path());
    ASSERT_EQ(r.signal, 0) << r.err;
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(r.status, c.status) << r.err;
    for (const auto& [name, left] : c.files) {
        switch (left) {
            case Left::untouched:
                EXPECT_EQ(dir.read(name), fixtures.at(name)) << name;
                break;
            case Left::empty:
                EXPECT_EQ(dir.read(name), "") << name;
                break;
            case Left::absent:
                EXPECT_FALSE(dir.exists(name)) << name;
                break;
        }
    }
}

// The same CoNLL-U text gives the same table whether it comes by a name that says its format, by
// a name that does not, or through a pipe.
TEST(FormatByContent, PipedAndNamedCoNLLUGiveTheSameTable) {
    dgx_test::TempDir dir;
    const fs::path conllu = fs::path(DEPGRAM_SOURCE_DIR) / "tests/data/conllu/en_ewt-dev-41-80.conllu";
    const std::string text = dgx_test::read_file(conllu);
    dir.write("named.conllu", text);
    dir.write("unnamed.txt", text);
    const auto named = dgx_test::run_depgram({"-n", "2", "named.conllu", "--tsv=named.tsv"}, dir.path());
    const auto unnamed = dgx_test::run_depgram({"-n", "2", "unnamed.txt", "--tsv=unnamed.tsv"}, dir.path());
    const auto piped = dgx_test::run_depgram({"-n", "2", "-", "--tsv=piped.tsv"}, dir.path(), conllu);
    for (const auto* r : {&named, &unnamed, &piped}) {
        EXPECT_EQ(r->status, 0) << r->err;
        EXPECT_EQ(r->err, "");
    }
    const std::string table = dir.read("named.tsv");
    // the 40 sentences give far more rows than the header
    EXPECT_GT(dgx_test::lines_of(table).size(), 100U);
    EXPECT_EQ(dir.read("unnamed.tsv"), table);
    EXPECT_EQ(dir.read("piped.tsv"), table);
#if DGX_COMPRESSION
    // compressed, the decompressed text decides
    const std::string command =
        "gzip -c < '" + (dir / "named.conllu").string() + "' > '" + (dir / "data.gz").string() + "'";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    const auto zipped = dgx_test::run_depgram({"-n", "2", "data.gz", "--tsv=zipped.tsv"}, dir.path());
    const auto zipped_pipe =
        dgx_test::run_depgram({"-n", "2", "-", "--tsv=zipped-pipe.tsv"}, dir.path(), dir / "data.gz");
    for (const auto* r : {&zipped, &zipped_pipe}) {
        EXPECT_EQ(r->status, 0) << r->err;
        EXPECT_EQ(r->err, "");
    }
    EXPECT_EQ(dir.read("zipped.tsv"), table);
    EXPECT_EQ(dir.read("zipped-pipe.tsv"), table);
#endif
}

// A datafile from which nothing could be read says so, with the format it was read in.
TEST(FormatByContent, DatafileYieldingNothingIsNamed) {
    dgx_test::TempDir dir;
    dir.write("t.dep", good_dep);
    dir.write("comments.txt", "# only a comment\n\n");
    dir.write("blank.dep", "\n\n");
    dir.write("words.conllu", good_dep);
    const auto r = dgx_test::run_depgram(
        {"-n", "2", "comments.txt", "blank.dep", "words.conllu", "t.dep", "-o", "out.txt"}, dir.path());
    EXPECT_EQ(r.status, 0);
    // a comment means nothing to the six-column format
    EXPECT_EQ(r.err,
              "WARNING: Incorrect input format detected at line 1. Skipping current sentence...\n"
              "WARNING: No sentence could be read from datafile: comments.txt, read as the six-column format "
              "(--input-format sets the format)...\n"
              "WARNING: Wrong number of columns detected at line 1. Got 1, while expecting 10. Skipping current "
              "sentence...\n"
              "WARNING: No sentence could be read from datafile: words.conllu, read as CoNLL-U (--input-format sets "
              "the format)...\n");
}

// -o - writes the output datafile to standard output, and nothing else goes there.
TEST(OutputToStandardOutput, SameBytesAsTheFile) {
    dgx_test::TempDir dir;
    dir.write("t.dep", good_dep);
    const auto to_file = dgx_test::run_depgram({"-n", "2", "t.dep", "-o", "out.txt"}, dir.path());
    const auto to_stdout = dgx_test::run_depgram({"-n", "2", "t.dep", "-o", "-"}, dir.path());
    EXPECT_EQ(to_stdout.status, 0) << to_stdout.err;
    EXPECT_EQ(to_stdout.err, "");
    EXPECT_FALSE(dir.exists("-"));
    const std::string file = dir.read("out.txt");
    EXPECT_NE(file, "");
    EXPECT_EQ(to_stdout.out, file);
}

// Not built with AddressSanitizer, which reserves more address space than any limit here, nor
// under an emulator, which the limit would hold instead of the program.
#if !defined(__SANITIZE_ADDRESS__) && !defined(DEPGRAM_EMULATOR)
// Random trees of 12 words over 3000 lemmas and 20 tags: their trigrams are mostly distinct, so
// the sorted table, held whole while written, needs more memory than the counting.
std::string random_trees(int trees) {
    std::string text;
    std::uint64_t x = 2024;
    auto rnd = [&x](std::uint64_t m) {
        x = x * 6364136223846793005ULL + 1442695040888963407ULL;
        return (x >> 33) % m;
    };
    for (int s = 0; s < trees; ++s) {
        for (unsigned i = 1; i <= 12; ++i) {
            const std::uint64_t parent = i == 1 ? 0 : rnd(i - 1) + 1;
            text += std::to_string(i) + " w w" + std::to_string(rnd(3000)) + " N" + std::to_string(rnd(20)) + " " +
                    std::to_string(parent) + " Atr\n";
        }
        text += "\n";
    }
    return text;
}

dgx_test::RunResult run_limited(const dgx_test::TempDir& dir, unsigned long kilobytes) {
    return dgx_test::run_program(
        "/bin/sh",
        {"-c", "ulimit -v " + std::to_string(kilobytes) + " && exec \"$0\" \"$@\"", DEPGRAM_BINARY, "-n", "3", "-m",
         "**", "big.dep", "-s", "s.txt", "-o", "out.txt", "--tsv=t.tsv", "--sort=ll"},
        dir.path());
}

// Memory that runs out while the outputs are written leaves all of them empty. The address-space
// limit is the largest (to 256 KB) under which the run fails: memory then runs out where the run
// needs the most, while writing.
TEST(FatalErrorWhileWriting, LeavesEveryOutputEmpty) {
    dgx_test::TempDir dir;
    dir.write("big.dep", random_trees(2000));
    unsigned long fails = 4096, passes = 1UL << 20;
    ASSERT_EQ(run_limited(dir, passes).status, 0);
    while (passes - fails > 256) {
        const unsigned long middle = fails + (passes - fails) / 2;
        (run_limited(dir, middle).status == 0 ? passes : fails) = middle;
    }
    const auto r = run_limited(dir, fails);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err.rfind("FATAL ERROR: Not enough memory to write the output datafile!\n", 0), 0U) << r.err;
    for (const char* name : {"s.txt", "out.txt", "t.tsv"}) EXPECT_EQ(dir.read(name), "") << name;
}
#endif

// The cases that apply to this build: count files need the 64-bit build, cut compressed
// datafiles the decoders.
std::vector<FailureCase> cases_of_this_build() {
    std::vector<FailureCase> kept;
    for (const FailureCase& c : cases) {
        const std::string name = c.name;
        if (!dgx::count_files_supported && name.rfind("CountFile", 0) == 0) continue;
        if (!dgx::decoders_available() && name.rfind("CutCompressed", 0) == 0) continue;
        kept.push_back(c);
    }
    return kept;
}

INSTANTIATE_TEST_SUITE_P(Runs, FailureReport, ::testing::ValuesIn(cases_of_this_build()),
                         [](const ::testing::TestParamInfo<FailureCase>& c) { return c.param.name; });

}  // namespace
