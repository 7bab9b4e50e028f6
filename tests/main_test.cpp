// The end of a run that fails, as the program's boundary reports it: every fatal path the command
// line reaches, with standard output, standard error and status exactly, and what is left of
// the files the run names.
#include <gtest/gtest.h>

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
// Ten tab-separated columns, with head 0 in the seventh, so this word is a root. It ends with one
// line feed and no empty line, so further words of the same sentence can be appended to it.
const std::string conllu_word1 = "1\ta\ta\tX\tX\t_\t0\troot\t_\t_\n";
const std::string cyclic_conllu = "# heads 2 and 3 point at each other\n" + conllu_word1 +
                                  "2\tb\tb\tX\tX\t_\t3\tdep\t_\t_\n3\tc\tc\tX\tX\t_\t2\tdep\t_\t_\n\n" + conllu_word1 +
                                  "2\tb\tb\tX\tX\t_\t1\tdep\t_\t_\n\n";

// Every run's directory holds these; the cases name them.
const std::map<std::string, std::string> fixtures = {
    {"t.dep", good_dep},
    {"sub/t.dep", good_dep},
    {"faulty.dep", faulty_dep},
    {"cyclic.conllu", cyclic_conllu},
    {"list.txt", "t.dep\n"},
    {"list-gaps.txt", "gone1.dep\nt.dep\ngone2.dep\n"},
    {"list-none.txt", "gone.dep\n\n"},
    {"list-blank.txt", "\n\n"},
    {"rules.txt", "NN VB\n"},
    {"cut.dep.gz", std::string("\x1f\x8b\x08\x00\x00\x00\x00\x00\x00\x03\x33\x54\x48", 13)},
    {"magic.cnt",
     "\x89"
     "DGXCNT\n"},
};

// Standard output as the cases give it: each "... secs elapsed." line is SECS; the run timer's
// closing line is checked apart.
const std::string notice = "\nProgram terminated due to fatal error(s). See stderr output for more info.\n";
// Followed directly by the notice, this is the output of a run refused during the checks. The
// CannotOpen cases end this way as well, so the output files are opened before the checks count as
// finished and before any datafile is processed.
const std::string checking = "Performing start-up checks.\n";
// The start of a run that got through the checks. Cases that fail while reading build on it
// directly, and those that fail while writing build on it through read_all.
const std::string checked = checking + "Finished performing start-up checks.\nSECS\nProcessing input datafiles.\n";
// The scale is 51 columns wide: ten steps of five characters and the closing bar. It stands alone
// before the notice where the run ended without drawing a star, as in StrictCycle and
// StrictDamagedCompressed.
const std::string bar =
    "0%   10   20   30   40   50   60   70   80   90   100%\n"
    "|----|----|----|----|----|----|----|----|----|----|\n";
// The scale with its finished row of stars. It does not prove that the step succeeded: FullTable
// expects it just before the notice, and so does StrictFaultyLine, whose run stops at a warning.
const std::string full_bar = bar + "***************************************************\n";
// What reading t.dep prints when nothing goes wrong. It leaves out the overall progress line,
// since that depends on the other datafiles of the run: 100% when t.dep is alone, less when
// another file follows.
const std::string read_t =
    "Processing datafile: t.dep\n" + full_bar + "Finished processing datafile: t.dep (45 bytes)\nSECS\n";
// For runs whose one datafile is t.dep, so the overall progress goes straight to 100%. The write
// failures start from here, which shows that reading was complete before the first output was
// written.
const std::string read_all =
    checked + read_t + "Overall processing progress: 100%\nFinished processing input datafiles.\nSECS\n";
const std::string stats_written = "Writing statistics file.\nFinished writing statistics file.\nSECS\n";
// the usage text, as its own test pins it
const std::string usage = "USAGE";

// Also the closing message for a value of -n that cannot be read: "-n two" ends with this text,
// not with the one about incorrect format. The line printed before it tells the two cases apart.
const std::string missing = "Some of the mandatory program parameters are missing!";
// Used for an option that is given but malformed, as with the mask "xx".
const std::string incorrect = "Some of the program parameters are in incorrect format!";

// What a run must leave of a file.
enum class Left { untouched, empty, absent };

// What a case needs of the build.
enum class Needs { nothing, count_files, decoders };

// One run and what it must leave behind. The rows below fill the fields by position, so a row that
// sets stdout_full has to spell out needs first, even when that is Needs::nothing. New fields
// belong at the end, with a default.
struct BoundaryCase {
    // Becomes part of the test's name, so it must be unique in the table and made of characters
    // that GoogleTest accepts there.
    const char* name;
    std::vector<std::string> args;
    // An empty text has a second meaning: the run must not print the timer line either. The word
    // USAGE stands for the whole usage text and is replaced before the comparison.
    std::string out;  // standard output, SECS for the seconds, without the timer line
    std::string err;  // standard error, exactly
    int status;
    // Names relative to the run's directory. A file that is not listed is not checked, so an
    // unexpected leftover goes unnoticed unless the row names it.
    std::map<std::string, Left> files;
    // Rows whose need the build does not meet are dropped before the tests are registered; they do
    // not show up as skipped.
    Needs needs = Needs::nothing;
    // The redirection hides standard output from the test, so such a row has an empty out and is
    // judged by standard error, status and files.
    bool stdout_full = false;  // standard output is /dev/full
};

// Rows follow the course of a run: options, datafiles, checks, opening of outputs, writing, then
// strict reading and count files. ListUnderDirectory is the one row with status 0; it shows that
// the -d prefix which fails in the row before it works with an existing directory.
const BoundaryCase cases[] = {
    // the option scan's failures: the cause, the message, the usage text
    {"NMissing",
     {"t.dep", "-o", "out.txt"},
     usage + notice,
     "Option -n is missing: a whole number from 2 to 7 is needed.\nFATAL ERROR: " + missing + "\n",
     1,
     {{"out.txt", Left::absent}}},
    {"NInWords",
     {"-n", "two", "t.dep", "-o", "out.txt"},
     usage + notice,
     "Option -n: \"two\" is not a whole number from 2 to 7.\nFATAL ERROR: " + missing + "\n",
     1,
     {{"out.txt", Left::absent}}},
    {"MaskOfOtherCharacters",
     {"-n", "2", "-m", "xx", "t.dep", "-o", "out.txt"},
     usage + notice,
     "Option -m: \"xx\" is not a mask made of '*' and '-' only.\nFATAL ERROR: " + incorrect + "\n",
     1,
     {{"out.txt", Left::absent}}},

    // the datafiles: every one that cannot be read is named, in order, before the run ends
    {"MissingDatafile",
     {"-n", "2", "gone.dep", "-o", "out.txt"},
     checking + notice,
     "FATAL ERROR: Input datafile : gone.dep cannot be opened for reading!\n",
     1,
     {{"out.txt", Left::absent}}},
    {"SeveralDatafileFaults",
     {"-n", "2", "gone1.dep", "t.dep", "-", "gone2.dep", "-", "-o", "out.txt"},
     checking + notice,
     "FATAL ERROR: Input datafile : gone1.dep cannot be opened for reading!\n"
     "FATAL ERROR: Input datafile : gone2.dep cannot be opened for reading!\n"
     "FATAL ERROR: Standard input can be read only once, but it is named more than once!\n",
     1,
     {{"out.txt", Left::absent}, {"t.dep", Left::untouched}}},
    {"MissingList",
     {"-n", "2", "-i", "nolist.txt", "-o", "out.txt"},
     checking + notice,
     "FATAL ERROR: Cannot open the file: nolist.txt!\n",
     1,
     {{"out.txt", Left::absent}}},
    {"ListWithGaps",
     {"-n", "2", "-i", "list-gaps.txt", "-o", "out.txt"},
     checking + notice,
     "FATAL ERROR: Input datafile : gone1.dep cannot be opened for reading!\n"
     "FATAL ERROR: Input datafile : gone2.dep cannot be opened for reading!\n",
     1,
     {{"out.txt", Left::absent}}},
    {"ListOfNothingReadable",
     {"-n", "2", "-i", "list-none.txt", "-o", "out.txt"},
     checking + notice,
     "FATAL ERROR: Input datafile : gone.dep cannot be opened for reading!\n"
     "FATAL ERROR: Input data files list is empty!\n",
     1,
     {{"out.txt", Left::absent}}},
    {"BlankList",
     {"-n", "2", "-i", "list-blank.txt", "-o", "out.txt"},
     checking + notice,
     "FATAL ERROR: Input data files list is empty!\n",
     1,
     {{"out.txt", Left::absent}}},
    {"ListUnderMissingDirectory",
     {"-n", "2", "-i", "list.txt", "-d", "nodir/", "-o", "out.txt"},
     checking + notice,
     "FATAL ERROR: Input datafile : nodir/t.dep cannot be opened for reading!\n"
     "FATAL ERROR: Input data files list is empty!\n",
     1,
     {{"out.txt", Left::absent}}},
    {"ListUnderDirectory", {"-n", "2", "-i", "list.txt", "-d", "sub/", "-o", "out.txt", "--quiet"}, "", "", 0, {}},

    // start-up checks
    {"MissingRuleFile",
     {"-n", "2", "t.dep", "-m", "**", "-f", "norules.txt", "-o", "out.txt"},
     checking + notice,
     "FATAL ERROR: Cannot read rules from file: norules.txt!\n",
     1,
     {{"out.txt", Left::absent}}},
    {"MissingContextRuleFile",
     {"-n", "2", "t.dep", "-m", "**", "-c", "c.txt", "-cw", "2", "-cf", "norules.txt", "-o", "out.txt"},
     checking + notice,
     "FATAL ERROR: Cannot read rules from file: norules.txt!\n",
     1,
     {{"out.txt", Left::absent}, {"c.txt", Left::absent}}},
    {"UnknownRelationLabel",
     {"-n", "2", "t.dep", "-o", "out.txt", "--rel=xyz"},
     checking + notice,
     "FATAL ERROR: Unknown relation label 'xyz' in option --rel!\n",
     1,
     {{"out.txt", Left::absent}}},
    {"HeadTagWithoutTags",
     {"-n", "2", "t.dep", "-o", "out.txt", "--head-tag=VB"},
     checking + notice,
     "FATAL ERROR: Option --head-tag needs tags, but this run reads none (give -m or --tag)!\n",
     1,
     {{"out.txt", Left::absent}}},
    {"OutputOverList",
     {"-n", "2", "-i", "list.txt", "-o", "out.txt", "-s", "list.txt"},
     checking + notice,
     "FATAL ERROR: The output file of option -s is the datafile list of option -i: list.txt!\n",
     1,
     {{"list.txt", Left::untouched}, {"out.txt", Left::absent}}},
    {"OutputOverRules",
     {"-n", "2", "t.dep", "-m", "**", "-f", "rules.txt", "-o", "out.txt", "-fs", "rules.txt"},
     checking + notice,
     "FATAL ERROR: The output file of option -fs is the rule file of option -f: rules.txt!\n",
     1,
     {{"rules.txt", Left::untouched}, {"out.txt", Left::absent}}},
    {"TwoOutputsOneFile",
     {"-n", "2", "t.dep", "-o", "same.txt", "--tsv=same.txt"},
     checking + notice,
     "FATAL ERROR: Options -o and --tsv name the same output file: same.txt!\n",
     1,
     {{"same.txt", Left::absent}}},

    // output files that cannot be opened: those opened before stay, empty
    {"CannotOpenOutput",
     {"-n", "2", "t.dep", "-o", "nodir/out.txt"},
     checking + notice,
     "FATAL ERROR: Cannot open output file: nodir/out.txt!\n",
     1,
     {}},
    {"CannotOpenTable",
     {"-n", "2", "t.dep", "-o", "out.txt", "--tsv=nodir/t.tsv"},
     checking + notice,
     "FATAL ERROR: Cannot open table file: nodir/t.tsv!\n",
     1,
     {{"out.txt", Left::empty}}},
    {"CannotOpenContexts",
     {"-n", "2", "t.dep", "-o", "out.txt", "-c", "nodir/c.txt", "-cw", "2"},
     checking + notice,
     "FATAL ERROR: Cannot open context output file: nodir/c.txt!\n",
     1,
     {{"out.txt", Left::empty}}},
    {"CannotOpenStats",
     {"-n", "2", "t.dep", "-o", "out.txt", "-s", "nodir/s.txt"},
     checking + notice,
     "FATAL ERROR: Cannot open file to save statistics: nodir/s.txt!\n",
     1,
     {{"out.txt", Left::empty}}},
    // a warning given during the checks comes before the fatal message
    {"CannotOpenFilterStats",
     {"-n", "2", "t.dep", "-o", "out.txt", "-fs", "nodir/fs.txt"},
     checking + notice,
     "WARNING: Morphologic filter is not turn on (parameter -f not specified). Morphologic filter stats cannot be "
     "retrieved...\nFATAL ERROR: Cannot open file to save morphologic filter statistics: nodir/fs.txt!\n",
     1,
     {{"out.txt", Left::empty}}},
    {"CannotOpenCountFile",
     {"-n", "2", "t.dep", "-o", "out.txt", "--save-counts=nodir/c.cnt"},
     checking + notice,
     "FATAL ERROR: Cannot open count file: nodir/c.cnt!\n",
     1,
     {{"out.txt", Left::empty}},
     Needs::count_files},

    // writes that fail leave every output file empty, those written before included
    {"FullOutputDatafile",
     {"-n", "2", "t.dep", "-s", "s.txt", "-o", "/dev/full", "--tsv=t.tsv"},
     read_all + stats_written + "Writing output datafile and table.\n" + full_bar + notice,
     "FATAL ERROR: Cannot write file: /dev/full!\n",
     1,
     {{"s.txt", Left::empty}, {"t.tsv", Left::empty}}},
    {"FullStats",
     {"-n", "2", "t.dep", "-s", "/dev/full", "-o", "out.txt"},
     read_all + "Writing statistics file.\n" + notice,
     "FATAL ERROR: Cannot write file: /dev/full!\n",
     1,
     {{"out.txt", Left::empty}}},
    {"FullFilterStats",
     {"-n", "2", "t.dep", "-m", "**", "-f", "rules.txt", "-o", "out.txt", "-fs", "/dev/full"},
     read_all + "Writing morphologic filter statistics file.\n" + notice,
     "FATAL ERROR: Cannot write file: /dev/full!\n",
     1,
     {{"out.txt", Left::empty}}},
    {"FullTable",
     {"-n", "2", "t.dep", "-o", "out.txt", "--tsv=/dev/full"},
     read_all + "Writing output datafile and table.\n" + full_bar + notice,
     "FATAL ERROR: Cannot write file: /dev/full!\n",
     1,
     {{"out.txt", Left::empty}}},
    {"FullContexts",
     {"-n", "2", "t.dep", "-o", "out.txt", "-s", "s.txt", "-c", "/dev/full", "-cw", "2"},
     read_all + stats_written + "Writing output datafile.\n" + full_bar + "Finished writing output datafile.\nSECS\n" +
         "Writing contexts to file.\n" + full_bar + notice,
     "FATAL ERROR: Cannot write file: /dev/full!\n",
     1,
     {{"out.txt", Left::empty}, {"s.txt", Left::empty}}},
    {"FullCountFile",
     {"-n", "2", "t.dep", "-o", "out.txt", "--save-counts=/dev/full"},
     read_all + "Writing count file.\n" + notice,
     "FATAL ERROR: Cannot write file: /dev/full!\n",
     1,
     {{"out.txt", Left::empty}},
     Needs::count_files},
    {"FullStandardOutputDatafile",
     {"-n", "2", "t.dep", "-o", "-", "-s", "s.txt"},
     "",
     "FATAL ERROR: Cannot write the output datafile to standard output!\n",
     1,
     {{"s.txt", Left::empty}},
     Needs::nothing,
     true},
    {"FullStandardOutputTable",
     {"-n", "2", "t.dep", "--tsv=-", "-o", "out.txt"},
     "",
     "FATAL ERROR: Cannot write the table to standard output!\n",
     1,
     {{"out.txt", Left::empty}},
     Needs::nothing,
     true},

    // input warnings under --strict
    {"StrictFaultyLine",
     {"-n", "2", "faulty.dep", "t.dep", "-o", "out.txt", "-s", "s.txt", "--strict"},
     checked + "Processing datafile: faulty.dep\n" + full_bar + notice,
     "WARNING: Incorrect input format detected at line 4. Skipping current sentence...\n"
     "FATAL ERROR: Input warning under --strict.\n",
     1,
     {{"out.txt", Left::empty}, {"s.txt", Left::empty}}},
    {"StrictQuiet",
     {"-n", "2", "faulty.dep", "-o", "out.txt", "--strict", "--quiet"},
     "",
     "WARNING: Incorrect input format detected at line 4. Skipping current sentence...\n"
     "FATAL ERROR: Input warning under --strict.\n",
     1,
     {{"out.txt", Left::empty}}},
    {"StrictCycle",
     {"-n", "2", "cyclic.conllu", "-o", "out.txt", "--strict"},
     checked + "Processing datafile: cyclic.conllu\n" + bar + notice,
     "WARNING: Heads forming a cycle detected in sentence ending at line 5. Skipping current sentence...\n"
     "FATAL ERROR: Input warning under --strict.\n",
     1,
     {{"out.txt", Left::empty}}},
    {"StrictDamagedCompressed",
     {"-n", "2", "t.dep", "cut.dep.gz", "-o", "out.txt", "--strict"},
     checked + read_t + "Overall processing progress: 77.59%\nProcessing datafile: cut.dep.gz\n" + bar + notice,
     "WARNING: Damaged compressed datafile: cut.dep.gz (unexpected end of data). Keeping the sentences read "
     "before the damage and skipping the rest...\nFATAL ERROR: Input warning under --strict.\n",
     1,
     {{"out.txt", Left::empty}},
     Needs::decoders},

    // count files that cannot be merged
    {"CountFileOfOtherSize",
     {"-n", "3", "n2.cnt", "-o", "out.txt"},
     checked + "Processing datafile: n2.cnt\n" + notice,
     "FATAL ERROR: Count file: n2.cnt cannot be merged (counted with other settings: the N-gram size (-n) "
     "differs)!\n",
     1,
     {{"out.txt", Left::empty}},
     Needs::count_files},
    {"CutCountFile",
     {"-n", "2", "t.dep", "cut.cnt", "-o", "out.txt"},
     checked + read_t + "Overall processing progress: 25.71%\nProcessing datafile: cut.cnt\n" + notice,
     "FATAL ERROR: Count file: cut.cnt cannot be merged (truncated)!\n",
     1,
     {{"out.txt", Left::empty}},
     Needs::count_files},
    {"CountFileMagicOnly",
     {"-n", "2", "magic.cnt", "-o", "out.txt"},
     checked + "Processing datafile: magic.cnt\n" + notice,
     "FATAL ERROR: Count file: magic.cnt cannot be merged (truncated)!\n",
     1,
     {{"out.txt", Left::empty}},
     Needs::count_files},
};

// The text with every "... secs elapsed." line as SECS.
std::string with_secs(const std::string& text) {
    std::string kept;
    const std::string secs = " secs elapsed.";
    for (const std::string& line : dgx_test::lines_of(text)) {
        // The length test comes first because the subtraction is unsigned: on a shorter line it
        // would wrap and compare would throw. A line such as "0.02 secs elapsed." becomes SECS,
        // whatever the number.
        const bool timed = line.size() > secs.size() && line.compare(line.size() - secs.size(), secs.size(), secs) == 0;
        kept += (timed ? std::string("SECS") : line) + "\n";
    }
    return kept;
}

class Boundary : public ::testing::TestWithParam<BoundaryCase> {
protected:
    // A count file of n = 2 over t.dep and its first half, made once by the program itself.
    static void SetUpTestSuite() {
        // Without count file support _counts stays empty. That does no harm, because applicable()
        // drops the rows that need it and the test body does not write the files.
        if (!dgx::count_files_supported) return;
        dgx_test::TempDir dir;
        dir.write("t.dep", good_dep);
        // Made with -n 2 on purpose. CountFileOfOtherSize reads it with -n 3, so the size differs,
        // while CutCountFile keeps -n 2, so that the cut is the fault reported.
        const auto r = dgx_test::run_depgram({"-n", "2", "t.dep", "--save-counts=n2.cnt", "--quiet"}, dir.path());
        ASSERT_EQ(r.status, 0) << r.err;
        // The bytes are kept in memory because each case runs in a directory of its own and needs
        // its own copy.
        _counts = dir.read("n2.cnt");
        // At least 17 bytes, so that the half used for cut.cnt has at least 17 / 2 = 8, the length
        // of the magic.cnt fixture. A shorter half could end inside those opening bytes.
        ASSERT_GT(_counts.size(), 16U);
    }
    // Set once before the first case and only read afterwards, so the cases do not depend on their
    // order.
    static std::string _counts;
};
std::string Boundary::_counts;

// Fills a fresh directory, runs the program there, then compares status, standard error, standard
// output and the named files. Apart from the signal check these are EXPECTs, so one failing run
// shows every difference at once.
TEST_P(Boundary, OutputErrorStatusAndFiles) {
    const BoundaryCase& c = GetParam();
    dgx_test::TempDir dir;
    for (const auto& [name, content] : fixtures) dir.write(name, content);
    if (dgx::count_files_supported) {
        dir.write("n2.cnt", _counts);
        // The 25.71% in CutCountFile depends on this size: 45 / (45 + 130) = 25.71%, so the half
        // must be 130 bytes and the whole file 260 or 261. A change in the size of count files
        // shows up in that row.
        dir.write("cut.cnt", _counts.substr(0, _counts.size() / 2));
    }
    dgx_test::RunResult r;
    if (c.stdout_full) {
        // The shell takes "sh" as its own name, $0, so "$@" starts with the program. With exec the
        // program replaces the shell, and the status and signal seen here are its own.
        std::vector<std::string> args = {"-c", "exec \"$@\" > /dev/full", "sh"};
        for (const std::string& part : dgx_test::depgram_command()) args.push_back(part);
        args.insert(args.end(), c.args.begin(), c.args.end());
        r = dgx_test::run_program("/bin/sh", args, dir.path());
    } else {
        r = dgx_test::run_depgram(c.args, dir.path());
    }
    // Checked first and fatally, since the status and output of a killed run would say nothing
    // about the row.
    ASSERT_EQ(r.signal, 0) << r.err;
    EXPECT_EQ(r.status, c.status) << r.err;
    EXPECT_EQ(r.err, c.err);
    std::string out = c.out;
    // Expanded here and not in the table, so the rows stay short and the usage text has a single
    // source, the data file. Just the first occurrence is replaced, which is enough because a row
    // holds it at most once.
    const std::string::size_type at = out.find(usage);
    if (at != std::string::npos)
        out.replace(at, usage.size(), dgx_test::read_file(fs::path(DEPGRAM_SOURCE_DIR) / "tests/data/usage.txt"));
    // the run timer reports whenever standard output is not silenced
    EXPECT_EQ(dgx_test::ends_with_timer_line(r.out), !out.empty()) << r.out;
    // Both sides now have the same form: the timer line is removed and the seconds are masked in
    // the real output, and the usage text is filled in on the expected side.
    EXPECT_EQ(with_secs(dgx_test::without_timer_line(r.out)), out);
    for (const auto& [name, left] : c.files) {
        // There is no default branch, so a new value of Left needs its own case here; without one
        // its files would pass unchecked.
        switch (left) {
            case Left::untouched:
                // Compares with the fixture's text, so this value suits names in fixtures alone.
                // For another name, such as n2.cnt, at() would throw.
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

// The cases this build can run: no count files in the 32-bit build, no compressed datafiles
// without the decoders.
std::vector<BoundaryCase> applicable() {
    std::vector<BoundaryCase> kept;
    // A row is kept if it needs nothing special or if the build has what it needs. A new value of
    // Needs must get its own condition here, or its rows would run in every build.
    for (const BoundaryCase& c : cases)
        if ((c.needs != Needs::count_files || dgx::count_files_supported) &&
            (c.needs != Needs::decoders || dgx::decoders_available()))
            kept.push_back(c);
    return kept;
}

INSTANTIATE_TEST_SUITE_P(FailingRuns, Boundary, ::testing::ValuesIn(applicable()),
                         [](const ::testing::TestParamInfo<BoundaryCase>& c) { return c.param.name; });

}  // namespace
