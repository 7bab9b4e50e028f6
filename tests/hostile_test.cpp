// Runs of the program on hostile datafiles: faulty line ends, numbers and bytes, cut input,
// broken trees, sizes at and beyond the limits, garbage. Each case gives the exact warnings (or
// the fatal message) and the counts that the statistics file must show; every run must end by
// itself, with status 0 or, for a full tag store, status 1 and empty output files.
//
// The small datafiles are in tests/data/hostile/; the large ones are made here.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "cli/config.h"
#include "support/test_util.h"

namespace {

namespace fs = std::filesystem;

struct Counts {
    unsigned long words, sentences, extracted, lemmas, tags;
};

struct HostileCase {
    const char* name;
    std::function<std::string()> datafile;
    unsigned n;
    std::string warnings;  // standard error, exactly
    Counts counts;
    bool tag_store_full = false;
};

std::string fixture(const char* name) {
    return dgx_test::read_file(fs::path(DEPGRAM_SOURCE_DIR) / "tests/data/hostile" / name);
}

std::function<std::string()> file(const char* name) {
    return [name] { return fixture(name); };
}

std::string warning(const std::string& text) { return "WARNING: " + text + "\n"; }

std::string mismatch(unsigned long line, unsigned long got, unsigned long expected) {
    return warning("Word order mismatch detected at line " + std::to_string(line) + ". Got word ordered as " +
                   std::to_string(got) + ", while expecting " + std::to_string(expected) +
                   ". Skipping current sentence...");
}

std::string bad_format(unsigned long line) {
    return warning("Incorrect input format detected at line " + std::to_string(line) +
                   ". Skipping current sentence...");
}

std::string parent_range(unsigned long line, unsigned long parent, unsigned long words) {
    return warning("Parent order out of range detected in sentence ending at line " + std::to_string(line) +
                   ". Got parent ordered as " + std::to_string(parent) + ", while sentence has only " +
                   std::to_string(words) + " words. Skipping current sentence...");
}

const std::string yielded_nothing = warning(
    "No sentence could be read from datafile: data.dep, read as the six-column format (--input-format sets the "
    "format)...");

// A 70,000-byte lemma drops its sentence; a lemma of exactly 65,535 bytes and a 70,000-byte
// word form (which is never stored) do not.
std::string long_lemma() {
    return "1 a a NN 0 Pred\n2 b " + std::string(70000, 'x') + " NN 1 Atr\n3 c c NN 1 Atr\n\n" +
           "1 d d NN 0 Pred\n2 e e NN 1 Atr\n\n" + "1 f " + std::string(65535, 'y') + " NN 0 Pred\n2 " +
           std::string(70000, 'z') + " g NN 1 Atr\n";
}

// Word 1 with 1,200 children, all alike.
std::string wide_node() {
    std::string s = "1 r r NN 0 Pred\n";
    for (unsigned i = 2; i <= 1201; ++i) s += std::to_string(i) + " x x NN 1 Atr\n";
    return s;
}

// One sentence, a chain of words each hanging on the one before.
std::string chain(unsigned long words) {
    std::string s = "1 w w NN 0 Pred\n";
    for (unsigned long i = 2; i <= words; ++i) s += std::to_string(i) + " w w NN " + std::to_string(i - 1) + " Atr\n";
    return s;
}

// One-word sentences with 300 distinct two-letter tags.
std::string many_tags() {
    std::string s;
    const std::string letters = "ABCDEFGHIJKLMNOPQRST";
    for (unsigned i = 0; i < 300; ++i) s += std::string("1 w w ") + letters[i / 20] + letters[i % 20] + " 0 Pred\n\n";
    return s;
}

// Every expected text and count below is worked out by hand from the datafile format; the line
// numbers count lines as the reader begins them (after a format warning, the rest of the faulty
// line counts as a line of its own).
const HostileCase cases[] = {
    // The carriage return is discarded in place of the line feed, which then reads as an empty
    // line: every word line ends a sentence, so only first words survive.
    {"CrLf", file("crlf.dep"), 2, mismatch(3, 2, 1) + mismatch(5, 3, 1) + mismatch(9, 2, 1), {2, 2, 0, 2, 1}},
    {"BlankAfterLabel", file("blank-after-label.dep"), 2, mismatch(4, 3, 1), {4, 2, 2, 4, 2}},
    // x and - as a parent, and 2x as an order (read as 2, so the fields slide along); +1 and -0
    // are numbers. The words read before a faulty line stay in the lemma store.
    {"LettersAndSigns",
     file("letters-and-signs.dep"),
     2,
     bad_format(2) + bad_format(10) + bad_format(14),
     {4, 2, 1, 6, 1}},
    // 4294967296 fails in both fields; 4294967295 and 65537 are numbers but name no word of
    // their sentence; -4294967295 wraps to 1.
    {"Beyond32Bits",
     file("beyond-32-bits.dep"),
     2,
     bad_format(2) + bad_format(5) + parent_range(10, 4294967295UL, 2) + parent_range(13, 65537, 2),
     {2, 1, 1, 7, 1}},
    {"LemmasOfCutCharactersOnly", file("cut-lemmas.dep"), 2, "", {4, 1, 3, 2, 1}},
    {"LongLemma", long_lemma, 2, warning("String too long at line 2. Skipping current sentence..."), {4, 2, 2, 5, 1}},
    // Bytes above 127 are no whitespace; a NUL byte ends the stored lemma or tag, and a label
    // with a NUL byte in it is unknown.
    {"HighAndNulBytes", file("high-and-nul-bytes.dep"), 2, "", {4, 1, 3, 3, 2}},
    {"NoFinalLineFeed", file("no-final-line-feed.dep"), 2, "", {2, 1, 1, 2, 2}},
    {"EndInsideWordLine",
     file("cut-word-line.dep"),
     2,
     warning("Incomplete word line at the end of input at line 3. Skipping it..."),
     {2, 1, 1, 2, 2}},
    {"BlanksAfterLastLine", file("trailing-blanks.dep"), 2, "", {1, 1, 0, 1, 1}},
    // Word 2 hangs on itself: it and its child 4 form no N-gram; only 1-3 does.
    {"OwnParent", file("own-parent.dep"), 2, "", {4, 1, 1, 4, 1}},
    // Words 2 and 3 hang on each other: only 1-4 is an N-gram.
    {"MutualParents", file("mutual-parents.dep"), 2, "", {5, 1, 1, 5, 1}},
    {"ParentsOutOfRange",
     file("parents-out-of-range.dep"),
     2,
     parent_range(3, 3, 2) + parent_range(8, 9, 2),
     {2, 1, 1, 6, 1}},
    // C(1200, 2) N-grams of three words.
    {"NodeWith1200Children", wide_node, 3, "", {1201, 1, 719400, 2, 1}},
    {"SentenceOf65535Words", [] { return chain(65535); }, 2, "", {65535, 1, 65534, 1, 1}},
    {"SentenceOf65536Words",
     [] { return chain(65536) + "\n1 a a NN 0 Pred\n2 b b NN 1 Atr\n"; },
     2,
     warning("Word order overflow detected at line 65536. Got word ordered as 65536, while maximum allowed value for "
             "word order is 65535. Skipping current sentence..."),
     {2, 1, 1, 3, 1}},
    // a datafile that yields no sentence at all is named, with the format it was read in
    {"BinaryGarbage", file("garbage.bin"), 2, bad_format(1) + yielded_nothing, {0, 0, 0, 0, 0}},
    {"NulBytesOnly", file("nul.bin"), 2, bad_format(1) + yielded_nothing, {0, 0, 0, 0, 0}},
    {"ThreeHundredMaskedTags",
     many_tags,
     2,
     "FATAL ERROR: Number of unique strings in morphologic tags store has overflowen numeric index type range!\n"
     "At most 254 distinct tags fit: keep fewer tag positions with -m, or count UPOS tags with --tag=upos.\n" +
         std::string(dgx::wide_members_supported ? "Or keep up to 65534 distinct tags with --wide.\n" : ""),
     {},
     true},
};

// The statistics file up to its N-gram store counts.
std::string expected_stats(unsigned n, const Counts& c) {
    const std::string counts = "# of words: " + std::to_string(c.words) +
                               "\n# of sentences: " + std::to_string(c.sentences) + "\n# of " + std::to_string(n) +
                               "-grams extracted: " + std::to_string(c.extracted) + "\n";
    return "Statistics for datafile data.dep:\n" + counts + "\nOverall datafiles statistics:\n" + counts +
           "\nStrings storage statistics:\n# of unique lemmas: " + std::to_string(c.lemmas) +
           "\n# of unique tags: " + std::to_string(c.tags) + "\n\n";
}

class Hostile : public ::testing::TestWithParam<HostileCase> {};

TEST_P(Hostile, Datafile) {
    const HostileCase& c = GetParam();
    dgx_test::TempDir dir;
    dir.write("data.dep", c.datafile());
    dir.write("list.txt", "data.dep\n");
    const auto r = dgx_test::run_depgram(
        {"-i", "list.txt", "-n", std::to_string(c.n), "-m", "**", "-o", "out.txt", "-s", "stats.txt"}, dir.path());

    ASSERT_EQ(r.signal, 0) << r.err;
    EXPECT_EQ(r.err, c.warnings);
    if (c.tag_store_full) {
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.out.find("\nProgram terminated due to fatal error(s). See stderr output for more info.\n"),
                  std::string::npos);
        EXPECT_EQ(dir.read("out.txt"), "");
        EXPECT_EQ(dir.read("stats.txt"), "");
        return;
    }
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.out.find("\nBye!\n"), std::string::npos) << r.out;
    const std::string expected = expected_stats(c.n, c.counts);
    const std::string stats = dir.read("stats.txt");
    EXPECT_EQ(stats.substr(0, expected.size()), expected);
}

INSTANTIATE_TEST_SUITE_P(Datafiles, Hostile, ::testing::ValuesIn(cases),
                         [](const ::testing::TestParamInfo<HostileCase>& c) { return c.param.name; });

}  // namespace

namespace {

// A directory passes the datafile list's check (it can be opened), but reading it fails: it
// reads as a datafile without sentences, as a stream's own reading makes of it, and the run goes
// on with the next datafile.
TEST(HostileRun, DirectoryListedAsDatafile) {
    dgx_test::TempDir dir;
    fs::create_directory(dir / "folder");
    dir.write("data.dep", "1 a a NN 0 Pred\n2 b b VB 1 Obj\n");
    dir.write("list.txt", "folder\ndata.dep\n");
    // a directory opens like a file that reads as empty: refused like one that cannot be opened
    const auto r = dgx_test::run_depgram({"-i", "list.txt", "-n", "2", "-m", "**", "-o", "out.txt", "-s", "stats.txt"},
                                         dir.path());
    ASSERT_EQ(r.signal, 0) << r.err;
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_EQ(r.err, "FATAL ERROR: Input datafile : folder cannot be opened for reading!\n");
    EXPECT_FALSE(dir.exists("out.txt"));
    EXPECT_FALSE(dir.exists("stats.txt"));
}

}  // namespace
