#include "cli/notifier.h"

#include <gtest/gtest.h>

#include <iostream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "support/capture_stderr.h"
#include "support/test_util.h"
#include "util/failure.h"

namespace {

// A string sink that also counts flushes, to see that each message line is flushed at once.
class CountingBuf : public std::stringbuf {
public:
    int syncs = 0;

protected:
    // std::flush and std::endl reach this through pubsync(), so the count equals the number of
    // flushes of the stream.
    int sync() override {
        ++syncs;
        return std::stringbuf::sync();
    }
};

// Redirects std::cout into a string for the lifetime of the object.
class CoutCapture {
public:
    // rdbuf(p) installs the new buffer and returns the one it replaces. _buf is declared before
    // _old, so it is already built when its buffer is handed over.
    CoutCapture() : _old(std::cout.rdbuf(_buf.rdbuf())) {}
    // The body runs before _buf is destroyed, so std::cout does not keep pointing at a dead
    // buffer, even when a test leaves early.
    ~CoutCapture() { std::cout.rdbuf(_old); }
    std::string text() const { return _buf.str(); }

private:
    std::ostringstream _buf;
    std::streambuf* _old;
};

TEST(Notifier, MessagesHavePrefixLineEndAndFlush) {
    struct Case {
        void (dgx::Notifier::*op)(const std::string&) const;
        std::string expected;
    };
    const Case cases[] = {
        {&dgx::Notifier::info, "Processing input datafiles.\n"},
        {&dgx::Notifier::warning, "WARNING: Processing input datafiles.\n"},
        {&dgx::Notifier::fatal_error, "FATAL ERROR: Processing input datafiles.\n"},
    };
    for (const auto& c : cases) {
        CountingBuf buf;
        std::ostream os(&buf);
        dgx::Notifier sink(os);
        (sink.*c.op)("Processing input datafiles.");
        EXPECT_EQ(buf.str(), c.expected);
        EXPECT_EQ(buf.syncs, 1) << c.expected;
    }
}

TEST(Notifier, InfoOfLineEndLeavesAnEmptyLine) {
    // the termination notice and the progress-bar recovery rely on this
    std::ostringstream os;
    dgx::Notifier(os).info("\nProgram terminated.");
    EXPECT_EQ(os.str(), "\nProgram terminated.\n");
}

TEST(Notifier, ElapsedWritesTextThenCumulativeSeconds) {
    CountingBuf buf;
    std::ostream os(&buf);
    dgx::ProgressNotifier sink(os);
    sink.elapsed("Finished writing output datafile.");
    sink.elapsed("again");
    auto lines = dgx_test::lines_of(buf.str());
    // Fatal on purpose: lines[3] is read below and would be out of range if a line were missing.
    ASSERT_EQ(lines.size(), 4u) << buf.str();
    EXPECT_EQ(lines[0], "Finished writing output datafile.");
    EXPECT_EQ(lines[2], "again");
    // default stream notation: up to six significant digits, no trailing zeros
    const std::regex seconds(
        R"(^(0|[1-9][0-9]{0,5}|[0-9]+\.[0-9]*[1-9]|[0-9](\.[0-9]*[1-9])?e[-+][0-9]+) secs elapsed\.$)");
    EXPECT_TRUE(std::regex_match(lines[1], seconds)) << lines[1];
    EXPECT_TRUE(std::regex_match(lines[3], seconds)) << lines[3];
    // std::stod stops at the space after the number, so the whole line can be passed.
    EXPECT_LE(std::stod(lines[1]), std::stod(lines[3])) << "time is counted from process start, never reset";
    // Two calls of two lines each, with one flush per line.
    EXPECT_EQ(buf.syncs, 4);
    EXPECT_EQ(buf.str().back(), '\n');
}

TEST(Notifier, ElapsedCountsProcessorTimeFromProcessStart) {
    // burn some processor time: the reported seconds must cover at least the time of this test
    std::ostringstream os;
    dgx::ProgressNotifier sink(os);
    std::clock_t start = std::clock();
    // The volatile variable makes each addition a real memory access, so the loop of a twentieth
    // of a second does work.
    volatile double sink_value = 0;
    while (std::clock() - start < CLOCKS_PER_SEC / 20) sink_value = sink_value + 1.0;
    sink.elapsed("x");
    double reported = std::stod(dgx_test::lines_of(os.str())[1]);
    EXPECT_GE(reported, 0.04);
    // The clock is read again after the report and can only have advanced; 0.01 allows for
    // rounding in the printed number.
    EXPECT_LE(reported, static_cast<double>(std::clock()) / CLOCKS_PER_SEC + 0.01);
}

TEST(Notifier, ProcessWideSinksWriteToStandardStreams) {
    EXPECT_EQ(&dgx::notifier::progress.stream(), &std::cout);
    EXPECT_EQ(&dgx::notifier::error.stream(), &std::cerr);
}

TEST(Notifier, UsageTextMatchesGoldenFile) {
    const std::string golden = dgx_test::read_file(std::string(DEPGRAM_SOURCE_DIR) + "/tests/data/usage.txt");
    CoutCapture capture;
    dgx::print_usage();
    EXPECT_EQ(capture.text(), golden);
}

// An input warning is only a warning outside a strict scope; inside one it ends the run with a
// Failure after the warning, and the scope's end, also through that Failure, restores the state
// before it.
TEST(Notifier, InputWarningEndsTheRunOnlyUnderStrict) {
    dgx_test::CaptureStderr err;
    const std::string warning = "WARNING: Skipping current sentence...\n";
    dgx::notifier::input_warning("Skipping current sentence...");
    EXPECT_EQ(err.take(), warning);
    try {
        const dgx::StrictInput strict(true);
        {
            const dgx::StrictInput lenient(false);
            dgx::notifier::input_warning("Skipping current sentence...");
        }
        EXPECT_EQ(err.take(), warning);
        dgx::notifier::input_warning("Skipping current sentence...");
        ADD_FAILURE() << "no Failure under --strict";
    } catch (const dgx::Failure& failure) {
        EXPECT_EQ(failure.messages(), std::vector<std::string>{"Input warning under --strict."});
        EXPECT_EQ(failure.status(), 1);
    }
    EXPECT_EQ(err.take(), warning);
    dgx::notifier::input_warning("Skipping current sentence...");
    EXPECT_EQ(err.take(), warning);
}

}  // namespace
