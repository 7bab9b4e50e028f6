#include "cli/config.h"

#include <gtest/gtest.h>

#include <string>

namespace {

namespace s = dgx::settings;

class Settings : public ::testing::Test {
protected:
    void SetUp() override { s::reset(); }
    void TearDown() override { s::reset(); }
    // a run that passes every check; each case spoils one thing
    static void valid_run() {
        s::input_file = "list.txt";
        s::output_file = "out.txt";
        s::n = 2;
    }
};

TEST_F(Settings, ConstantsAndDefaults) {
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

    EXPECT_EQ(s::precision, default_precision);
    EXPECT_EQ(s::context_window.mode, dgx::ContextWindow::sentences);
    EXPECT_EQ(s::context_window.radius, 0u);
    EXPECT_FALSE(s::context_tracing_on());
    EXPECT_EQ(sizeof(dgx::ContextWindow::Mode), 4u);
    EXPECT_EQ(static_cast<int>(dgx::ContextWindow::words), 1);
}

TEST_F(Settings, ReadyNeedsInputNAndOutput) {
    struct Case {
        const char* input;
        unsigned char n;
        const char* output;
        bool ready;
    };
    const Case cases[] = {
        {"l", 2, "o", true},      {"l", 255, "o", true},  // out of range is correct()'s business
        {nullptr, 2, "o", false}, {"l", 0, "o", false},  {"l", 2, nullptr, false}, {nullptr, 0, nullptr, false},
    };
    for (const auto& c : cases) {
        s::input_file = c.input;
        s::n = c.n;
        s::output_file = c.output;
        EXPECT_EQ(s::ready(), c.ready) << (c.input ? c.input : "-") << " " << int(c.n) << " "
                                       << (c.output ? c.output : "-");
    }
}

TEST_F(Settings, CheckMask) {
    struct Case {
        const char* mask;
        bool ok;
    };
    const Case cases[] = {
        {nullptr, true}, {"", true},   {"**--*", true}, {"-", true},    {"*", true},
        {"**x", false},  {"x", false}, {"** ", false},  {"+-*", false}, {"*-*-*-*-*-*-*-*-*-*-*-*-*-*-?", false},
    };
    for (const auto& c : cases) EXPECT_EQ(s::check_mask(c.mask), c.ok) << (c.mask ? c.mask : "(null)");
}

TEST_F(Settings, CorrectChecksLimits) {
    using CW = dgx::ContextWindow;
    struct Case {
        const char* name;
        void (*spoil)();
        bool correct;
    };
    const Case cases[] = {
        {"valid", [] {}, true},
        {"no input", [] { s::input_file = nullptr; }, false},
        {"no output", [] { s::output_file = nullptr; }, false},
        {"n 1", [] { s::n = 1; }, false},
        {"n 7", [] { s::n = 7; }, true},
        {"n 8", [] { s::n = 8; }, false},
        {"mask ok", [] { s::morphologic_tag_mask = "**--*"; }, true},
        {"mask empty", [] { s::morphologic_tag_mask = ""; }, true},
        {"mask bad", [] { s::morphologic_tag_mask = "**x"; }, false},
        {"precision 0", [] { s::precision = 0; }, false},
        {"precision 1", [] { s::precision = 1; }, true},
        // without a context file the window is never looked at
        {"no -c, words 0",
         [] {
             s::context_window = {CW::words, 0};
         },
         true},
        {"no -c, sentences 3",
         [] {
             s::context_window = {CW::sentences, 3};
         },
         true},
        {"-c, default window", [] { s::context_output_file = "c"; }, true},
        {"-c, sentences 2",
         [] {
             s::context_output_file = "c";
             s::context_window = {CW::sentences, 2};
         },
         true},
        {"-c, sentences 3",
         [] {
             s::context_output_file = "c";
             s::context_window = {CW::sentences, 3};
         },
         false},
        {"-c, words 0",
         [] {
             s::context_output_file = "c";
             s::context_window = {CW::words, 0};
         },
         false},
        {"-c, words 1",
         [] {
             s::context_output_file = "c";
             s::context_window = {CW::words, 1};
         },
         true},
        {"-c, words 50",
         [] {
             s::context_output_file = "c";
             s::context_window = {CW::words, 50};
         },
         true},
        {"-c, words 51",
         [] {
             s::context_output_file = "c";
             s::context_window = {CW::words, 51};
         },
         false},
        // thresholds and sieves have no limits
        {"negative threshold",
         [] {
             s::thresholds[0] = -5.0;
             s::sieves = {-1.0, 0};
         },
         true},
#if DGX_STORE_TUNING
        {"bucket power 30",
         [] {
             s::bucket_size = 30;
             s::crop_ratio = 0;
         },
         true},
        {"bucket power 31", [] { s::bucket_size = 31; }, false},
#endif
    };
    for (const auto& c : cases) {
        s::reset();
        valid_run();
        c.spoil();
        EXPECT_EQ(s::correct(), c.correct) << c.name;
    }
}

TEST_F(Settings, ContextTracingFollowsContextFile) {
    EXPECT_FALSE(s::context_tracing_on());
    s::context_output_file = "contexts.txt";
    EXPECT_TRUE(s::context_tracing_on());
}

}  // namespace
