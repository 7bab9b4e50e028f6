/*
 * Pins the constants, defaults and validity rules of dgx::Settings. Two questions are kept apart:
 * ready() asks whether input, n and an output file have been given, while correct() also holds the
 * values to their limits. The tests of correct() start from valid_run() and alter that copy, so a
 * false result can be put down to the altered setting. Context tracing has no switch of its own
 * here and is read off the context file.
 */
#include "cli/config.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace {

using dgx::Settings;

// A run that passes every check; each case spoils one thing.
Settings valid_run() {
    Settings s;
    s.input_file = "list.txt";
    s.output.output_file = "out.txt";
    s.counting.n = 2;
    return s;
}

TEST(Settings, ConstantsAndDefaults) {
    using namespace dgx::constants;
    EXPECT_EQ(max_grammity, 7u);
    EXPECT_EQ(bits_per_char, 8u);
    EXPECT_EQ(ngram_within_block, 16384u);
    EXPECT_EQ(default_precision, 10u);
    EXPECT_EQ(significant_position_mark, '*');
    EXPECT_EQ(insignificant_position_mark, '-');
    EXPECT_EQ(sentences_radius_max_size, 2u);
    EXPECT_EQ(words_radius_max_size, 50u);
    EXPECT_EQ(max_sentence_length, 65535u);

    // A default-constructed Settings must already hold the documented precision and a sentence
    // window of radius 0, with tracing off.
    const Settings s;
    EXPECT_EQ(s.output.precision, default_precision);
    EXPECT_EQ(s.counting.context_window.mode, dgx::ContextWindow::sentences);
    EXPECT_EQ(s.counting.context_window.radius, 0u);
    EXPECT_FALSE(s.context_tracing_on());
    // The enum's width and the number behind words are pinned too, so a new underlying type or a
    // reordering of the modes fails here.
    EXPECT_EQ(sizeof(dgx::ContextWindow::Mode), 4u);
    EXPECT_EQ(static_cast<int>(dgx::ContextWindow::words), 1);
}

TEST(Settings, ReadyNeedsInputNAndOutput) {
    struct Case {
        const char* input;
        unsigned char n;
        const char* output;
        bool ready;
    };
    // An n of 0 counts as not given, while 255, the largest unsigned char, counts as given
    // although max_grammity is 7.
    const Case cases[] = {
        {"l", 2, "o", true},      {"l", 255, "o", true},  // out of range is correct()'s business
        {nullptr, 2, "o", false}, {"l", 0, "o", false},  {"l", 2, nullptr, false}, {nullptr, 0, nullptr, false},
    };
    for (const auto& c : cases) {
        Settings s;
        s.input_file = c.input;
        s.counting.n = c.n;
        s.output.output_file = c.output;
        // A null pointer must not be streamed as a C string, hence the "-". The cast prints n as a
        // number instead of a raw character.
        EXPECT_EQ(s.ready(), c.ready) << (c.input ? c.input : "-") << " " << int(c.n) << " "
                                      << (c.output ? c.output : "-");
    }
}

TEST(Settings, MaskOfSignificantAndInsignificantMarksOnly) {
    struct Case {
        std::optional<std::string> mask;
        bool ok;
    };
    // No mask and an empty mask both pass. The bad character stands first, in the middle of
    // nothing else, or last after a long valid run, so a check that stops early or looks at one
    // end alone is caught.
    const Case cases[] = {
        {std::nullopt, true}, {"", true},   {"**--*", true}, {"-", true},    {"*", true},
        {"**x", false},       {"x", false}, {"** ", false},  {"+-*", false}, {"*-*-*-*-*-*-*-*-*-*-*-*-*-*-?", false},
    };
    for (const auto& c : cases) {
        Settings s = valid_run();
        s.counting.read.morphologic_tag_mask = c.mask;
        // The fallback text tells an absent mask from an empty one in a failure message.
        EXPECT_EQ(s.correct(), c.ok) << c.mask.value_or("(none)");
    }
}

TEST(Settings, CorrectChecksLimits) {
    using CW = dgx::ContextWindow;
    struct Case {
        const char* name;
        // A plain function pointer suffices because the lambdas capture nothing; each works on the
        // Settings handed to it.
        void (*spoil)(Settings&);
        bool correct;
    };
    // Limits are tried from both sides where they matter: n fails at 1 and 8 but passes at 7, and
    // precision fails at 0 but passes at 1.
    const Case cases[] = {
        {"valid", [](Settings&) {}, true},
        {"no input", [](Settings& s) { s.input_file = nullptr; }, false},
        {"datafiles instead of input",
         [](Settings& s) {
             // A list of datafiles can stand in for the input file, so a null input_file is no
             // error by itself.
             s.input_file = nullptr;
             s.datafiles = {"a.dep"};
         },
         true},
        {"no output", [](Settings& s) { s.output.output_file = nullptr; }, false},
        {"table instead of output",
         [](Settings& s) {
             // Likewise a table file is output enough when output_file is null.
             s.output.output_file = nullptr;
             s.output.table_file = "t.tsv";
         },
         true},
        {"n 1", [](Settings& s) { s.counting.n = 1; }, false},
        {"n 7", [](Settings& s) { s.counting.n = 7; }, true},
        {"n 8", [](Settings& s) { s.counting.n = 8; }, false},
        {"mask ok", [](Settings& s) { s.counting.read.morphologic_tag_mask = "**--*"; }, true},
        {"mask empty", [](Settings& s) { s.counting.read.morphologic_tag_mask = ""; }, true},
        {"mask bad", [](Settings& s) { s.counting.read.morphologic_tag_mask = "**x"; }, false},
        {"precision 0", [](Settings& s) { s.output.precision = 0; }, false},
        {"precision 1", [](Settings& s) { s.output.precision = 1; }, true},
        // without a context file the window is never looked at
        {"no -c, words 0",
         [](Settings& s) {
             s.counting.context_window = {CW::words, 0};
         },
         true},
        {"no -c, sentences 3",
         [](Settings& s) {
             s.counting.context_window = {CW::sentences, 3};
         },
         true},
        {"-c, default window", [](Settings& s) { s.output.context_output_file = "c"; }, true},
        {"-c, sentences 2",
         [](Settings& s) {
             // With a context file the radius limits apply: 2 is the largest for sentences, 50 for
             // words.
             s.output.context_output_file = "c";
             s.counting.context_window = {CW::sentences, 2};
         },
         true},
        {"-c, sentences 3",
         [](Settings& s) {
             s.output.context_output_file = "c";
             s.counting.context_window = {CW::sentences, 3};
         },
         false},
        {"-c, words 0",
         [](Settings& s) {
             // Radius 0 is refused for words, though the default sentence window has radius 0 and
             // passes.
             s.output.context_output_file = "c";
             s.counting.context_window = {CW::words, 0};
         },
         false},
        {"-c, words 1",
         [](Settings& s) {
             s.output.context_output_file = "c";
             s.counting.context_window = {CW::words, 1};
         },
         true},
        {"-c, words 50",
         [](Settings& s) {
             s.output.context_output_file = "c";
             s.counting.context_window = {CW::words, 50};
         },
         true},
        {"-c, words 51",
         [](Settings& s) {
             s.output.context_output_file = "c";
             s.counting.context_window = {CW::words, 51};
         },
         false},
        // thresholds and sieves have no limits
        {"negative threshold",
         [](Settings& s) {
             s.rating.thresholds[0] = -5.0;
             s.rating.sieves = {-1.0, 0};
         },
         true},
#if DGX_STORE_TUNING
        {"bucket power 30",
         [](Settings& s) {
             // The largest accepted bucket power is 30. The crop ratio of 0 set beside it must
             // pass as well.
             s.tuning.bucket_size = 30;
             s.tuning.crop_ratio = 0;
         },
         true},
        {"bucket power 31", [](Settings& s) { s.tuning.bucket_size = 31; }, false},
#endif
    };
    for (const auto& c : cases) {
        // Built anew for each case, so that one case's changes do not leak into the next.
        Settings s = valid_run();
        c.spoil(s);
        EXPECT_EQ(s.correct(), c.correct) << c.name;
    }
}

TEST(Settings, ContextTracingFollowsContextFile) {
    Settings s;
    EXPECT_FALSE(s.context_tracing_on());
    s.output.context_output_file = "contexts.txt";
    EXPECT_TRUE(s.context_tracing_on());
}

}  // namespace
