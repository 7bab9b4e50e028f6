// One run of the library as the program runs it, and what it left: for tests that compare runs
// (thread counts, chunk and piece sizes) file by file and message by message.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "cli/params.h"
#include "run/run.h"
#include "support/capture_stderr.h"
#include "support/test_util.h"
#include "util/failure.h"

namespace dgx_test {

// What one run left: its status, messages and output files (those named out*).
struct RunOutcome {
    int status = 0;
    std::string out;
    std::string err;
    std::vector<std::pair<std::string, std::string>> files;
};

// Drops the lines that tell times, which differ from run to run.
inline std::string without_times(const std::string& text) {
    std::string kept;
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t end = text.find('\n', at);
        end = end == std::string::npos ? text.size() : end + 1;
        const std::string line = text.substr(at, end - at);
        if (line.find("secs elapsed") == std::string::npos && line.find(" s\n") == std::string::npos) kept += line;
        at = end;
    }
    return kept;
}

// Runs the library over args in dir (outputs land there) and collects what it left.
inline RunOutcome run_library(const TempDir& dir, std::vector<std::string> args) {
    RunOutcome outcome;
    std::vector<char*> argv;
    std::string name = "depgram";
    argv.push_back(name.data());
    for (std::string& arg : args) argv.push_back(arg.data());
    const dgx::ParamsResult params = dgx::parse_params(static_cast<int>(argv.size()), argv.data());
    EXPECT_TRUE(params.ok()) << params.error;
    if (!params.ok()) return outcome;
    {
        CaptureStdout out;
        CaptureStderr err;
        std::string fatal;
        try {
            dgx::run(params.settings);
        } catch (const dgx::Failure& failure) {
            outcome.status = failure.status();
            for (const std::string& message : failure.messages()) fatal += "FATAL ERROR: " + message + "\n";
        }
        outcome.out = without_times(out.text());
        outcome.err = err.text() + fatal;
    }
    for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
        if (entry.path().filename().string().rfind("out", 0) == 0)
            outcome.files.emplace_back(entry.path().filename().string(), read_file(entry.path()));
    std::sort(outcome.files.begin(), outcome.files.end());
    return outcome;
}

inline void expect_same_outcome(const RunOutcome& got, const RunOutcome& want, const std::string& where) {
    EXPECT_EQ(got.status, want.status) << where;
    EXPECT_EQ(got.out, want.out) << where;
    EXPECT_EQ(got.err, want.err) << where;
    ASSERT_EQ(got.files.size(), want.files.size()) << where;
    for (std::size_t i = 0; i < got.files.size(); ++i) {
        EXPECT_EQ(got.files[i].first, want.files[i].first) << where;
        EXPECT_TRUE(got.files[i].second == want.files[i].second) << where << ": " << got.files[i].first << " differs";
    }
}

}  // namespace dgx_test
