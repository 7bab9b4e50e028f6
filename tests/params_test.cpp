#include "cli/params.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "cli/config.h"
#include "support/capture_stderr.h"

namespace {

namespace s = dgx::settings;
using CW = dgx::ContextWindow;

// An argument vector that outlives the scan (text settings point into it).
struct Argv {
    explicit Argv(std::vector<std::string> args) : store(std::move(args)) {
        store.insert(store.begin(), "depgram");
        for (auto& a : store) ptrs.push_back(a.data());
        ptrs.push_back(nullptr);
    }
    int argc() const { return static_cast<int>(store.size()); }
    char** argv() { return ptrs.data(); }
    std::vector<std::string> store;
    std::vector<char*> ptrs;
};

class ParseParams : public ::testing::Test {
protected:
    void SetUp() override { s::reset(); }
    void TearDown() override { s::reset(); }
};

std::string text(const char* p) { return p ? std::string(p) : std::string("(null)"); }

TEST_F(ParseParams, TextOptionsPointIntoArguments) {
    struct Case {
        std::vector<std::string> args;
        const char** setting;
        const char* expected;  // null: stays unset
    };
    const Case cases[] = {
        {{"-i", "list.txt"}, &s::input_file, "list.txt"},
        {{"-input", "list.txt"}, &s::input_file, "list.txt"},  // only the deciding characters count
        {{"-o", "out"}, &s::output_file, "out"},
        {{"-o", "-n"}, &s::output_file, "-n"},  // a value is taken whatever it looks like
        {{"-c", "ctx"}, &s::context_output_file, "ctx"},
        {{"-cf", "crules"}, &s::context_filter_file, "crules"},
        {{"-cfile", "crules"}, &s::context_filter_file, "crules"},
        {{"-d", "/data/"}, &s::dir, "/data/"},
        {{"-d", ""}, &s::dir, ""},
        {{"-f", "rules"}, &s::morphologic_filter_file, "rules"},
        {{"-fs", "fstats"}, &s::morphologic_filter_stats_file, "fstats"},
        {{"-m", "**--*"}, &s::morphologic_tag_mask, "**--*"},
        {{"-mask", "x"}, &s::morphologic_tag_mask, "x"},
        {{"-s", "stats"}, &s::stats_file, "stats"},
        {{"-stats", "stats"}, &s::stats_file, "stats"},
        {{"-i", "a", "-i", "b"}, &s::input_file, "b"},  // last occurrence wins
        {{"-i"}, &s::input_file, nullptr},              // no value: as if not given
        {{"-i", "a", "-i"}, &s::input_file, "a"},
        {{"-f", "-fs", "x"}, &s::morphologic_filter_file, "-fs"},
        {{"-f", "-fs", "x"}, &s::morphologic_filter_stats_file, nullptr},
        {{"-cx", "v"}, &s::context_output_file, nullptr},  // -cx names no option
        {{"-fx", "v"}, &s::morphologic_filter_file, nullptr},
    };
    for (auto c : cases) {
        s::reset();
        Argv a(c.args);
        dgx::parse_params(a.argc(), a.argv());
        std::string where = c.args[0] + " ...";
        EXPECT_EQ(text(*c.setting), text(c.expected)) << where;
        if (c.expected != nullptr) {
            // the very argument, not a copy: find which one
            bool points_into_argv = false;
            for (int i = 1; i < a.argc(); ++i) points_into_argv |= *c.setting == a.argv()[i];
            EXPECT_TRUE(points_into_argv) << where;
        }
    }
}

TEST_F(ParseParams, NumericOptions) {
    struct Case {
        std::vector<std::string> args;
        std::function<std::size_t()> get;
        std::size_t expected;
    };
    auto n = [] { return std::size_t{s::n}; };
    auto precision = [] { return s::precision; };
    auto frequency = [] { return s::sieves.frequency; };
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
        {{"-xb", "6"}, [] { return s::bucket_size; }, 6},
        {{"-xb"}, [] { return s::bucket_size; }, 4},
        {{"-xc", "3"}, [] { return s::crop_ratio; }, 3},
        {{"-xc", "-3"}, [] { return s::crop_ratio; }, 0},
        {{"-xs", "0"}, [] { return std::size_t{s::sort}; }, 0},
        {{"-xs", "-1"}, [] { return std::size_t{s::sort}; }, 0},
        {{"-xs", "3"}, [] { return std::size_t{s::sort}; }, 1},
        {{"-xs", "3", "-xs", "no"}, [] { return std::size_t{s::sort}; }, 0},
        {{"-xs"}, [] { return std::size_t{s::sort}; }, 0},
#endif
    };
    for (const auto& c : cases) {
        s::reset();
        Argv a(c.args);
        dgx::parse_params(a.argc(), a.argv());
        EXPECT_EQ(c.get(), c.expected) << (c.args.empty() ? std::string("(none)")
                                                          : c.args[0] + " " + (c.args.size() > 1 ? c.args[1] : ""));
    }
}

TEST_F(ParseParams, ContextWindowTakesModeAndRadiusTogether) {
    struct Case {
        std::vector<std::string> args;
        CW::Mode mode;
        std::size_t radius;
    };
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
        s::reset();
        Argv a(c.args);
        dgx::parse_params(a.argc(), a.argv());
        EXPECT_EQ(s::context_window.mode, c.mode) << a.argc();
        EXPECT_EQ(s::context_window.radius, c.radius) << a.argc();
    }
}

TEST_F(ParseParams, FloatingPointOptions) {
    struct Case {
        std::vector<std::string> args;
        double* setting;
        double expected;
    };
    const Case cases[] = {
        {{"-tc", "3.84"}, &s::thresholds[0], 3.84},
        {{"-tl", "10.83"}, &s::thresholds[1], 10.83},
        {{"-tm", "1.5"}, &s::thresholds[2], 1.5},
        {{"-tp", "0.25"}, &s::thresholds[3], 0.25},
        {{"-tt", "2.576"}, &s::thresholds[4], 2.576},
        {{"-tz", "1e2"}, &s::thresholds[5], 100.0},
        {{"-te", "0.5"}, &s::sieves.estimated_frequency, 0.5},
        {{"-tc", "-7.5"}, &s::thresholds[0], -7.5},  // not clamped
        {{"-tc", "abc"}, &s::thresholds[0], 0.0},
        {{"-tc", "2.5x"}, &s::thresholds[0], 2.5},
        {{"-tc", "1", "-tc", "2"}, &s::thresholds[0], 2.0},
        {{"-tc", "1", "-tc"}, &s::thresholds[0], 1.0},
        {{"-tcx", "4"}, &s::thresholds[0], 4.0},
    };
    for (const auto& c : cases) {
        s::reset();
        Argv a(c.args);
        dgx::parse_params(a.argc(), a.argv());
        EXPECT_DOUBLE_EQ(*c.setting, c.expected) << c.args[0] << " " << (c.args.size() > 1 ? c.args[1] : "");
    }
}

TEST_F(ParseParams, ThresholdModeSwitchesTakeNoValue) {
    struct Case {
        std::vector<std::string> args;
        bool all;
    };
    const Case cases[] = {
        {{}, false}, {{"-ta"}, true}, {{"-ta", "-to"}, false}, {{"-to", "-ta"}, true}, {{"-ta", "-n", "3"}, true},
    };
    for (const auto& c : cases) {
        s::reset();
        Argv a(c.args);
        dgx::parse_params(a.argc(), a.argv());
        EXPECT_EQ(s::all_thresholds_together, c.all) << a.argc();
    }
    // -ta consumed nothing: -n still read its value
    EXPECT_EQ(s::n, 3);
}

TEST_F(ParseParams, UnknownArgumentsAreSkippedWithoutConsuming) {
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
        s::reset();
        Argv a(c.args);
        dgx::parse_params(a.argc(), a.argv());
        EXPECT_EQ(s::n, 3) << c.args[0];
        EXPECT_EQ(s::input_file, nullptr) << c.args[0];
        EXPECT_EQ(s::context_output_file, nullptr) << c.args[0];
        EXPECT_EQ(s::thresholds[4], 0.0) << c.args[0];
        EXPECT_EQ(s::thresholds[5], 0.0) << c.args[0];
    }
}

TEST_F(ParseParams, FullCommandLine) {
    Argv a({"-i", "list.txt", "-n", "3", "-o", "out.txt",   "-c",  "ctx.txt", "-cw", "5",   "-d", "corpus/",
            "-m", "**-",      "-p", "6", "-s", "stats.txt", "-ta", "-tc",     "3.5", "-tf", "2"});
    dgx::parse_params(a.argc(), a.argv());
    EXPECT_EQ(text(s::input_file), "list.txt");
    EXPECT_EQ(s::n, 3);
    EXPECT_EQ(text(s::output_file), "out.txt");
    EXPECT_EQ(text(s::context_output_file), "ctx.txt");
    EXPECT_EQ(s::context_window.mode, CW::words);
    EXPECT_EQ(s::context_window.radius, 5u);
    EXPECT_EQ(text(s::dir), "corpus/");
    EXPECT_EQ(text(s::morphologic_tag_mask), "**-");
    EXPECT_EQ(s::precision, 6u);
    EXPECT_EQ(text(s::stats_file), "stats.txt");
    EXPECT_TRUE(s::all_thresholds_together);
    EXPECT_DOUBLE_EQ(s::thresholds[0], 3.5);
    EXPECT_EQ(s::sieves.frequency, 2u);
    EXPECT_TRUE(s::ready());
    EXPECT_TRUE(s::correct());
}

TEST_F(ParseParams, LongOptionsTakeValuesAfterEqualsOrAsNextArgument) {
    struct Case {
        std::vector<std::string> args;
        const char* tsv;
        const char* sort;
        const char* top;
        bool quiet;
        unsigned n;  // -n 3 at the end must still be read unless a value swallowed it
    };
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
        s::reset();
        Argv a(c.args);
        dgx::parse_params(a.argc(), a.argv());
        const std::string what = c.args.front() + " " + c.args[1];
        EXPECT_EQ(text(s::table_file), text(c.tsv)) << what;
        EXPECT_EQ(text(s::table_sort), text(c.sort)) << what;
        EXPECT_EQ(text(s::table_top), text(c.top)) << what;
        EXPECT_EQ(s::quiet, c.quiet) << what;
        EXPECT_EQ(s::n, c.n) << what;
    }
}

TEST_F(ParseParams, TableFileStandsInForTheOutputDatafile) {
    struct Case {
        std::vector<std::string> args;
        bool ready;
    };
    const Case cases[] = {
        {{"-i", "l", "-n", "2", "-o", "o"}, true},
        {{"-i", "l", "-n", "2", "--tsv=t"}, true},
        {{"-i", "l", "-n", "2", "-o", "o", "--tsv", "t"}, true},
        {{"-i", "l", "-n", "2"}, false},
        {{"-i", "l", "-n", "2", "--sort=ll", "--top=3"}, false},
        {{"-n", "2", "--tsv=t"}, false},
    };
    for (const auto& c : cases) {
        s::reset();
        Argv a(c.args);
        dgx::parse_params(a.argc(), a.argv());
        EXPECT_EQ(s::ready(), c.ready) << c.args.back();
        EXPECT_EQ(s::correct(), c.ready) << c.args.back();
    }
}

TEST(Ascii2SizeT, StrtolCutToSigned32Bits) {
    struct Case {
        const char* text;
        std::size_t expected;
    };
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
    struct Case {
        const char* text;
        std::size_t expected;
    };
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
    EXPECT_EQ(dgx::_ascii2size_t("4294967297"), 2147483647u);
    EXPECT_EQ(dgx::_ascii2size_t("-4294967297"), 0u);
}
#endif

TEST(EarlyRequest, HelpAndVersionOnlyInOptionPosition) {
    using R = dgx::EarlyRequest;
    struct Case {
        std::vector<std::string> args;
        R expected;
    };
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
        EXPECT_EQ(dgx::early_request(a.argc(), a.argv()), c.expected) << (c.args.empty() ? "" : c.args.back());
    }
}

TEST_F(ParseParams, LongOptionsAndDatafilesOnTheCommandLine) {
    using F = s::InputFormat;
    using T = s::TagColumn;
    using R = s::RelationSet;
    struct Case {
        std::vector<std::string> args;
        F format;
        T tag;
        R relations;
        std::vector<std::string> datafiles;
        std::string unknown_value;
        std::string warnings;
    };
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
        {{"--foo", "a", "--bar=1"},
         F::by_name,
         T::xpos,
         R::subtypes,
         {"a"},
         "",
         "WARNING: Unknown option --foo ignored...\nWARNING: Unknown option --bar ignored...\n"},
    };
    for (const Case& c : cases) {
        s::reset();
        Argv a(c.args);
        dgx_test::CaptureStderr err;
        dgx::parse_params(a.argc(), a.argv());
        const std::string trace = c.args.empty() ? "(none)" : c.args.front() + " ...";
        EXPECT_EQ(s::input_format, c.format) << trace;
        EXPECT_EQ(s::tag_column, c.tag) << trace;
        EXPECT_EQ(s::relation_set, c.relations) << trace;
        EXPECT_EQ(std::vector<std::string>(s::datafiles.begin(), s::datafiles.end()), c.datafiles) << trace;
        EXPECT_EQ(s::unknown_value, c.unknown_value) << trace;
        EXPECT_EQ(err.text(), c.warnings) << trace;
    }
}

TEST_F(ParseParams, DatafilesOnTheCommandLineMakeTheSettingsReady) {
    Argv a({"-n", "2", "-o", "out", "corpus.conllu"});
    dgx::parse_params(a.argc(), a.argv());
    EXPECT_TRUE(s::ready());
    EXPECT_TRUE(s::correct());
    s::reset();
    Argv none({"-n", "2", "-o", "out"});
    dgx::parse_params(none.argc(), none.argv());
    EXPECT_FALSE(s::ready());
    EXPECT_FALSE(s::correct());
}

}  // namespace
