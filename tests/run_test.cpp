// Whole runs of the library in this process, one after the other with different configurations,
// against the built program run as a process of its own with the same options.
#include "run/run.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "cli/params.h"
#include "support/capture_stderr.h"
#include "support/test_util.h"
#include "util/failure.h"

namespace {

using dgx_test::CaptureStdout;

namespace fs = std::filesystem;

const fs::path treebank = fs::path(DEPGRAM_SOURCE_DIR) / "tests" / "data" / "treebank";

// One configuration: the datafile, the options after it, the files it writes and whether the
// run completes.
struct Config {
    std::string name;
    fs::path datafile;
    std::vector<std::string> options;
    std::vector<std::string> files;
    bool completes = true;
};

// Scans "depgram DATAFILE OPTIONS" with every output file under dir and runs it in this process;
// err is what the run wrote to standard error and the messages of the Failure that ended it, as
// the program's boundary reports them, or the scan's error text when the scan fails.
bool run_in_process(const Config& c, const fs::path& dir, std::string& err) {
    std::vector<std::string> args = {"depgram", c.datafile.string()};
    for (const std::string& option : c.options) {
        bool is_file = false;
        for (const std::string& file : c.files) is_file |= option == file;
        args.push_back(is_file ? (dir / option).string() : option);
    }
    std::vector<char*> argv;
    for (std::string& arg : args) argv.push_back(arg.data());
    const dgx::ParamsResult params = dgx::parse_params(static_cast<int>(argv.size()), argv.data());
    if (!params.ok()) {
        err = params.error;
        return false;
    }
    CaptureStdout out;
    dgx_test::CaptureStderr warnings;
    std::string fatal;
    try {
        dgx::run(params.settings);
    } catch (const dgx::Failure& failure) {
        EXPECT_EQ(failure.status(), 1);
        for (const std::string& message : failure.messages()) fatal += "FATAL ERROR: " + message + "\n";
    }
    err = warnings.text() + fatal;
    return fatal.empty();
}

// The library keeps nothing of one run for the next: runs of different n, masks and outputs in
// turn each write what the program writes as a process of its own, a run repeated after others
// and runs after each way a run can fail included (at start-up, several datafile faults at once,
// an output that cannot be opened, an input warning under --strict, a full disk, a full store).
TEST(Run, RunsOneAfterAnotherWriteWhatTheProgramWrites) {
    dgx_test::TempDir dir;
    // 300 one-word sentences of distinct masked tags: more than the tag store takes
    std::string tags;
    for (int k = 0; k < 300; ++k) tags += "1\tf\tl\tT" + std::to_string(1000 + k).substr(1) + "\t0\tPred\n\n";
    const fs::path overflowing = dir.write("tags.dep", tags);
    const fs::path datafile = treebank / "cac-dev-151-250.dep";

    const Config pairs = {
        "pairs",
        datafile,
        {"-n", "2", "-m", "**", "-o", "out.txt", "-s", "stats.txt", "--tsv", "table.tsv", "--sort=ll"},
        {"out.txt", "stats.txt", "table.tsv"}};
    const Config triples = {
        "triples",
        datafile,
        {"-n", "3", "-m", "*-", "-o", "out.txt", "-s", "stats.txt", "-c", "contexts.txt", "-cw", "3", "-p", "6"},
        {"out.txt", "stats.txt", "contexts.txt"}};
    const Config full_tag_store = {
        "full tag store", overflowing, {"-n", "2", "-m", "****", "-o", "out.txt"}, {"out.txt"}, false};
    const Config missing_rules = {"missing rule file",
                                  datafile,
                                  {"-n", "2", "-m", "**", "-f", (dir / "gone-rules.txt").string(), "-o", "out.txt"},
                                  {"out.txt"},
                                  false};
    const Config missing_datafiles = {"missing datafiles",
                                      dir / "gone-1.dep",
                                      {"-n", "3", (dir / "gone-2.dep").string(), "-o", "out.txt"},
                                      {"out.txt"},
                                      false};
    const Config unopened_output = {"output that cannot be opened",
                                    datafile,
                                    {"-n", "2", "-s", "stats.txt", "-o", "none/out.txt"},
                                    {"stats.txt"},
                                    false};
    const fs::path faulty = dir.write("faulty.dep", "1 a a NN 0 Pred\n2 b b VB 1 Obj\n\n1 x\n\n");
    const Config strict = {"strict", faulty, {"-n", "2", "-o", "out.txt", "--strict"}, {"out.txt"}, false};
    const Config lenient = {"lenient", faulty, {"-n", "2", "-o", "out.txt"}, {"out.txt"}};
    const Config full_disk = {
        "full disk", datafile, {"-n", "2", "-s", "stats.txt", "-o", "/dev/full"}, {"stats.txt"}, false};

    int k = 0;
    for (const Config* c :
         {&pairs, &triples, &pairs, &full_tag_store, &triples, &missing_rules, &pairs, &missing_datafiles, &triples,
          &unopened_output, &pairs, &strict, &lenient, &full_disk, &triples}) {
        const fs::path program = dir / ("program-" + std::to_string(k));
        const fs::path library = dir / ("library-" + std::to_string(k));
        ++k;
        const std::string what = c->name + " (run " + std::to_string(k) + ")";
        fs::create_directories(program);
        fs::create_directories(library);
        std::vector<std::string> args = {c->datafile.string()};
        args.insert(args.end(), c->options.begin(), c->options.end());
        const dgx_test::RunResult expected = dgx_test::run_depgram(args, program);
        ASSERT_EQ(expected.status, c->completes ? 0 : 1) << what << ": " << expected.err;

        std::string err;
        EXPECT_EQ(run_in_process(*c, library, err), c->completes) << what << ": " << err;
        EXPECT_EQ(err, expected.err) << what;
        for (const std::string& file : c->files) {
            // a run that fails before its outputs are opened leaves none
            ASSERT_EQ(fs::exists(library / file), fs::exists(program / file)) << what << ": " << file;
            ASSERT_TRUE(fs::exists(library / file) || !c->completes) << what << ": " << file;
            if (!fs::exists(program / file)) continue;
            const std::string written = dgx_test::read_file(library / file);
            EXPECT_EQ(written.empty(), !c->completes) << what << ": " << file;
            EXPECT_TRUE(written == dgx_test::read_file(program / file)) << what << ": " << file;
        }
    }
}

}  // namespace
