/*
 * Scans command lines and compares the settings, errors and warnings that come out with tables of
 * expected values. A row's strings go into an Argv, parse_params reads them, and the row's fields
 * are held against the ParamsResult; warnings are caught from the standard error stream. Text
 * settings are pointers into the Argv, so it has to live as long as they are read. Many rows are
 * incomplete command lines whose scan ends in an error, and they check one setting all the same.
 * The number reader _ascii2size_t and early_request are tested directly, without a scan.
 */
#include "cli/params.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "cli/config.h"
#include "cli/table_options.h"
#include "support/argv.h"
#include "support/capture_stderr.h"
#include "util/case_fold.h"

namespace {

using CW = dgx::ContextWindow;
using dgx::Settings;

using dgx_test::Argv;

// The configuration the arguments scan to (checked or not).
Settings scanned(Argv& a) { return dgx::parse_params(a.argc(), a.argv()).settings; }

// Building a std::string from a null pointer is undefined, so an unset option is turned into
// "(null)". That keeps it apart from an option given as an empty text and lets both sides of a
// comparison be printed.
std::string text(const char* p) { return p ? std::string(p) : std::string("(null)"); }

// Checks which argument each text option picks up, and that the setting is a pointer to that
// argument, null when the option had no value.
TEST(ParseParams, TextOptionsPointIntoArguments) {
    using Get = const char* (*)(const Settings&);
    // A lambda without captures converts to a plain function pointer, so the table can name the
    // setting a row reads.
    const Get input = [](const Settings& s) { return s.input_file; };
    const Get output = [](const Settings& s) { return s.output.output_file; };
    const Get contexts = [](const Settings& s) { return s.output.context_output_file; };
    const Get context_filter = [](const Settings& s) { return s.context_filter_file; };
    const Get dir = [](const Settings& s) { return s.dir; };
    const Get filter = [](const Settings& s) { return s.morphologic_filter_file; };
    const Get filter_stats = [](const Settings& s) { return s.output.morphologic_filter_stats_file; };
    const Get stats = [](const Settings& s) { return s.output.stats_file; };
    struct Case {
        std::vector<std::string> args;
        Get setting;
        const char* expected;  // null: stays unset
    };
    // In {"-f", "-fs", "x"} the option -f takes "-fs" as its value, x is left over, and the filter
    // statistics stay unset; two rows check the two sides of this. In {"-i", "a", "-i"} the second
    // -i has nothing after it and leaves "a" in place.
    const Case cases[] = {
        {{"-i", "list.txt"}, input, "list.txt"},
        {{"-input", "list.txt"}, input, "list.txt"},  // only the deciding characters count
        {{"-o", "out"}, output, "out"},
        {{"-o", "-n"}, output, "-n"},  // a value is taken whatever it looks like
        {{"-c", "ctx"}, contexts, "ctx"},
        {{"-cf", "crules"}, context_filter, "crules"},
        {{"-cfile", "crules"}, context_filter, "crules"},
        {{"-d", "/data/"}, dir, "/data/"},
        {{"-d", ""}, dir, ""},
        {{"-f", "rules"}, filter, "rules"},
        {{"-fs", "fstats"}, filter_stats, "fstats"},
        {{"-s", "stats"}, stats, "stats"},
        {{"-stats", "stats"}, stats, "stats"},
        {{"-i", "a", "-i", "b"}, input, "b"},  // last occurrence wins
        {{"-i"}, input, nullptr},              // no value: as if not given
        {{"-i", "a", "-i"}, input, "a"},
        {{"-f", "-fs", "x"}, filter, "-fs"},
        {{"-f", "-fs", "x"}, filter_stats, nullptr},
        {{"-cx", "v"}, contexts, nullptr},  // -cx names no option
        {{"-fx", "v"}, filter, nullptr},
    };
    for (const auto& c : cases) {
        // Declared inside the loop and before the settings: value points into these strings and is
        // compared with them below, so they must still be there.
        Argv a(c.args);
        const Settings s = scanned(a);
        const char* value = c.setting(s);
        std::string where = c.args[0] + " ...";
        EXPECT_EQ(text(value), text(c.expected)) << where;
        if (c.expected != nullptr) {
            // the very argument, not a copy: find which one
            bool points_into_argv = false;
            // Compares addresses, not characters, so a copy with equal text would fail. Index 0 is
            // left out because it is the place of the program name, not of an argument.
            for (int i = 1; i < a.argc(); ++i) points_into_argv |= value == a.argv()[i];
            EXPECT_TRUE(points_into_argv) << where;
        }
    }
}

// Checks that the mask arrives unaltered, even where it has characters a later check refuses, such
// as "x".
TEST(ParseParams, MaskIsKeptAsGiven) {
    struct Case {
        std::vector<std::string> args;
        // Unset and empty are different results: no -m gives nullopt, -m with an empty value gives
        // an empty string. A plain string could not tell them apart.
        std::optional<std::string> expected;
    };
    const Case cases[] = {
        {{}, std::nullopt},
        {{"-m", "**--*"}, "**--*"},
        {{"-mask", "x"}, "x"},
        {{"-m", ""}, ""},  // given, if empty: tags are read, all masked away
        {{"-m", "*", "-m", "-*"}, "-*"},
        {{"-m"}, std::nullopt},
    };
    for (const auto& c : cases) {
        Argv a(c.args);
        EXPECT_EQ(scanned(a).counting.read.morphologic_tag_mask, c.expected) << a.argc();
    }
}

// Checks how whole-number options are read, clamped and cut to the size of their setting. The
// scans are incomplete, so the values are seen as read, before any limit could turn them down: -p
// 0 shows up as 0.
TEST(ParseParams, NumericOptions) {
    struct Case {
        std::vector<std::string> args;
        // The settings differ in type, one of them being a bool, so each getter returns its value
        // as std::size_t and one table serves them all.
        std::function<std::size_t(const Settings&)> get;
        std::size_t expected;
    };
    auto n = [](const Settings& s) { return std::size_t{s.counting.n}; };
    auto precision = [](const Settings& s) { return s.output.precision; };
    auto frequency = [](const Settings& s) { return s.rating.sieves.frequency; };
#if DGX_STORE_TUNING
    // The tuning settings are named just in builds with DGX_STORE_TUNING. Their getters and their
    // rows below sit under the same condition and must stay together.
    auto bucket_size = [](const Settings& s) { return s.tuning.bucket_size; };
    auto crop_ratio = [](const Settings& s) { return s.tuning.crop_ratio; };
    // The setting is a switch: 3 is read as on and gives 1, while -1 has already become 0 when it
    // is stored and gives 0.
    auto sort = [](const Settings& s) { return std::size_t{s.tuning.sort}; };
#endif
    // -n 258 is 256 + 2, so the low eight bits leave 2. -n -3 gives 0 and not 253, which shows
    // that negative numbers become 0 before the cut. In " +7x" the blank and the plus sign are
    // passed over and reading stops at the x. An option without a value keeps what it had, be that
    // an earlier value (3 for -n) or the default (10 for -p).
    const std::vector<Case> cases = {
        {{"-n", "3"}, n, 3},
        {{"-n", "-3"}, n, 0},
        {{"-n", "258"}, n, 2},  // only the low 8 bits remain
        {{"-n", "x"}, n, 0},
        {{"-n", "3", "-n"}, n, 3},  // no value: keeps what it had
        {{"-n"}, n, 0},
        {{"-ngram", "4"}, n, 4},
        {{}, precision, 10},
        {{"-p", "0"}, precision, 0},
        {{"-p", "15"}, precision, 15},
        {{"-p"}, precision, 10},
        {{"-precision", " +7x"}, precision, 7},
        {{"-tf", "5"}, frequency, 5},
        {{"-tf", "-5"}, frequency, 0},
#if DGX_STORE_TUNING
        {{"-xb", "6"}, bucket_size, 6},
        {{"-xb"}, bucket_size, 4},
        {{"-xc", "3"}, crop_ratio, 3},
        {{"-xc", "-3"}, crop_ratio, 0},
        {{"-xs", "0"}, sort, 0},
        {{"-xs", "-1"}, sort, 0},
        {{"-xs", "3"}, sort, 1},
        {{"-xs", "3", "-xs", "no"}, sort, 0},
        {{"-xs"}, sort, 0},
#endif
    };
    for (const auto& c : cases) {
        Argv a(c.args);
        // The label must cope with rows of no, one or more arguments, so each element is looked at
        // only after the size is known.
        EXPECT_EQ(c.get(scanned(a)), c.expected)
            << (c.args.empty() ? std::string("(none)") : c.args[0] + " " + (c.args.size() > 1 ? c.args[1] : ""));
    }
}

// The two options write one setting of two parts. The later option replaces mode and radius
// together, so a radius in words never ends up being read as sentences.
TEST(ParseParams, ContextWindowTakesModeAndRadiusTogether) {
    struct Case {
        std::vector<std::string> args;
        CW::Mode mode;
        std::size_t radius;
    };
    // With "-cw 10 -cs" the last option lacks a value, and neither part may change: switching the
    // mode alone would leave sentences with radius 10. A negative radius becomes 0, as -4 does,
    // and the mode is still taken.
    const Case cases[] = {
        {{}, CW::sentences, 0},
        {{"-cs", "2"}, CW::sentences, 2},
        {{"-csv", "1"}, CW::sentences, 1},
        {{"-cw", "10"}, CW::words, 10},
        {{"-cw", "-4"}, CW::words, 0},
        {{"-cw", "10", "-cs", "1"}, CW::sentences, 1},
        {{"-cs", "1", "-cw", "10"}, CW::words, 10},
        {{"-cw", "10", "-cs"}, CW::words, 10},  // no value: nothing changes
    };
    for (const auto& c : cases) {
        Argv a(c.args);
        const CW window = scanned(a).counting.context_window;
        EXPECT_EQ(window.mode, c.mode) << a.argc();
        EXPECT_EQ(window.radius, c.radius) << a.argc();
    }
}

// Checks the thresholds and the least estimated frequency, which are read as floating-point
// numbers, signs and exponents included.
TEST(ParseParams, FloatingPointOptions) {
    using Get = std::function<double(const Settings&)>;
    // Makes a getter for one measure's threshold. The index is captured by value because the
    // getter is called long after this function has returned.
    auto threshold = [](dgx::measure::Index m) -> Get {
        return [m](const Settings& s) { return s.rating.thresholds[m]; };
    };
    using M = dgx::measure::Index;
    const Get estimated = [](const Settings& s) { return s.rating.sieves.estimated_frequency; };
    struct Case {
        std::vector<std::string> args;
        Get setting;
        double expected;
    };
    // The third character picks the threshold, which is why -tcx still sets the one of -tc. Unlike
    // -tf, where -5 becomes 0, a negative threshold such as -7.5 is kept. Text without a number
    // reads as 0, and "2.5x" stops at the x and gives 2.5.
    const Case cases[] = {
        {{"-tc", "3.84"}, threshold(M::chi_square), 3.84},
        {{"-tl", "10.83"}, threshold(M::log_likelihood), 10.83},
        {{"-tm", "1.5"}, threshold(M::mutual_information), 1.5},
        {{"-tp", "0.25"}, threshold(M::pearsons_coefficient), 0.25},
        {{"-tt", "2.576"}, threshold(M::t_test), 2.576},
        {{"-tz", "1e2"}, threshold(M::z_score), 100.0},
        {{"-te", "0.5"}, estimated, 0.5},
        {{"-tc", "-7.5"}, threshold(M::chi_square), -7.5},  // not clamped
        {{"-tc", "abc"}, threshold(M::chi_square), 0.0},
        {{"-tc", "2.5x"}, threshold(M::chi_square), 2.5},
        {{"-tc", "1", "-tc", "2"}, threshold(M::chi_square), 2.0},
        {{"-tc", "1", "-tc"}, threshold(M::chi_square), 1.0},
        {{"-tcx", "4"}, threshold(M::chi_square), 4.0},
    };
    for (const auto& c : cases) {
        Argv a(c.args);
        // Allows for a difference of a few units in the last place, so that rounding in the last
        // bit is no failure.
        EXPECT_DOUBLE_EQ(c.setting(scanned(a)), c.expected) << c.args[0] << " " << (c.args.size() > 1 ? c.args[1] : "");
    }
}

// -ta turns the joint use of the thresholds on and -to turns it off; the later of the two decides.
TEST(ParseParams, ThresholdModeSwitchesTakeNoValue) {
    struct Case {
        std::vector<std::string> args;
        bool all;
    };
    // The row with -n has to stay last: the check after the loop reads n from the settings of the
    // final row.
    const Case cases[] = {
        {{}, false}, {{"-ta"}, true}, {{"-ta", "-to"}, false}, {{"-to", "-ta"}, true}, {{"-ta", "-n", "3"}, true},
    };
    // Outlives the Argv of each row, so its text pointers lead nowhere after the loop. Reading n,
    // a plain number, is still fine.
    Settings last;
    for (const auto& c : cases) {
        Argv a(c.args);
        last = scanned(a);
        EXPECT_EQ(last.rating.all_thresholds_together, c.all) << a.argc();
    }
    // -ta consumed nothing: -n still read its value
    EXPECT_EQ(last.counting.n, 3);
}

// An argument that names no option must not swallow the one after it. If it did, -n would be taken
// as a value and n would stay 0.
TEST(ParseParams, UnknownArgumentsAreSkippedWithoutConsuming) {
    struct Case {
        std::vector<std::string> args;
    };
    // each list must end with -n 3 being read, and nothing else set
    const Case cases[] = {
        {{"-tx", "5", "-n", "3"}}, {{"-ct", "-n", "3"}},     {{"stray", "-n", "3"}}, {{"-", "-n", "3"}},
        {{"--", "-n", "3"}},       {{"-t", "-n", "3"}},      {{"-x", "-n", "3"}},    {{"-ctx", "-n", "3"}},
        {{"-h", "-n", "3"}},       {{"--input", "-n", "3"}},
    };
    for (const auto& c : cases) {
        Argv a(c.args);
        dgx_test::CaptureStderr err;  // the warning of --input
        const Settings s = scanned(a);
        EXPECT_EQ(s.counting.n, 3) << c.args[0];
        // -input counts as -i, but --input has two dashes and is looked up as a long option, so it
        // must not set the list file.
        EXPECT_EQ(s.input_file, nullptr) << c.args[0];
        // -ct and -ctx begin like -c but are not -c; had they been read as it, the context file
        // would now be "-n".
        EXPECT_EQ(s.output.context_output_file, nullptr) << c.args[0];
        // The 5 after -tx must not end up in a threshold.
        EXPECT_EQ(s.rating.thresholds[4], 0.0) << c.args[0];
        EXPECT_EQ(s.rating.thresholds[5], 0.0) << c.args[0];
    }
}

// Sets many options in one scan, to show that they do not disturb each other and that a complete
// command line passes the checks.
TEST(ParseParams, FullCommandLine) {
    Argv a({"-i", "list.txt", "-n", "3", "-o", "out.txt",   "-c",  "ctx.txt", "-cw", "5",   "-d", "corpus/",
            "-m", "**-",      "-p", "6", "-s", "stats.txt", "-ta", "-tc",     "3.5", "-tf", "2"});
    // The result points into a, which is declared first in this scope and so is destroyed after
    // it.
    const dgx::ParamsResult r = dgx::parse_params(a.argc(), a.argv());
    EXPECT_TRUE(r.ok()) << r.error;
    EXPECT_FALSE(r.usage);
    const Settings& s = r.settings;
    EXPECT_EQ(text(s.input_file), "list.txt");
    EXPECT_EQ(s.counting.n, 3);
    EXPECT_EQ(text(s.output.output_file), "out.txt");
    EXPECT_EQ(text(s.output.context_output_file), "ctx.txt");
    EXPECT_TRUE(s.context_tracing_on());
    EXPECT_EQ(s.counting.context_window.mode, CW::words);
    EXPECT_EQ(s.counting.context_window.radius, 5u);
    EXPECT_EQ(text(s.dir), "corpus/");
    EXPECT_EQ(s.counting.read.morphologic_tag_mask, "**-");
    EXPECT_EQ(s.output.precision, 6u);
    EXPECT_EQ(text(s.output.stats_file), "stats.txt");
    // -ta stands right before -tc on the command line; that the threshold is 3.5 as well shows
    // that the switch took no value.
    EXPECT_TRUE(s.rating.all_thresholds_together);
    // Index 0 is the chi-square threshold, the one -tc sets.
    EXPECT_DOUBLE_EQ(s.rating.thresholds[0], 3.5);
    EXPECT_EQ(s.rating.sieves.frequency, 2u);
    EXPECT_TRUE(s.ready());
    // The values lie within the limits: n = 3 in 2 to 7, a word radius of 5 in 1 to 50, a
    // precision of at least 1, and a mask of '*' and '-' alone.
    EXPECT_TRUE(s.correct());
}

// A long option takes its value either after the first '=' or from the next argument, while a flag
// takes none.
TEST(ParseParams, LongOptionsTakeValuesAfterEqualsOrAsNextArgument) {
    struct Case {
        std::vector<std::string> args;
        const char* tsv;
        const char* sort;
        const char* top;
        bool quiet;
        unsigned n;  // -n 3 at the end must still be read unless a value swallowed it
    };
    // In {"--tsv", "-n", "3"} the option takes "-n" as its file name, 3 is left over, and n stays
    // 0. In {"-o", "--tsv=x"} it is the other way round: -o takes the long option as its value and
    // no table is set. "--sort=a=b" is split at the first '=' and gives "a=b". The value "bogus"
    // of an option is not judged here, just stored.
    const Case cases[] = {
        {{"--tsv=t.tsv", "-n", "3"}, "t.tsv", nullptr, nullptr, false, 3},
        {{"--tsv", "t.tsv", "-n", "3"}, "t.tsv", nullptr, nullptr, false, 3},
        {{"--tsv=-", "--sort=ll", "--top", "5", "-n", "3"}, "-", "ll", "5", false, 3},
        {{"--tsv=", "-n", "3"}, "", nullptr, nullptr, false, 3},
        {{"--tsv", "-n", "3"}, "-n", nullptr, nullptr, false, 0},             // a value stays a value
        {{"--sort=a=b", "-n", "3"}, nullptr, "a=b", nullptr, false, 3},       // the first '=' splits
        {{"-o", "--tsv=x", "-n", "3"}, nullptr, nullptr, nullptr, false, 3},  // the value of -o
        {{"--quiet", "-n", "3"}, nullptr, nullptr, nullptr, true, 3},
        {{"--quiet=1", "-n", "3"}, nullptr, nullptr, nullptr, false, 3},       // flags take no value
        {{"--tsv=a", "--tsv=b", "-n", "3"}, "b", nullptr, nullptr, false, 3},  // the last one wins
        {{"--tsvx=a", "-n", "3"}, nullptr, nullptr, nullptr, false, 3},
        {{"-n", "3", "--top"}, nullptr, nullptr, nullptr, false, 3},  // no value left: nothing set
    };
    for (const auto& c : cases) {
        Argv a(c.args);
        dgx_test::CaptureStderr err;  // the warnings of the flags given values and of unknown options
        const Settings s = scanned(a);
        // Reads the second argument without a check, so each row needs at least two.
        const std::string what = c.args.front() + " " + c.args[1];
        // Through text(), an empty file name from "--tsv=" stays different from a table that was
        // not asked for.
        EXPECT_EQ(text(s.output.table_file), text(c.tsv)) << what;
        EXPECT_EQ(text(s.output.table_sort), text(c.sort)) << what;
        EXPECT_EQ(text(s.output.table_top), text(c.top)) << what;
        EXPECT_EQ(s.output.quiet, c.quiet) << what;
        EXPECT_EQ(s.counting.n, c.n) << what;
    }
}

// Checks how list values are split and gathered, and where they go: the selection belongs to the
// rating settings, the skip lists to the read options within the counting settings.
TEST(ParseParams, SelectionAndSkipListsGoToTheirParts) {
    using List = std::vector<std::string>;
    struct Case {
        std::vector<std::string> args;
        // The later lists have defaults, so a row can end as soon as the rest is expected to be
        // empty.
        List rel, head_tags, dep_tags, lemmas = {}, skip_rel = {}, skip_tags = {};
    };
    // The C++ literal "a\\,b,c" is the text a\,b,c: the comma after the backslash belongs to the
    // value and the next one separates, which gives "a,b" and "c". In --lemma=a, --lemma=,
    // --lemma=b the empty value drops a, and b then starts a new list.
    const Case cases[] = {
        {{"--rel=obj,iobj", "--head-tag", "VERB", "--dep-tag=NOUN,PROPN"},
         {"obj", "iobj"},
         {"VERB"},
         {"NOUN", "PROPN"}},
        {{"--lemma=a\\,b,c", "--skip-rel=punct", "--skip-tag", "PUNCT,SYM"},
         {},
         {},
         {},
         {"a,b", "c"},
         {"punct"},
         {"PUNCT", "SYM"}},
        // given twice, a list option adds to its list; an empty value empties it
        {{"--rel=obj,iobj", "--rel=nsubj", "--skip-tag=X", "--skip-tag=Y,Z"},
         {"obj", "iobj", "nsubj"},
         {},
         {},
         {},
         {},
         {"X", "Y", "Z"}},
        {{"--dep-tag=NOUN", "--dep-tag", "PROPN"}, {}, {}, {"NOUN", "PROPN"}},
        {{"--lemma=a", "--lemma=", "--lemma=b"}, {}, {}, {}, {"b"}},
        {{"--skip-rel=punct", "--skip-rel="}, {}, {}, {}, {}, {}},
        {{"--lemma="}, {}, {}, {}, {}},
        // blanks around the commas are no part of the values
        {{"--dep-tag=NOUN, PROPN", "--skip-rel= punct ,\tdet "}, {}, {}, {"NOUN", "PROPN"}, {}, {"punct", "det"}},
    };
    for (const Case& c : cases) {
        Argv a(c.args);
        const Settings s = scanned(a);
        const std::string what = ::testing::PrintToString(c.args);
        const dgx::SelectionOptions& selection = s.rating.selection;
        EXPECT_EQ(selection.relations, c.rel) << what;
        EXPECT_EQ(selection.head_tags, c.head_tags) << what;
        EXPECT_EQ(selection.dep_tags, c.dep_tags) << what;
        EXPECT_EQ(selection.lemmas, c.lemmas) << what;
        EXPECT_EQ(s.counting.read.skip_relations, c.skip_rel) << what;
        EXPECT_EQ(s.counting.read.skip_tags, c.skip_tags) << what;
    }
    // what is skipped decides what is counted
    Argv plain({"-n", "2"});
    Argv skipping({"-n", "2", "--skip-rel=punct"});
    // The command lines differ in --skip-rel alone, so the inequality has to come from the skip
    // list. Counting settings that compared equal here would pass off two different counts as the
    // same.
    EXPECT_FALSE(scanned(plain).counting == scanned(skipping).counting);
}

// Checks what makes a command line complete: a datafile list, n, and something to write.
TEST(ParseParams, TableFileStandsInForTheOutputDatafile) {
    struct Case {
        std::vector<std::string> args;
        bool ready;
    };
    // --sort and --top describe a table but do not ask for one, so they cannot replace -o or
    // --tsv.
    const Case cases[] = {
        {{"-i", "l", "-n", "2", "-o", "o"}, true},
        {{"-i", "l", "-n", "2", "--tsv=t"}, true},
        {{"-i", "l", "-n", "2", "-o", "o", "--tsv", "t"}, true},
        {{"-i", "l", "-n", "2"}, false},
        {{"-i", "l", "-n", "2", "--sort=ll", "--top=3"}, false},
        {{"-n", "2", "--tsv=t"}, false},
    };
    for (const auto& c : cases) {
        Argv a(c.args);
        const dgx::ParamsResult r = dgx::parse_params(a.argc(), a.argv());
        // One expected value serves all three checks because the values given in the rows are
        // within their limits: what is missing is the sole cause of failure.
        EXPECT_EQ(r.settings.ready(), c.ready) << c.args.back();
        EXPECT_EQ(r.settings.correct(), c.ready) << c.args.back();
        EXPECT_EQ(r.ok(), c.ready) << c.args.back() << ": " << r.error;
    }
}

// The first failing check decides the message, in the order unknown value, mandatory options,
// limits, table options; the long options' messages come with a pointer to --help instead of the
// usage text. The line
// before it names the option of that check, its value and what it takes.
TEST(ParseParams, FirstFailingCheckGivesTheError) {
    // The general messages are the same for several mistakes. What tells them apart is the cause,
    // which names the option and its value.
    const std::string missing = "Some of the mandatory program parameters are missing!";
    const std::string incorrect = "Some of the program parameters are in incorrect format!";
    const std::string tag = "Option --tag: \"pos\" is not xpos, upos or none.";
    const std::string no_i = "Option -i is missing: a datafile list, or datafiles named on the command line is needed.";
    // Holds the outcome of a failing scan: the message, whether the usage text goes with it, and
    // the line naming the option at fault.
    struct Case {
        std::vector<std::string> args;
        std::string error;  // empty: every check passes
        bool usage;
        std::string cause;
    };
    // -n 265 is 256 + 9, so 9 is what would be stored, yet the cause quotes "265" as it was typed.
    // With both -cw 0 and -cs 3 given, the first is out of range as well, but -cs came later and
    // is the one judged, against its own range of 0 to 2. The measures on offer depend on n: t is
    // refused for n = 3, while dice passes. The sketch row with --order=sentence has no -n, and
    // still the order is what it is turned down for.
    const Case cases[] = {
        {{"-i", "l", "-n", "2", "-o", "o"}, "", false, ""},
        {{"-i", "l", "-n", "2", "-o", "o", "--tag=pos"}, "Unknown value 'pos' of option --tag!", false, tag},
        // an unknown value wins over everything after it; the first unknown value is named
        {{"--tag=pos", "--relations=x"}, "Unknown value 'pos' of option --tag!", false, tag},
        {{"-n", "9", "--tag=pos", "--sort=bogus"}, "Unknown value 'pos' of option --tag!", false, tag},
        {{"-n", "2", "-o", "o"}, missing, true, no_i},
        {{"-i", "l", "-o", "o"}, missing, true, "Option -n is missing: a whole number from 2 to 7 is needed."},
        {{"-i", "l", "-n", "2"},
         missing,
         true,
         "Option -o is missing: an output datafile path (or --tsv, or --save-counts) is needed."},
        {{"-n", "9", "-o", "o", "--sort=bogus"}, missing, true, no_i},
        {{"-i", "l", "-n", "9", "-o", "o"}, incorrect, true, "Option -n: \"9\" is not a whole number from 2 to 7."},
        // the value as given, also where only its low eight bits were kept
        {{"-i", "l", "-n", "265", "-o", "o"}, incorrect, true, "Option -n: \"265\" is not a whole number from 2 to 7."},
        {{"-i", "l", "-n", "2", "-o", "o", "-m", "*x"},
         incorrect,
         true,
         "Option -m: \"*x\" is not a mask made of '*' and '-' only."},
        {{"-i", "l", "-n", "2", "-o", "o", "-p", "0"},
         incorrect,
         true,
         "Option -p: \"0\" is not a whole number of at least 1."},
        {{"-i", "l", "-n", "2", "-o", "o", "-c", "c", "-cw", "0"},
         incorrect,
         true,
         "Option -cw: \"0\" is not a whole number from 1 to 50."},
        // the later of -cs and -cw decides the window, and is named
        {{"-i", "l", "-n", "2", "-o", "o", "-c", "c", "-cw", "0", "-cs", "3"},
         incorrect,
         true,
         "Option -cs: \"3\" is not a whole number from 0 to 2."},
        {{"-i", "l", "-n", "1", "--tsv=t", "--sort=bogus"},
         incorrect,
         true,
         "Option -n: \"1\" is not a whole number from 2 to 7."},
        {{"-i", "l", "-n", "2", "--tsv=t", "--sort=bogus"},
         "Unknown measure for --sort: \"bogus\"! Measures available for n = 2: freq, chi2, ll, g2, pmi, phi, t, z, "
         "dice, logdice, mi3, student_t, poisson_stirling, jaccard, mi_like.",
         false,
         "Option --sort: \"bogus\" is not one of the measures for n = 2: freq, chi2, ll, g2, pmi, phi, t, z, dice, "
         "logdice, mi3, student_t, poisson_stirling, jaccard, mi_like."},
        {{"-i", "l", "-n", "3", "--tsv=t", "--sort=t"},
         "Measure t of --sort is computed for pairs (n = 2) only! Measures available for n = 3: freq, chi2, ll, g2, "
         "student_t, poisson_stirling, jaccard, mi_like, pmi, dice, logdice, mi3.",
         false,
         "Option --sort: \"t\" is not one of the measures for n = 3: freq, chi2, ll, g2, student_t, "
         "poisson_stirling, jaccard, mi_like, pmi, dice, logdice, mi3."},
        {{"-i", "l", "-n", "3", "--tsv=t", "--sort=dice"}, "", false, ""},
        {{"-i", "l", "-n", "2", "--tsv=t", "--top=-1"},
         "Invalid number of rows for --top: \"-1\" (a whole number from 0 expected)!",
         false,
         "Option --top: \"-1\" is not a whole number from 0."},
        // the word sketch's and the examples' own checks are long options' errors too
        {{"-i", "l", "--sketch=make", "-n", "3", "--tsv=t"},
         "A word sketch (--sketch) is made of pairs: -n must be 2!",
         false,
         "Option -n: \"3\" is not 2 with --sketch."},
        {{"-i", "l", "--sketch=make", "--order=sentence", "--tsv=t"},
         "A word sketch (--sketch) counts in tree order: --order=sentence cannot go with it!",
         false,
         "Option --order: \"sentence\" is not tree with --sketch."},
        {{"-i", "l", "-n", "2", "--examples=e", "--examples-per-row=0"},
         "Invalid number of examples per row for --examples-per-row: \"0\" (a whole number from 1 to 100 expected)!",
         false,
         "Option --examples-per-row: \"0\" is not a whole number from 1 to 100."},
    };
    for (const auto& c : cases) {
        Argv a(c.args);
        const dgx::ParamsResult r = dgx::parse_params(a.argc(), a.argv());
        const std::string what = c.args.front() + " ... " + c.args.back();
        EXPECT_EQ(r.error, c.error) << what;
        EXPECT_EQ(r.ok(), c.error.empty()) << what;
        EXPECT_EQ(r.usage, c.usage) << what;
        // A failing scan points to help in one way: by the usage text or by the hint, never both.
        // A passing scan has neither.
        EXPECT_EQ(r.help_hint, !c.usage && !c.error.empty()) << what;
        EXPECT_EQ(r.cause, c.cause) << what;
    }
}

// A long option spelt with one dash and an unknown long option end the scan before any other
// check, the first of them named; an argument taken as a value is never one of them.
TEST(ParseParams, MisspeltOptionsFailFirst) {
    // An empty error here means that the whole scan passes, so such rows need the mandatory
    // options too.
    struct Case {
        std::vector<std::string> args;
        std::string error;  // empty: the scan passes
    };
    // The order on the command line decides which mistake is named: "-lower --sotr=x" reports
    // -lower, while "--sotr=logdice -lower" reports --sotr. The message repeats the argument in
    // full, value included, but the advice drops the value: -tag=upos leads to --tag. In the row
    // "-d --sotr" the misspelt text is the value of -d and passes.
    const Case cases[] = {
        {{"-n", "2", "--tsv=z.tsv", "-skip-rel=punct", "victim.conllu", "en.conllu"},
         "Option -skip-rel=punct: long options take two dashes (--skip-rel)."},
        {{"-n", "2", "-tsv=t.tsv", "a.conllu"}, "Option -tsv=t.tsv: long options take two dashes (--tsv)."},
        {{"-n", "2", "-o", "o", "-lower", "a"}, "Option -lower: long options take two dashes (--lower)."},
        {{"-n", "2", "-o", "o", "-threads", "4", "a"}, "Option -threads: long options take two dashes (--threads)."},
        // spellings that selected a seed option by their second or third letter
        {{"-n", "2", "-o", "o", "-tag=upos", "a"}, "Option -tag=upos: long options take two dashes (--tag)."},
        {{"-n", "2", "-o", "o", "-top", "3", "a"}, "Option -top: long options take two dashes (--top)."},
        {{"-n", "2", "-o", "o", "-sort=ll", "a"}, "Option -sort=ll: long options take two dashes (--sort)."},
        {{"-n", "2", "-o", "o", "-strict", "a"}, "Option -strict: long options take two dashes (--strict)."},
        {{"-n", "2", "-o", "o", "-save-counts", "c", "a"},
         "Option -save-counts: long options take two dashes (--save-counts)."},
        {{"-n", "2", "-o", "o", "-dep-tag=X", "a"}, "Option -dep-tag=X: long options take two dashes (--dep-tag)."},
        {{"-n", "2", "-o", "o", "-input-format=dep", "a"},
         "Option -input-format=dep: long options take two dashes (--input-format)."},
        {{"-n", "2", "-o", "o", "-form", "a"}, "Option -form: long options take two dashes (--form)."},
        {{"-n", "2", "-o", "o", "-force", "a"}, "Option -force: long options take two dashes (--force)."},
        {{"-n", "2", "-o", "o", "-wide", "a"}, "Option -wide: long options take two dashes (--wide)."},
        // the requests answered before the scan are long options too: a run must not go ahead instead
        {{"-n", "2", "-o", "o", "-version", "a"}, "Option -version: long options take two dashes (--version)."},
        {{"-n", "2", "-o", "o", "-help", "a"}, "Option -help: long options take two dashes (--help)."},
        {{"-n", "2", "-o", "o", "-order=tree", "a"}, "Option -order=tree: long options take two dashes (--order)."},
        {{"-n", "2", "-o", "o", "-examples", "e", "a"},
         "Option -examples: long options take two dashes (--examples)."},
        {{"-n", "2", "-o", "o", "-sketch=make", "a"}, "Option -sketch=make: long options take two dashes (--sketch)."},
        {{"-n", "2", "-o", "o", "-html=p.html", "a"}, "Option -html=p.html: long options take two dashes (--html)."},
        // before the mandatory options and the limits; the first mistake is named
        {{"-lower", "--sotr=x"}, "Option -lower: long options take two dashes (--lower)."},
        {{"-n", "9", "--sotr=logdice", "-lower"}, "Unknown option --sotr=logdice (did you mean --sort?)."},
        {{"--tag=pos", "--skipp-rel=punct"}, "Unknown option --skipp-rel=punct (did you mean --skip-rel?)."},
        {{"-n", "2", "-o", "o", "--topp", "5", "a"}, "Unknown option --topp (did you mean --top?)."},
        {{"-n", "2", "-o", "o", "--thread=2", "a"}, "Unknown option --thread=2 (did you mean --threads?)."},
        {{"-n", "2", "-o", "o", "--tsv-file=x", "a"}, "Unknown option --tsv-file=x (did you mean --tsv?)."},
        {{"-n", "2", "-o", "o", "--hepl", "a"}, "Unknown option --hepl (did you mean --help?)."},
        {{"-n", "2", "-o", "o", "--Lower", "a"}, "Unknown option --Lower (did you mean --lower?)."},
        {{"-n", "2", "-o", "o", "--wdie", "a"}, "Unknown option --wdie (did you mean --wide?)."},
        // nothing near enough: no guess
        {{"-n", "2", "-o", "o", "--foo", "a"}, "Unknown option --foo."},
        {{"-n", "2", "-o", "o", "--frobnicate", "a"}, "Unknown option --frobnicate."},
        // values are exempt, whatever they look like
        {{"-n", "2", "-o", "-lower", "a"}, ""},
        {{"-n", "2", "-o", "o", "--tsv", "-top", "a"}, ""},
        {{"-n", "2", "-o", "o", "-d", "--sotr", "a"}, ""},
        // seed spellings that name no long option keep their meaning; unknown short ones are skipped
        {{"-input", "l", "-n", "2", "-o", "o"}, ""},
        {{"-n", "2", "-o", "o", "-csv", "1", "-tx", "5", "-ct", "--", "a"}, ""},
    };
    for (const Case& c : cases) {
        Argv a(c.args);
        dgx_test::CaptureStderr err;
        const dgx::ParamsResult r = dgx::parse_params(a.argc(), a.argv());
        const std::string what = ::testing::PrintToString(c.args);
        EXPECT_EQ(r.error, c.error) << what;
        // What follows applies to failing scans alone; a passing row is done once its error is
        // known to be empty.
        if (c.error.empty()) continue;
        EXPECT_FALSE(r.usage) << what;
        EXPECT_TRUE(r.help_hint) << what;
        // The message already names the argument at fault, so no separate line with a cause is
        // expected.
        EXPECT_EQ(r.cause, "") << what;
        // The scan ends with the error alone; no warning about the same argument may come on top
        // of it.
        EXPECT_EQ(err.text(), "") << what;
    }
    // -input is still -i
    Argv input({"-input", "list.txt", "-n", "2", "-o", "o"});
    // The result is a temporary, but the pointer taken from it leads into input, which is still
    // alive, so the text can be compared.
    EXPECT_STREQ(dgx::parse_params(input.argc(), input.argv()).settings.input_file, "list.txt");
}

// A numeric value without a digit is read as the seed reads it, with a warning naming the option
// and what it became; -n fails its own check instead.
TEST(ParseParams, NumbersWithoutDigitsAreWarnedAbout) {
    // Each row holds the options added to a complete command line and the exact warnings, in the
    // order of the options.
    struct Case {
        std::vector<std::string> args;
        std::string warnings;
    };
    // The test is for a digit, not for a readable number: "inf" and "-nan" are numbers to the
    // floating-point reader, so the warning shows them as inf and nan where "x" shows as 0. The
    // values in the quiet row each hold a digit, even "3x" and ".5". An option with no value at
    // all, the lone -tf, is no case for this warning.
    const Case cases[] = {
        {{"-tf", "abc"}, "WARNING: Option -tf: \"abc\" has no digit and is read as 0.\n"},
        {{"-tc", "x", "-p", "ten"},
         "WARNING: Option -tc: \"x\" has no digit and is read as 0.\n"
         "WARNING: Option -p: \"ten\" has no digit and is read as 0.\n"},
        {{"-tl", "inf", "-te", ""},
         "WARNING: Option -tl: \"inf\" has no digit and is read as inf.\n"
         "WARNING: Option -te: \"\" has no digit and is read as 0.\n"},
        {{"-cw", "-", "-tz", "-nan"},
         "WARNING: Option -cw: \"-\" has no digit and is read as 0.\n"
         "WARNING: Option -tz: \"-nan\" has no digit and is read as nan.\n"},
        // values accepted before pass without a word
        {{"-tf", "3x", "-tc", "1e3", "-cs", " 2", "-tp", ".5", "-tt", "-1"}, ""},
        {{"-tf"}, ""},
    };
    for (const Case& c : cases) {
        // With the mandatory options in place, the row's own options are all that can go wrong.
        std::vector<std::string> args = {"-i", "l", "-n", "2", "-o", "o"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        Argv a(args);
        dgx_test::CaptureStderr err;
        const dgx::ParamsResult r = dgx::parse_params(a.argc(), a.argv());
        // Just the warnings are compared, not whether the scan passed: -p ten is read as 0, which
        // is below the least precision of 1, and is warned about all the same.
        EXPECT_EQ(err.text(), c.warnings) << ::testing::PrintToString(c.args);
    }
    Argv n({"-i", "l", "-n", "two", "-o", "o"});
    dgx_test::CaptureStderr err;
    // "two" is read as 0, which lies outside 2 to 7. The failed check already quotes the value, so
    // a warning would say it twice.
    EXPECT_EQ(dgx::parse_params(n.argc(), n.argv()).cause, "Option -n: \"two\" is not a whole number from 2 to 7.");
    EXPECT_EQ(err.text(), "");
}

// A passing scan carries the table's checked ranking and length; --sort and --top without --tsv
// are warned about only when the scan passes.
TEST(ParseParams, TableOptionsCheckedIntoTheSettings) {
    struct Case {
        std::vector<std::string> args;
        // Unset means that no ranking was asked for or that the scan failed. Ranking by frequency
        // has a value of its own, sort_by_frequency, and is not the same as unset.
        std::optional<std::size_t> column;
        // 0 is a row count that was given, different from no --top at all.
        std::optional<std::size_t> rows;
        std::string warnings;
    };
    // The column numbers follow the order of the measures for n = 2 with chi2 as 0: ll is 1 and,
    // counting on through logdice as 8, mi3 is 9. freq is outside this count. In the last row the
    // precision of 0 fails the scan, so the valid --sort=ll is not carried over and its missing
    // table is not warned about.
    const Case cases[] = {
        {{"--tsv=t"}, std::nullopt, std::nullopt, ""},
        {{"--tsv=t", "--sort=ll", "--top=7"}, 1, 7, ""},
        {{"--tsv=t", "--sort=mi3", "--top=0"}, 9, 0, ""},
        {{"--tsv=t", "--sort=freq"}, dgx::sort_by_frequency, std::nullopt, ""},
        {{"-o", "o", "--sort=ll", "--top=7"},
         1,
         7,
         "WARNING: Option --sort has no effect without --tsv.\nWARNING: Option --top has no effect without --tsv.\n"},
        {{"-o", "o", "--top=2"}, std::nullopt, 2, "WARNING: Option --top has no effect without --tsv.\n"},
        // a failing scan warns of nothing
        {{"-o", "o", "--sort=ll", "-p", "0"}, std::nullopt, std::nullopt, ""},
    };
    for (const auto& c : cases) {
        // n is fixed at 2 because the column numbers in the rows hold for pairs.
        std::vector<std::string> args = {"-i", "l", "-n", "2"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        Argv a(args);
        dgx_test::CaptureStderr err;
        const dgx::ParamsResult r = dgx::parse_params(a.argc(), a.argv());
        const std::string what = c.args.back();
        EXPECT_EQ(r.settings.output.table_sort_column, c.column) << what;
        EXPECT_EQ(r.settings.output.table_top_rows, c.rows) << what;
        EXPECT_EQ(err.text(), c.warnings) << what;
    }
}

// The number is read as strtol reads it in base 10, cut to a signed 32-bit value, and turned into
// 0 if that is negative. The rows here fit in 32 bits, so they hold for any width of long.
TEST(Ascii2SizeT, StrtolCutToSigned32Bits) {
    struct Case {
        const char* text;
        std::size_t expected;
    };
    // Leading blanks and a plus sign are passed over and reading stops at the first character that
    // is no digit: "1e3" gives 1. 2147483647 is the largest result there can be.
    const Case cases[] = {
        {"0", 0},
        {"42", 42},
        {"  42", 42},
        {"\t+42", 42},
        {"42abc", 42},
        {"abc", 0},
        {"", 0},
        {"-", 0},
        {"-1", 0},
        {"-2147483648", 0},
        {"2147483647", 2147483647},
        {"007", 7},
        {"0x1A", 0},  // base 10: stops at the x
        {"1e3", 1},
    };
    for (const auto& c : cases) EXPECT_EQ(dgx::_ascii2size_t(c.text), c.expected) << '"' << c.text << '"';
}

// Beyond 32 bits, what strtol gives depends on the width of long: one case per build.
#if LONG_MAX > 0x7fffffffL
TEST(Ascii2SizeT, WideLongKeepsOnlyLow32Bits) {
    // These numbers fit into a long of more than 32 bits, or overflow even that, so the cut to 32
    // bits decides the result.
    struct Case {
        const char* text;
        std::size_t expected;
    };
    // 4294967297 is 2^32 + 1, and the low 32 bits leave 1. -4294967295 is 1 - 2^32, whose low bits
    // are also 1, so a negative number can come out positive. The sign that counts is the one
    // after the cut: 2147483648 sets the top bit of the 32, reads as negative and gives 0. At the
    // lower end of the range the low bits are all zero, which gives 0 again.
    const Case cases[] = {
        {"2147483648", 0},  // 0x80000000 is negative as 32 bits
        {"4294967295", 0},  // -1
        {"4294967296", 0},  // low bits 0
        {"4294967297", 1},
        {"6442450943", 2147483647},   // 0x17FFFFFFF
        {"-4294967295", 1},           // ...FFFF00000001
        {"99999999999999999999", 0},  // saturates at LONG_MAX, whose low bits are -1
        {"-99999999999999999999", 0},
    };
    for (const auto& c : cases) EXPECT_EQ(dgx::_ascii2size_t(c.text), c.expected) << c.text;
}
#else
TEST(Ascii2SizeT, NarrowLongSaturates) {
    // Where long has 32 bits, strtol itself stops at LONG_MAX, so there is nothing left to cut and
    // the largest value comes out, not the 1 of a wide long.
    EXPECT_EQ(dgx::_ascii2size_t("4294967297"), 2147483647u);
    // Stops at LONG_MIN, which is negative and so becomes 0.
    EXPECT_EQ(dgx::_ascii2size_t("-4294967297"), 0u);
}
#endif

// Help and version are looked for ahead of the scan, so this search has to know which options take
// a value; otherwise a file named "--help" after -o would be taken for a request.
TEST(EarlyRequest, HelpAndVersionOnlyInOptionPosition) {
    using R = dgx::EarlyRequest;
    struct Case {
        std::vector<std::string> args;
        R expected;
    };
    // -tx and --foo name no option and take nothing, so the argument after them is in option
    // position. --tag does take a value and swallows a following --help, but not when its value
    // came with '='. The match is exact: -hx, -help and --versions ask for nothing here.
    const Case cases[] = {
        {{"-h"}, R::help},
        {{"--help"}, R::help},
        {{"--version"}, R::version},
        {{"-i", "l", "-n", "2", "-o", "o", "-h"}, R::help},
        {{"-ta", "--help"}, R::help},  // -ta takes no value
        {{"-o", "--help"}, R::none},   // a value, not an option
        {{"-o", "-h", "-n", "2"}, R::none},
        {{"-tx", "-h"}, R::help},           // unknown arguments consume nothing
        {{"--version", "-h"}, R::version},  // the first one counts
        {{"-hx"}, R::none},
        {{"-help"}, R::none},
        {{"--versions"}, R::none},
        {{"-i", "a"}, R::none},
        {{"--tag", "--help"}, R::none},       // the value of a long option
        {{"--tag=upos", "--help"}, R::help},  // its value given with "="
        {{"--foo", "--help"}, R::help},       // an unknown long option takes no value
        {{"--tsv", "--help"}, R::none},       // the value of --tsv
        {{"--tsv=x", "--help"}, R::help},
        {{"--quiet", "--version"}, R::version},
        {{"--bogus", "--help"}, R::help},  // an unknown long option takes no value
        {{}, R::none},
    };
    for (const auto& c : cases) {
        Argv a(c.args);
        // An empty row has no last element to show, and back() on an empty vector is undefined.
        EXPECT_EQ(dgx::early_request(a.argc(), a.argv()), c.expected) << (c.args.empty() ? "" : c.args.back());
    }
}

// Checks the options with a fixed set of values, together with the arguments that are neither
// options nor their values and so become datafiles.
TEST(ParseParams, LongOptionsAndDatafilesOnTheCommandLine) {
    using F = dgx::InputFormat;
    using T = dgx::TagColumn;
    using R = dgx::RelationSet;
    struct Case {
        std::vector<std::string> args;
        F format;
        T tag;
        R relations;
        std::vector<std::string> datafiles;
        // Holds the middle of the message, such as "'pos' of option --tag"; the loop adds the
        // words before it and the exclamation mark.
        std::string unknown_value;
        std::string warnings;
    };
    // A refused value leaves the setting at its default, so the row with CONLLU and pos expects
    // by_name and xpos, and names the first of the two. A lone "-" counts as a datafile unless an
    // option takes it: after --tag it is a value, and an unknown one. Datafiles keep their order
    // and may stand between options.
    const Case cases[] = {
        {{}, F::by_name, T::xpos, R::subtypes, {}, "", ""},
        {{"--input-format=conllu", "--tag=upos", "--relations=base"}, F::conllu, T::upos, R::base, {}, "", ""},
        {{"--input-format", "dep", "--tag", "xpos", "--relations", "subtypes"},
         F::dep,
         T::xpos,
         R::subtypes,
         {},
         "",
         ""},
        {{"--tag=upos", "--tag=xpos"}, F::by_name, T::xpos, R::subtypes, {}, "", ""},  // the last one wins
        {{"-n", "2", "a.conllu", "-o", "out", "-", "b.dep.xz"},
         F::by_name,
         T::xpos,
         R::subtypes,
         {"a.conllu", "-", "b.dep.xz"},
         "",
         ""},
        // values stay values; unknown short options are skipped without a value, so 5 is a datafile
        {{"-o", "x.conllu", "-d", "dir/", "-tx", "5", "-q", "--"}, F::by_name, T::xpos, R::subtypes, {"5"}, "", ""},
        {{"-o", "--tag=upos"}, F::by_name, T::xpos, R::subtypes, {}, "", ""},
        {{"--tag", "-", "a"}, F::by_name, T::xpos, R::subtypes, {"a"}, "'-' of option --tag", ""},
        {{"--input-format=CONLLU", "--tag=pos"},
         F::by_name,
         T::xpos,
         R::subtypes,
         {},
         "'CONLLU' of option --input-format",
         ""},
        {{"--relations="}, F::by_name, T::xpos, R::subtypes, {}, "'' of option --relations", ""},
        // no value: changes nothing, with a warning
        {{"--tag"}, F::by_name, T::xpos, R::subtypes, {}, "", "WARNING: Option --tag needs a value. Ignored...\n"},
    };
    for (const Case& c : cases) {
        Argv a(c.args);
        dgx_test::CaptureStderr err;
        const dgx::ParamsResult r = dgx::parse_params(a.argc(), a.argv());
        const dgx::ReadOptions& read = r.settings.counting.read;
        const std::string trace = c.args.empty() ? "(none)" : c.args.front() + " ...";
        EXPECT_EQ(read.input_format, c.format) << trace;
        EXPECT_EQ(read.tag_column, c.tag) << trace;
        EXPECT_EQ(read.relation_set, c.relations) << trace;
        // Copied into strings so that the names are compared as text, and in order.
        EXPECT_EQ(std::vector<std::string>(r.settings.datafiles.begin(), r.settings.datafiles.end()), c.datafiles)
            << trace;
        // an unknown value fails the scan before the mandatory options are looked at
        const std::string error = !c.unknown_value.empty() ? "Unknown value " + c.unknown_value + "!"
                                  : r.settings.ready()     ? ""
                                                           : "Some of the mandatory program parameters are missing!";
        // Most rows lack mandatory options, so what is expected follows from the row: the unknown
        // value if there is one, nothing if the settings are ready, and the message about missing
        // parameters otherwise.
        EXPECT_EQ(r.error, error) << trace;
        EXPECT_EQ(err.text(), c.warnings) << trace;
    }
}

// A datafile named as an argument does the work of -i. The second command line is the same without
// it and must fail, which shows that the name alone made the difference.
TEST(ParseParams, DatafilesOnTheCommandLineMakeTheSettingsReady) {
    Argv a({"-n", "2", "-o", "out", "corpus.conllu"});
    const dgx::ParamsResult r = dgx::parse_params(a.argc(), a.argv());
    EXPECT_TRUE(r.settings.ready());
    EXPECT_TRUE(r.settings.correct());
    EXPECT_TRUE(r.ok()) << r.error;
    Argv none({"-n", "2", "-o", "out"});
    const dgx::ParamsResult n = dgx::parse_params(none.argc(), none.argv());
    EXPECT_FALSE(n.settings.ready());
    // Settings that are not ready do not count as correct either, although -n 2 is within its
    // limits.
    EXPECT_FALSE(n.settings.correct());
    EXPECT_FALSE(n.ok());
}

// Checks how --tag and -m together decide what is kept of a tag, and that --form and --lower are
// switches that work in either order.
TEST(ParseParams, TagsFormsAndCase) {
    using T = dgx::TagColumn;
    using S = dgx::TagShape;
    struct Case {
        std::vector<std::string> args;
        T tag;
        // The column alone cannot show whether --tag was given: without it and with --tag=xpos the
        // column is xpos both times, yet the shape is none in one case and whole in the other.
        bool tag_given, form, lower;
        S shape;
        std::string warnings;
    };
    const std::string ignored = "WARNING: Option -m has no effect with --tag=none. Ignored...\n";
    // A mask gives the masked shape with or without --tag, and no mask gives whole tags once --tag
    // is named. --tag=none overrides a mask on either side of it and warns that the mask is
    // ignored. As the last --tag wins, none followed by xpos ends in whole tags.
    const Case cases[] = {
        {{}, T::xpos, false, false, false, S::none, ""},
        {{"-m", "**"}, T::xpos, false, false, false, S::masked, ""},
        // the default column named: whole tags, where no --tag has none
        {{"--tag=xpos"}, T::xpos, true, false, false, S::whole, ""},
        {{"--tag", "upos"}, T::upos, true, false, false, S::whole, ""},
        {{"--tag=upos", "-m", "*"}, T::upos, true, false, false, S::masked, ""},
        {{"--tag=none"}, T::none, true, false, false, S::none, ""},
        {{"--tag=none", "-m", "**"}, T::none, true, false, false, S::none, ignored},
        {{"-m", "**", "--tag=upos", "--tag=none"}, T::none, true, false, false, S::none, ignored},
        {{"--tag=none", "--tag=xpos"}, T::xpos, true, false, false, S::whole, ""},
        {{"--form"}, T::xpos, false, true, false, S::none, ""},
        {{"--lower", "--form"}, T::xpos, false, true, true, S::none, ""},
        {{"--form=yes"}, T::xpos, false, false, false, S::none, "WARNING: Option --form takes no value. Ignored...\n"},
    };
    for (const Case& c : cases) {
        // A complete command line, so the scan passes. The row's options come after the datafile,
        // where they are still read as options.
        std::vector<std::string> args = {"-n", "2", "-o", "out", "corpus.conllu"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        Argv a(args);
        dgx_test::CaptureStderr err;
        const dgx::ParamsResult r = dgx::parse_params(a.argc(), a.argv());
        const dgx::ReadOptions& read = r.settings.counting.read;
        const std::string trace = c.args.empty() ? "(none)" : c.args.front() + " ...";
        // In a build without case folding --lower has to be refused, so the row expects that error
        // and the other checks are left out, as they assume a passing scan.
        if (c.lower && !dgx::case_folding_available()) {
            EXPECT_EQ(r.error, "This build of depgram has no case folding: option --lower is not available!");
            continue;
        }
        EXPECT_TRUE(r.ok()) << trace << ": " << r.error;
        EXPECT_EQ(read.tag_column, c.tag) << trace;
        EXPECT_EQ(read.tag_given, c.tag_given) << trace;
        EXPECT_EQ(read.form, c.form) << trace;
        EXPECT_EQ(read.lower, c.lower) << trace;
        // The shape is worked out from the column, the mask and whether --tag was given, so it is
        // checked beside the fields it depends on.
        EXPECT_EQ(read.tag_shape(), c.shape) << trace;
        EXPECT_EQ(err.text(), c.warnings) << trace;
    }
}

}  // namespace

// Checks the order of the members of an N-gram: sentence order unless --order=tree is given. The
// test stands outside the unnamed namespace, whose names, Argv among them, can still be used here.
TEST(ParseParams, MemberOrder) {
    using O = dgx::MemberOrder;
    struct Case {
        std::vector<std::string> args;
        O order;
        std::string error;
    };
    // The values are matched exactly, capitals included, so "Tree" is unknown. An empty value is
    // an unknown value too and does not stand for the default.
    const Case cases[] = {
        {{}, O::sentence, ""},
        {{"--order=tree"}, O::tree, ""},
        {{"--order", "tree"}, O::tree, ""},
        {{"--order=sentence"}, O::sentence, ""},
        {{"--order=tree", "--order=sentence"}, O::sentence, ""},  // the last one wins
        {{"--order=Tree"}, O::sentence, "Unknown value 'Tree' of option --order!"},
        {{"--order="}, O::sentence, "Unknown value '' of option --order!"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = {"-n", "2", "-o", "out", "corpus.conllu"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        Argv a(args);
        dgx_test::CaptureStderr err;
        const dgx::ParamsResult r = dgx::parse_params(a.argc(), a.argv());
        const std::string trace = c.args.empty() ? "(none)" : c.args.back();
        EXPECT_EQ(r.error, c.error) << trace;
        // The order is compared just for passing scans; for a failing row the message is all that
        // counts, and its order field is a filler.
        if (c.error.empty()) {
            EXPECT_EQ(r.settings.counting.order, c.order) << trace;
        }
    }
}
