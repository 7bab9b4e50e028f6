// The 32-bit build has no store tuning: the -x options are unknown there, skipped with their
// values like any unknown argument, and the run neither sorts nor says it does.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli/config.h"
#include "support/test_util.h"

namespace {

using dgx_test::RunResult;
using dgx_test::TempDir;

const char* const datafile =
    "1\tThe\tthe\tDT\t2\tAtr\n"
    "2\tdog\tdog\tNN\t3\tSb\n"
    "3\tchased\tchase\tVB\t0\tPred\n"
    "4\tthe\tthe\tDT\t5\tAtr\n"
    "5\tcat\tcat\tNN\t3\tObj\n"
    "\n"
    "1\tA\ta\tDT\t2\tAtr\n"
    "2\tcat\tcat\tNN\t3\tSb\n"
    "3\tslept\tsleep\tVB\t0\tPred\n"
    "4\tthere\tthere\tRB\t3\tAdv\n"
    "\n";

// Standard output without the lines that carry run times.
[[maybe_unused]] std::string messages(const RunResult& r) {
    std::string kept;
    for (const std::string& line : dgx_test::lines_of(dgx_test::without_timer_line(r.out)))
        if (line.find(" secs elapsed.") == std::string::npos) kept += line + "\n";
    return kept;
}

// Built only without the store options: the 64-bit build knows them.
#if !DGX_STORE_TUNING
TEST(BuildVariant, StoreOptionsChangeNothingIn32BitRuns) {
    TempDir dir;
    dir.write("list.txt", "a.dep\n");
    dir.write("a.dep", datafile);
    const std::vector<std::string> common = {"-i", "list.txt",  "-n", "2",       "-o",  "out.txt",
                                             "-s", "stats.txt", "-c", "ctx.txt", "-cw", "2"};
    const RunResult baseline = dgx_test::run_depgram(common, dir.path());
    ASSERT_EQ(baseline.status, 0) << baseline.err;
    const std::string files[] = {dir.read("out.txt"), dir.read("stats.txt"), dir.read("ctx.txt")};
    ASSERT_NE(files[0], "\n");

    const std::vector<std::vector<std::string>> cases = {
        {"-xs", "1"},
        // 2^40 is no meaningful bucket fill, but the option is not known here at all
        {"-xb", "40"},
        {"-xc", "0"},
        {"-xs", "1", "-xb", "0", "-xc", "100"},
        {"-xs"},
    };
    for (const auto& extra : cases) {
        std::vector<std::string> args = common;
        args.insert(args.end(), extra.begin(), extra.end());
        const std::string what = extra.size() > 1 ? extra[0] + " " + extra[1] : extra[0];
        const RunResult r = dgx_test::run_depgram(args, dir.path());
        EXPECT_EQ(r.status, 0) << what << "\n" << r.err;
        EXPECT_EQ(r.err, baseline.err) << what;
        EXPECT_EQ(messages(r), messages(baseline)) << what;
        EXPECT_EQ(r.out.find("Sorting"), std::string::npos) << what;
        EXPECT_EQ(dir.read("out.txt"), files[0]) << what;
        EXPECT_EQ(dir.read("stats.txt"), files[1]) << what;
        EXPECT_EQ(dir.read("ctx.txt"), files[2]) << what;
    }
}
#endif

}  // namespace
