// Runs of the built program: standard output, standard error, exit status and the files left behind.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <regex>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "cli/store_variant.h"
#include "rate/ngram_assoc.h"
#include "support/test_util.h"

namespace {

using dgx_test::RunResult;
using dgx_test::TempDir;

// This opens with a line end, so it can follow the usage text or the start-up line directly. Tests
// that compare the whole of standard output append it to the expected text and leave nothing
// between the two.
const std::string termination = "\nProgram terminated due to fatal error(s). See stderr output for more info.\n";
// A run that stops at the datafile list or at an output file is expected to print this line and
// then the termination notice. Comparing for equality also proves that "Finished performing
// start-up checks." was not printed.
const std::string startup = "Performing start-up checks.\n";

// Two well-formed sentences.
const std::string datafile =
    "1\tPes\tpes\tNNMS1-----A----\t2\tSb\n"
    "2\tštěká\tštěkat\tVB-S---3P-AA---\t0\tPred\n"
    "\n"
    "1\tKočka\tkočka\tNNFS1-----A----\t2\tSb\n"
    "2\tspí\tspát\tVB-S---3P-AA---\t0\tPred\n"
    "\n";

// The expected text is read from the source tree at each call and compared byte for byte, so a
// change to the program's usage text needs the same change in usage.txt.
std::string usage() { return dgx_test::read_file(std::string(DEPGRAM_SOURCE_DIR) + "/tests/data/usage.txt"); }

// Every run ends its standard output with the run timer's line and an empty line.
std::string body(const RunResult& r) {
    // EXPECT and not ASSERT, because googletest's ASSERT macros return without a value and so
    // compile only in functions returning void. A missing timer line is recorded as a failure and
    // the caller goes on.
    EXPECT_TRUE(dgx_test::ends_with_timer_line(r.out)) << r.out;
    // The timer line is cut off because its text varies from run to run, and the callers compare
    // what remains for equality.
    return dgx_test::without_timer_line(r.out);
}

// Without arguments the usage text still comes with the timer line, which body() checks and
// removes. The same text asked for with --help comes without it, as the next test requires.
TEST(Driver, NoArgumentsPrintsUsageAndSucceeds) {
    TempDir dir;
    RunResult r = dgx_test::run_depgram({}, dir.path());
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(body(r), usage());
    EXPECT_EQ(r.err, "");
}

TEST(Driver, HelpAndVersion) {
    TempDir dir;
    struct Case {
        std::vector<std::string> args;
        std::string out;
    };
    // In the third case 9 lies outside the range of 2 to 7 for -n and would end the run with
    // status 1 if it were checked, so status 0 shows that --help wins wherever it stands among the
    // arguments.
    const Case cases[] = {
        {{"-h"}, usage()},
        {{"--help"}, usage()},
        {{"-n", "9", "--help"}, usage()},  // answered before any check
        {{"--version"}, std::string("depgram ") + DEPGRAM_VERSION + "\n"},
    };
    for (const auto& c : cases) {
        RunResult r = dgx_test::run_depgram(c.args, dir.path());
        EXPECT_EQ(r.status, 0) << c.args.back();
        EXPECT_EQ(r.out, c.out) << c.args.back();  // the answer alone, no timer line
        EXPECT_EQ(r.err, "") << c.args.back();
    }
}

// The names in the table of long options of src/cli/params.cpp: every line of the table that
// starts an entry, read from the source so that an option added there is checked at once.
std::vector<std::string> long_option_names() {
    const std::string source = dgx_test::read_file(std::string(DEPGRAM_SOURCE_DIR) + "/src/cli/params.cpp");
    // If the table's opening is not found, begin is npos. The second search then starts past the
    // end of the source and gives npos as well, so both expectations fail instead of end landing
    // on some other brace.
    const auto begin = source.find("long_options[] = {");
    const auto end = source.find("\n};", begin);
    EXPECT_NE(begin, std::string::npos);
    EXPECT_NE(end, std::string::npos);
    std::vector<std::string> names;
    // The expectations above do not stop the function, and substr would throw with begin at npos.
    // The empty list returned here makes the caller's search for known names fail.
    if (begin == std::string::npos || end == std::string::npos) return names;
    // Matches optional blanks, an opening brace and a quoted name, so a line starting with {"tsv"
    // gives tsv, while continuation lines of an entry do not match. The backslash before the last
    // quote must stay: without it a parenthesis and a quote would stand side by side and end the
    // raw string too early.
    const std::regex entry(R"(^\s*\{"([^"]+)\")");
    std::istringstream table(source.substr(begin, end - begin));
    // The match refers to characters of line, so the name is copied into names before the next
    // getline overwrites them.
    std::smatch m;
    for (std::string line; std::getline(table, line);)
        if (std::regex_search(line, m, entry)) names.push_back(m[1]);
    return names;
}

// "--name" followed by something that cannot continue a name, at the start of the text.
bool names_option(std::string_view text, const std::string& name) {
    // With the name tsv, "--tsv=FILE", "--tsv`" and a bare "--tsv" are accepted and "--tsv-file"
    // is not, because a hyphen can continue a name. This keeps an option from counting as
    // documented when only a longer one sharing its beginning is.
    const std::string option = "--" + name;
    // substr on a string_view cuts the length to what is there, so a text shorter than the option
    // compares unequal and needs no length check of its own.
    if (text.substr(0, option.size()) != option) return false;
    if (text.size() == option.size()) return true;
    const char next = text[option.size()];
    // The cast is needed because isalnum is undefined for negative values, which a plain char
    // takes for bytes of non-ASCII text where char is signed.
    return !(std::isalnum(static_cast<unsigned char>(next)) || next == '-' || next == '_');
}

// An option added to the table must be documented where users look: one option line of its own
// in the usage text, an entry of the manual page's option list and a row of the README's table.
TEST(Documentation, EveryLongOptionIsDocumented) {
    const std::vector<std::string> names = long_option_names();
    // With an empty list of names the loop over names further down would run no checks and the
    // test would pass, so a few names known to be in the table are looked for first.
    for (const char* known : {"input-format", "tsv", "quiet"})  // the scan found the table
        EXPECT_NE(std::find(names.begin(), names.end(), known), names.end()) << known;

    TempDir dir;
    const RunResult help = dgx_test::run_depgram({"--help"}, dir.path());
    const std::vector<std::string> help_lines = dgx_test::lines_of(help.out);

    // the manual page's tagged paragraphs (the line after ".TP"), with roff's \- read as -
    std::vector<std::string> man_entries;
    {
        const std::string roff = dgx_test::read_file(std::string(DEPGRAM_SOURCE_DIR) + "/depgram.1");
        std::string man;
        // A backslash standing before a hyphen is stepped over and the hyphen kept, so "\-\-quiet"
        // becomes "--quiet". Other escapes stay as they are, and the bound on i + 1 keeps a
        // backslash at the very end from reading past the text.
        for (std::size_t i = 0; i < roff.size(); ++i) {
            if (roff[i] == '\\' && i + 1 < roff.size() && roff[i + 1] == '-') ++i;
            man += roff[i];
        }
        const std::vector<std::string> lines = dgx_test::lines_of(man);
        // The loop ends one line early because each tag is read from the line after its ".TP"; a
        // ".TP" on the last line has no tag to read.
        for (std::size_t i = 0; i + 1 < lines.size(); ++i)
            if (lines[i] == ".TP") man_entries.push_back(lines[i + 1]);
    }
    // Cutting three characters removes the bar, the blank and the backtick, so a row starts
    // directly with its option. names_option looks only at the start of a row, so an option counts
    // when it is the first one named there, not when the text further on mentions it.
    std::vector<std::string> readme_rows;
    for (const std::string& line :
         dgx_test::lines_of(dgx_test::read_file(std::string(DEPGRAM_SOURCE_DIR) + "/README.md")))
        if (line.rfind("| `", 0) == 0) readme_rows.push_back(line.substr(3));

    for (const std::string& name : names) {
        // The lines are counted rather than just found, so an option listed twice in the usage
        // text fails as one left out does. A line counts when it starts with one blank and two
        // hyphens; the blank is dropped before the name is compared.
        std::size_t usage_lines = 0;
        for (const std::string& line : help_lines)
            if (line.rfind(" --", 0) == 0 && names_option(std::string_view(line).substr(1), name)) ++usage_lines;
        EXPECT_EQ(usage_lines, 1u) << "--" << name << " in the usage text";

        // One entry can name several options, so each "--" in it is tried. The inner loop must
        // stop at the first hit, since in_man is assigned and not accumulated: a later option in
        // the same entry would set it back to false.
        bool in_man = false;
        for (const std::string& entry : man_entries) {
            // ".B --name", ".BI --name= value", ".BR -x \", \" --name": any option of the entry
            for (std::size_t at = entry.find("--"); at != std::string::npos && !in_man; at = entry.find("--", at + 2))
                in_man = names_option(std::string_view(entry).substr(at), name);
        }
        EXPECT_TRUE(in_man) << "--" << name << " in depgram.1";

        bool in_readme = false;
        for (const std::string& row : readme_rows) in_readme = in_readme || names_option(row, name);
        EXPECT_TRUE(in_readme) << "--" << name << " in the README's table of options";
    }
}

TEST(Driver, TableRunsWithAndWithoutTheOutputDatafile) {
    TempDir dir;
    dir.write("list.txt", "a.dep\n");
    dir.write("a.dep", datafile);
    // The columns for a pair are four for each word, then the frequency, then four cells whose
    // names show which words are present, then the measures. Both names and order are fixed here,
    // so a new measure needs a change to this text.
    const std::string header =
        "lemma1\ttag1\tparent1\trel1\tlemma2\ttag2\tparent2\trel2\tfreq\to_--\to_-2\to_1-\to_12\t"
        "chi2\tll\tg2\tpmi\tphi\tt\tz\tdice\tlogdice\tmi3\tstudent_t\tpoisson_stirling\tjaccard\tmi_like\n";

    // the plain run, then the same with a table: the output datafile and the messages' first
    // part stay as they were
    RunResult plain = dgx_test::run_depgram({"-i", "list.txt", "-n", "2", "-o", "plain.txt"}, dir.path());
    ASSERT_EQ(plain.status, 0) << plain.err;
    RunResult both =
        dgx_test::run_depgram({"-i", "list.txt", "-n", "2", "-o", "out.txt", "--tsv", "t.tsv"}, dir.path());
    ASSERT_EQ(both.status, 0) << both.err;
    EXPECT_EQ(dir.read("out.txt"), dir.read("plain.txt"));
    EXPECT_EQ(both.err, "");
    const std::string table = dir.read("t.tsv");
    EXPECT_EQ(table.substr(0, header.size()), header);
    // Each of the two sentences has two words and gives one pair. The word hung on the root makes
    // no pair with it, otherwise there would be more rows.
    EXPECT_EQ(dgx_test::lines_of(table).size(), 3u);  // the header and two pairs

    // without -o; to standard output, which then holds nothing else
    RunResult only = dgx_test::run_depgram({"-i", "list.txt", "-n", "2", "--tsv=only.tsv"}, dir.path());
    // Without -o the run must still succeed, as --tsv alone meets the demand for an output. The
    // progress message goes to standard output here because the table goes to a file.
    ASSERT_EQ(only.status, 0) << only.err;
    EXPECT_EQ(dir.read("only.tsv"), table);
    EXPECT_NE(only.out.find("Writing table.\n"), std::string::npos) << only.out;
    RunResult out = dgx_test::run_depgram({"-i", "list.txt", "-n", "2", "--tsv=-"}, dir.path());
    ASSERT_EQ(out.status, 0) << out.err;
    // The raw output is compared, not body(), because with the table on standard output neither
    // progress messages nor the timer line may be mixed into it.
    EXPECT_EQ(out.out, table);
    EXPECT_EQ(out.err, "");

    // --quiet: nothing at all on standard output, the files as without it
    RunResult quiet = dgx_test::run_depgram({"-i", "list.txt", "-n", "2", "-o", "q.txt", "--quiet"}, dir.path());
    ASSERT_EQ(quiet.status, 0) << quiet.err;
    // Again the raw output: with --quiet the timer line has to be absent too, so body() would
    // report a failure.
    EXPECT_EQ(quiet.out, "");
    EXPECT_EQ(dir.read("q.txt"), dir.read("plain.txt"));
}

// NLTK's columns come last and hold, under their names, the values of the row's own cells.
TEST(Driver, TableNltkColumnsFollowTheirNames) {
    // The first and third sentences have four words and form one tree each, so there are rows for
    // n = 4 as well. The words recur in different places, which makes the frequencies of single
    // words differ from those of the full N-grams.
    TempDir dir;
    dir.write("list.txt", "a.dep\n");
    dir.write("a.dep",
              "1\ta\ta\tA\t2\tSb\n2\tb\tb\tB\t0\tPred\n3\tc\tc\tC\t2\tObj\n4\td\td\tD\t3\tAtr\n\n"
              "1\ta\ta\tA\t2\tSb\n2\tb\tb\tB\t0\tPred\n3\te\te\tE\t2\tObj\n\n"
              "1\tc\tc\tC\t2\tSb\n2\tb\tb\tB\t0\tPred\n3\td\td\tD\t2\tObj\n4\ta\ta\tA\t3\tAtr\n\n");
    // Empty fields between tabs are kept, but getline gives nothing after a final tab. A row whose
    // last cell is empty therefore comes out one field short and fails the comparison with the
    // number of names.
    const auto split = [](const std::string& line) {
        std::vector<std::string> fields;
        std::istringstream in(line);
        for (std::string field; std::getline(in, field, '\t');) fields.push_back(field);
        return fields;
    };
    for (const unsigned n : {2u, 3u, 4u}) {
        const std::string what = "n = " + std::to_string(n);
        // A precision of 17 leaves enough digits for a printed double to be read back within the 4
        // units in the last place that EXPECT_DOUBLE_EQ allows.
        RunResult r =
            dgx_test::run_depgram({"-i", "list.txt", "-n", std::to_string(n), "-p", "17", "--tsv=-"}, dir.path());
        ASSERT_EQ(r.status, 0) << r.err;
        const std::vector<std::string> lines = dgx_test::lines_of(r.out);
        ASSERT_GT(lines.size(), 1u) << what;
        const std::vector<std::string> names = split(lines[0]);
        // Four columns for each word and one for the frequency come before the cells. For n = 2
        // the words take columns 0 to 7 and the frequency column 8, so the four cells start at 9.
        const std::size_t first_cell = 4 * n + 1, types = std::size_t{1} << n;
        for (std::size_t k = 1; k < lines.size(); ++k) {
            const std::vector<std::string> fields = split(lines[k]);
            ASSERT_EQ(fields.size(), names.size()) << what << ": " << lines[k];
            // each sub-N-gram's frequency: the cells holding all its members
            std::vector<std::uint64_t> frequencies(types, 0);
            // Types and cells are numbered by the same bits, the first word having the highest.
            // For n = 2 type 2 adds cells 2 and 3, o_1- and o_12, which is the frequency of the
            // first word. Type 0 adds all the cells and gives the total, and the last type is the
            // cell of the full N-gram alone.
            for (std::size_t t = 0; t < types; ++t)
                for (std::size_t u = 0; u < types; ++u)
                    if ((u & t) == t) frequencies[t] += std::stoull(fields[first_cell + u]);
            // These expected values come from the program's own function, fed with the row's
            // cells. They check that each value stands under its name and agrees with the cells,
            // not that the formulas are right.
            const dgx::NgramAssocValues v = dgx::ngram_assoc(dgx::EvaluationTables(frequencies));
            std::vector<std::pair<std::string, double>> expected = {{"student_t", v.student_t},
                                                                    {"poisson_stirling", v.poisson_stirling},
                                                                    {"jaccard", v.jaccard},
                                                                    {"mi_like", v.mi_like}};
            // For pairs these four measures stand earlier in the row, so only the last four
            // columns are compared. For larger n the list grows to eight.
            if (n > 2) {
                expected.emplace_back("pmi", v.pmi);
                // the n-member Dice, logDice and MI3 from the cells, by their definitions
                const double f = static_cast<double>(frequencies.back());
                const double total = static_cast<double>(frequencies[0]);
                double sum = 0, product = 1;
                for (unsigned j = 0; j < n; ++j) {
                    // Member j has bit n - 1 - j. For n = 3 the single words are types 4, 2 and 1
                    // in this order.
                    sum += static_cast<double>(frequencies[std::size_t{1} << (n - 1 - j)]);
                    product *= static_cast<double>(frequencies[std::size_t{1} << (n - 1 - j)]);
                }
                // With n = 3, f = 1 and single frequencies 3, 2 and 1 the sum is 6, which gives a
                // Dice of 3 / 6 = 0.5 and a logDice of 14 - 1 = 13. The product is also 6, so with
                // a total of 3 MI3 is log2(1 * 9 / 6), about 0.585.
                const double dice = n * f / sum;
                expected.emplace_back("dice", dice);
                expected.emplace_back("logdice", 14 + std::log2(dice));
                expected.emplace_back("mi3", std::log2(std::pow(f, 3) * std::pow(total, n - 1) / product));
            }
            // NLTK's columns come last (for n above 2 before Dice, logDice and MI3), in this order
            const std::size_t from = names.size() - expected.size();
            // Counting back from the end avoids depending on the number of measures before these.
            // The header for pairs has 27 names, so the four start at index 23.
            for (std::size_t i = 0; i < expected.size(); ++i) {
                EXPECT_EQ(names[from + i], expected[i].first) << what;
                EXPECT_DOUBLE_EQ(std::strtod(fields[from + i].c_str(), nullptr), expected[i].second)
                    << what << ": " << names[from + i] << " in " << lines[k];
            }
        }
    }
}

TEST(Driver, TableOptionMistakes) {
    const std::string termination_notice = termination;
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string err;
    };
    const std::string pairs =
        "Measures available for n = 2: freq, chi2, ll, g2, pmi, phi, t, z, dice, logdice, mi3, student_t, "
        "poisson_stirling, jaccard, mi_like.";
    // G2 is refused although g2 exists, so letter case matters in measure names. phi is a known
    // name but exists for pairs only, hence a different fatal message for n = 3. Options without
    // effect and a final --tsv lacking its value only bring warnings: -o is there, so those runs
    // succeed.
    const std::vector<Case> cases = {
        {{"-n", "2", "--tsv=t.tsv", "--sort=G2"},
         1,
         "Option --sort: \"G2\" is not one of the measures for n = 2: freq, chi2, ll, g2, pmi, phi, t, z, dice, "
         "logdice, mi3, student_t, poisson_stirling, jaccard, mi_like.\nFATAL ERROR: Unknown measure for --sort: "
         "\"G2\"! " +
             pairs + "\nRun depgram --help for the options.\n"},
        {{"-n", "3", "--tsv=t.tsv", "--sort=phi"},
         1,
         "Option --sort: \"phi\" is not one of the measures for n = 3: freq, chi2, ll, g2, student_t, "
         "poisson_stirling, jaccard, mi_like, pmi, dice, logdice, mi3.\n"
         "FATAL ERROR: Measure phi of --sort is computed for pairs (n = 2) only! Measures available for n = 3: "
         "freq, chi2, ll, g2, student_t, poisson_stirling, jaccard, mi_like, pmi, dice, logdice, mi3.\n"
         "Run depgram --help for the options.\n"},
        {{"-n", "2", "--tsv=t.tsv", "--top=ten"},
         1,
         "Option --top: \"ten\" is not a whole number from 0.\n"
         "FATAL ERROR: Invalid number of rows for --top: \"ten\" (a whole number from 0 expected)!\n"
         "Run depgram --help for the options.\n"},
        {{"-n", "2", "-o", "out.txt", "--sort=ll", "--top=3"},
         0,
         "WARNING: Option --sort has no effect without --tsv.\nWARNING: Option --top has no effect without --tsv.\n"},
        {{"-n", "2", "-o", "out.txt", "--tsv-file=x"},
         1,
         "FATAL ERROR: Unknown option --tsv-file=x (did you mean --tsv?).\nRun depgram --help for the options.\n"},
        {{"-n", "2", "-o", "out.txt", "--tsv"}, 0, "WARNING: Option --tsv needs a value. Ignored...\n"},
        {{"-n", "2", "--sort=ll"},
         1,
         "Option -o is missing: an output datafile path (or --tsv, or --save-counts) is needed.\n"
         "FATAL ERROR: Some of the mandatory program parameters are missing!\n"},
    };
    for (const auto& c : cases) {
        TempDir dir;
        dir.write("list.txt", "a.dep\n");
        dir.write("a.dep", datafile);
        // The list is given for every case, so that a missing -i cannot be the error reported.
        std::vector<std::string> args = {"-i", "list.txt"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        RunResult r = dgx_test::run_depgram(args, dir.path());
        EXPECT_EQ(r.status, c.status) << c.args.back();
        // The whole of standard error is compared, which fixes the order of the messages and rules
        // out further ones.
        EXPECT_EQ(r.err, c.err) << c.args.back();
        if (c.status == 1) {
            EXPECT_NE(r.out.find(termination_notice), std::string::npos) << c.args.back();
            // A mistake in --sort or --top has to be found before the table is opened, so that a
            // refused run leaves no empty table behind.
            EXPECT_FALSE(dir.exists("t.tsv")) << c.args.back();
        }
    }
}

TEST(Driver, OptionChecksFailWithUsageAndNotice) {
    // Two families of failure are told apart by their last line. For -n, 0 and -3 are reported as
    // missing, while 1 and 8, just outside the range, are reported as incorrect.
    const std::string missing = "FATAL ERROR: Some of the mandatory program parameters are missing!\n";
    const std::string incorrect = "FATAL ERROR: Some of the program parameters are in incorrect format!\n";
    // the line before the message names the option of the first failing check
    const std::string no_n = "Option -n is missing: a whole number from 2 to 7 is needed.\n";
    const std::string no_o = "Option -o is missing: an output datafile path (or --tsv, or --save-counts) is needed.\n";
    auto bad_n = [](const char* value) {
        return "Option -n: \"" + std::string(value) + "\" is not a whole number from 2 to 7.\n";
    };
    struct Case {
        std::vector<std::string> args;
        std::string err;
    };
    // The lone argument in the first case leaves out both -n and -o, yet only -n is named, because
    // the report stops at the first failing check. An -o without a value counts as missing. The
    // values for -cw lie right next to the limits of 1 and 50.
    const std::vector<Case> cases = {
        {{"x"}, no_n + missing},
        {{"-n", "2", "-o", "out.txt"},
         "Option -i is missing: a datafile list, or datafiles named on the command line is needed.\n" + missing},
        {{"-i", "list.txt", "-o", "out.txt"}, no_n + missing},
        {{"-i", "list.txt", "-n", "0", "-o", "out.txt"}, bad_n("0") + missing},
        {{"-i", "list.txt", "-n", "-3", "-o", "out.txt"}, bad_n("-3") + missing},
        {{"-i", "list.txt", "-n", "2"}, no_o + missing},
        {{"-i", "list.txt", "-n", "2", "-o"}, no_o + missing},
        {{"-i", "list.txt", "-n", "1", "-o", "out.txt"}, bad_n("1") + incorrect},
        {{"-i", "list.txt", "-n", "8", "-o", "out.txt"}, bad_n("8") + incorrect},
        {{"-i", "list.txt", "-n", "2", "-o", "out.txt", "-p", "0"},
         "Option -p: \"0\" is not a whole number of at least 1.\n" + incorrect},
        {{"-i", "list.txt", "-n", "2", "-o", "out.txt", "-m", "**x"},
         "Option -m: \"**x\" is not a mask made of '*' and '-' only.\n" + incorrect},
        {{"-i", "list.txt", "-n", "2", "-o", "out.txt", "-c", "ctx.txt", "-cs", "3"},
         "Option -cs: \"3\" is not a whole number from 0 to 2.\n" + incorrect},
        {{"-i", "list.txt", "-n", "2", "-o", "out.txt", "-c", "ctx.txt", "-cw", "0"},
         "Option -cw: \"0\" is not a whole number from 1 to 50.\n" + incorrect},
        {{"-i", "list.txt", "-n", "2", "-o", "out.txt", "-c", "ctx.txt", "-cw", "51"},
         "Option -cw: \"51\" is not a whole number from 1 to 50.\n" + incorrect},
    };
    for (const auto& c : cases) {
        // A new directory for each case keeps a file from an earlier one from disturbing the
        // checks that no output was created.
        TempDir dir;
        dir.write("list.txt", "a.dep\n");
        dir.write("a.dep", datafile);
        RunResult r = dgx_test::run_depgram(c.args, dir.path());
        std::string what = c.args.back();
        EXPECT_EQ(r.status, 1) << what;
        EXPECT_EQ(r.err, c.err) << what;
        // The start-up line is not part of the expected text: bad options are refused with the
        // usage text before that line is printed, unlike the failures of the datafile list.
        EXPECT_EQ(body(r), usage() + termination) << what;
        EXPECT_FALSE(dir.exists("out.txt")) << what;
        EXPECT_FALSE(dir.exists("ctx.txt")) << what;
    }
}

// Built only where the store options exist (the open-addressing store).
#if DGX_STORE_TUNING
TEST(Driver, TooLargeBucketPowerIsIncorrect) {
    TempDir dir;
    dir.write("list.txt", "a.dep\n");
    dir.write("a.dep", datafile);
    // 31 is the smallest value refused, as the message asks for a number below it.
    RunResult r = dgx_test::run_depgram({"-i", "list.txt", "-n", "2", "-o", "out.txt", "-xb", "31"}, dir.path());
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err,
              "Option -xb: \"31\" is not a whole number below 31.\n"
              "FATAL ERROR: Some of the program parameters are in incorrect format!\n");
    EXPECT_EQ(body(r), usage() + termination);
}
#endif

TEST(Driver, DatafileListFailures) {
    struct Case {
        std::string name;
        std::string list;                // content of list.txt; "(none)" leaves it out
        std::vector<std::string> extra;  // more arguments
        std::string err;
    };
    // One missing datafile is enough to fail the run, but the line about an empty list is added
    // only when no datafile could be opened. The prefix is joined to the path as plain text: "sub"
    // and "a.dep" make suba.dep, whereas "sub" and "/a.dep" make sub/a.dep, which exists, so only
    // the first line is reported.
    const std::vector<Case> cases = {
        {"no list file", "(none)", {}, "FATAL ERROR: Cannot open the file: list.txt!\n"},
        {"only empty lines", "\n\n\n", {}, "FATAL ERROR: Input data files list is empty!\n"},
        {"empty file", "", {}, "FATAL ERROR: Input data files list is empty!\n"},
        {"one of two missing",
         "a.dep\nmissing.dep\n",
         {},
         "FATAL ERROR: Input datafile : missing.dep cannot be opened for reading!\n"},
        {"all missing, each reported",
         "m1.dep\n\nm2.dep",
         {},
         "FATAL ERROR: Input datafile : m1.dep cannot be opened for reading!\n"
         "FATAL ERROR: Input datafile : m2.dep cannot be opened for reading!\n"
         "FATAL ERROR: Input data files list is empty!\n"},
        {"carriage return stays in the path",
         "a.dep\r\na.dep\n",
         {},
         "FATAL ERROR: Input datafile : a.dep\r cannot be opened for reading!\n"},
        {"trailing blank stays in the path",
         "a.dep \na.dep\n",
         {},
         "FATAL ERROR: Input datafile : a.dep  cannot be opened for reading!\n"},
        {"prefix without separator",
         "a.dep\n/a.dep\n",
         {"-d", "sub"},
         "FATAL ERROR: Input datafile : suba.dep cannot be opened for reading!\n"},
        {"prefix applies to every line",
         "a.dep\nb.dep\n",
         {"-d", "sub/"},
         "FATAL ERROR: Input datafile : sub/b.dep cannot be opened for reading!\n"},
        {"a directory is no list", "(dir)", {}, "FATAL ERROR: Input data files list is empty!\n"},
    };
    for (const auto& c : cases) {
        TempDir dir;
        dir.write("a.dep", datafile);
        // Both datafiles exist in each case, so the errors come only from the lines meant to fail.
        dir.write("sub/a.dep", datafile);
        // A directory under the list's name is expected to be reported as an empty list and not as
        // a file that cannot be opened.
        if (c.list == "(dir)")
            std::filesystem::create_directory(dir / "list.txt");
        else if (c.list != "(none)")
            dir.write("list.txt", c.list);
        // -s is given along with -o so that two output files can be checked for not having been
        // created.
        std::vector<std::string> args = {"-i", "list.txt", "-n", "2", "-o", "out.txt", "-s", "stats.txt"};
        args.insert(args.end(), c.extra.begin(), c.extra.end());
        RunResult r = dgx_test::run_depgram(args, dir.path());
        EXPECT_EQ(r.status, 1) << c.name;
        EXPECT_EQ(r.err, c.err) << c.name;
        EXPECT_EQ(body(r), startup + termination) << c.name;
        // the list is checked before any output file is opened
        EXPECT_FALSE(dir.exists("out.txt")) << c.name;
        EXPECT_FALSE(dir.exists("stats.txt")) << c.name;
    }
}

TEST(Driver, UnopenableOutputFileStopsBeforeAnyDatafileIsRead) {
    // Paths that cannot be created even by root: under a missing directory, or under a regular file.
    struct Case {
        std::string name;
        std::vector<std::string> args;
        std::string err;
        std::vector<std::string> created;      // opened before the failing one: exist and are empty
        std::vector<std::string> not_created;  // would have been opened after it
    };
    const std::vector<std::string> base = {"-i", "list.txt", "-n", "2"};
    // -fs without -f is allowed, with this warning from the start-up checks
    const std::string fs_warning =
        "WARNING: Morphologic filter is not turn on (parameter -f not specified). Morphologic filter stats cannot be "
        "retrieved...\n";
    // The cases fix the order of opening: output datafile, context file, statistics, filter
    // statistics. When the statistics file fails, out.txt and ctx.txt are already emptied and
    // fstats.txt is not yet touched.
    const std::vector<Case> cases = {
        {"output datafile",
         {"-o", "missing/out.txt", "-c", "ctx.txt", "-s", "stats.txt", "-fs", "fstats.txt"},
         fs_warning + "FATAL ERROR: Cannot open output file: missing/out.txt!\n",
         {},
         {"ctx.txt", "stats.txt", "fstats.txt"}},
        {"context file",
         {"-o", "out.txt", "-c", "plain/ctx.txt", "-s", "stats.txt", "-fs", "fstats.txt"},
         fs_warning + "FATAL ERROR: Cannot open context output file: plain/ctx.txt!\n",
         {"out.txt"},
         {"stats.txt", "fstats.txt"}},
        {"statistics file",
         {"-o", "out.txt", "-c", "ctx.txt", "-s", "missing/stats.txt", "-fs", "fstats.txt"},
         fs_warning + "FATAL ERROR: Cannot open file to save statistics: missing/stats.txt!\n",
         {"out.txt", "ctx.txt"},
         {"fstats.txt"}},
        {"statistics file under a regular file",
         {"-o", "out.txt", "-s", "plain/stats.txt"},
         "FATAL ERROR: Cannot open file to save statistics: plain/stats.txt!\n",
         {"out.txt"},
         {}},
        {"filter statistics file",
         {"-o", "out.txt", "-c", "ctx.txt", "-s", "stats.txt", "-fs", "missing/fstats.txt"},
         fs_warning + "FATAL ERROR: Cannot open file to save morphologic filter statistics: missing/fstats.txt!\n",
         {"out.txt", "ctx.txt", "stats.txt"},
         {}},
    };
    for (const auto& c : cases) {
        TempDir dir;
        dir.write("list.txt", "a.dep\n");
        dir.write("a.dep", datafile);
        dir.write("plain", "a regular file\n");
        // stale content proves the files are emptied, not merely left alone
        for (const auto& f : c.created) dir.write(f, "stale\n");
        std::vector<std::string> args = base;
        args.insert(args.end(), c.args.begin(), c.args.end());
        RunResult r = dgx_test::run_depgram(args, dir.path());
        EXPECT_EQ(r.status, 1) << c.name;
        EXPECT_EQ(r.err, c.err) << c.name;
        EXPECT_EQ(body(r), startup + termination) << c.name;
        for (const auto& f : c.created) {
            // ASSERT leaves the whole test and not just this case, so after a missing file the
            // remaining cases do not run.
            ASSERT_TRUE(dir.exists(f)) << c.name << ": " << f;
            // Opening has emptied the file and nothing was written to it afterwards, so the run
            // stopped before producing any results.
            EXPECT_EQ(dir.read(f), "") << c.name << ": " << f;
        }
        for (const auto& f : c.not_created) EXPECT_FALSE(dir.exists(f)) << c.name << ": " << f;
    }
}

TEST(Driver, CompleteRunEndsWithBye) {
    TempDir dir;
    dir.write("list.txt", "\na.dep\n\nsub/a.dep");  // empty lines skipped, last line without line end
    dir.write("a.dep", datafile);
    dir.write("sub/a.dep", datafile);
    dir.write("out.txt", "stale\n");
    RunResult r = dgx_test::run_depgram({"-i", "list.txt", "-n", "2", "-o", "out.txt", "-s", "stats.txt"}, dir.path());
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    std::string out = body(r);
    auto lines = dgx_test::lines_of(out);
    // The lines are indexed below, so a shorter output has to end the test here rather than be
    // read out of bounds.
    ASSERT_GE(lines.size(), 4u) << out;
    EXPECT_EQ(lines[0], "Performing start-up checks.");
    EXPECT_EQ(lines[1], "Finished performing start-up checks.");
    // The number of seconds changes from run to run, so only the fixed part of the line is looked
    // for.
    EXPECT_NE(lines[2].find(" secs elapsed."), std::string::npos) << lines[2];
    // body() has already removed the timer line, which would otherwise follow the farewell.
    EXPECT_EQ(lines.back(), "Bye!");
    EXPECT_TRUE(dir.exists("out.txt"));
    EXPECT_TRUE(dir.exists("stats.txt"));
    EXPECT_EQ(out.find("FATAL"), std::string::npos);
}

}  // namespace
