// The counting settings read back from a count file's header: those the saving run counted with.
#include "run/saved_counting.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "cli/counting_description.h"
#include "cli/params.h"
#include "run/startup.h"
#include "support/argv.h"
#include "support/capture_stderr.h"
#include "support/test_util.h"
#include "util/failure.h"

// Count files need the 64-bit build: each build registers only the tests that apply to it.
#define DGX_TEST_COUNT_FILES (UINTPTR_MAX > 0xFFFFFFFFu)
// The preprocessor cannot read a C++ constant, so the macro repeats the condition and this keeps
// it in step with the library's own.
static_assert(DGX_TEST_COUNT_FILES == dgx::count_files_supported);

#if DGX_TEST_COUNT_FILES
namespace {

namespace fs = std::filesystem;

const fs::path data_dir = fs::path(DEPGRAM_SOURCE_DIR) / "tests" / "data";
const fs::path treebank = data_dir / "treebank" / "cac-dev-151-250.dep";
const fs::path conllu = data_dir / "conllu" / "en_ewt-dev-41-80.conllu";

// The counting part of a run with these options, as its start-up leaves it (rules read).
dgx::CountingConfig counting_of(const std::vector<std::string>& options) {
    dgx_test::Argv argv(options);
    dgx::ParamsResult params = dgx::parse_params(argv.argc(), argv.argv());
    // Not ASSERT_TRUE, which returns without a value and so does not compile in a function that
    // returns one.
    EXPECT_TRUE(params.ok()) << params.error;
    dgx_test::CaptureStderr warnings;
    dgx::startup_init(params.settings);
    return params.settings.counting;
}

TEST(SavedCounting, IsWhatTheSavingRunCountedWith) {
    dgx_test::TempDir dir;
    const std::string rules = dir.write("rules.txt", "N* V*\nA* N*\n").string();
    const std::string context_rules = dir.write("context-rules.txt", "N*\n").string();
    const std::string counts = (dir / "saved.counts").string();
    // Outputs of contexts and examples stand among these counting options because asking for them
    // turns on the counting of contexts and examples.
    const std::vector<std::vector<std::string>> cases = {
        {treebank.string(), "-n", "2"},
        {treebank.string(), "-n", "3", "-m", "*-", "-f", rules, "-c", (dir / "c.txt").string(), "-cw", "2", "-cf",
         context_rules, "--skip-rel=AuxP,AuxK", "--lower"},
        {treebank.string(), "-n", "2", "-m", "**", "--wide", "--relations=base", "--skip-tag=Z:"},
        {conllu.string(), "-n", "2", "--tag=upos", "--order=tree", "--rel=obj", "--head-tag=VERB",
         "--examples=" + (dir / "e.tsv").string(), "--examples-per-row=4"},
        {conllu.string(), "--sketch=make", "--sketch-tag=VERB", "--tag=upos", "--html=" + (dir / "p.html").string()},
        {conllu.string(), "-n", "4", "--tag=xpos", "--form", "--input-format=conllu"},
    };
    for (const std::vector<std::string>& options : cases) {
        std::vector<std::string> saving = options;
        // The cases share one path, so a count file has to be read back before the next case saves
        // over it.
        saving.push_back("--save-counts=" + counts);
        const dgx_test::RunResult r = dgx_test::run_depgram(saving, dir.path());
        ASSERT_EQ(r.status, 0) << r.err;
        // The same list, --save-counts included, goes through this process's own scan and
        // start-up. What the file gives back is thus compared with settings that did not pass
        // through the file.
        const dgx::CountingConfig counted = counting_of(saving);
        const dgx::CountingConfig read = dgx::saved_counting(counts);
        EXPECT_TRUE(read == counted) << options[1] << "...: " << dgx::describe_counting(read) << "\nbut counted\n"
                                     << dgx::describe_counting(counted);
    }
}

TEST(SavedCounting, NamesTheFileItCannotRead) {
    dgx_test::TempDir dir;
    const std::string counts = (dir / "saved.counts").string();
    const dgx_test::RunResult r = dgx_test::run_depgram({treebank.string(), "-n", "2", "--save-counts=" + counts});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string whole = dgx_test::read_file(counts);
    // Bytes 0 to 13 are enough to be known as a count file but too few to be read, so the message
    // is "truncated" and not "not a count file".
    const std::string cut = dir.write("cut.counts", whole.substr(0, 14)).string();
    std::string other_version = whole;
    // The byte at offset 8 belongs to the format version: with 9 written there, the message has to
    // name version 9 against the version 1 this program reads.
    other_version[8] = 9;
    const std::string newer = dir.write("newer.counts", other_version).string();
    const std::string missing = (dir / "missing.counts").string();
    const std::pair<std::string, std::string> cases[] = {
        {missing, "Count file: " + missing + " cannot be opened for reading!"},
        {treebank.string(), "Count file: " + treebank.string() + " cannot be read (not a count file)!"},
        {cut, "Count file: " + cut + " cannot be read (truncated)!"},
        {newer, "Count file: " + newer + " cannot be read (format version 9, this program reads version 1)!"},
    };
    for (const auto& [path, message] : cases) {
        try {
            dgx::saved_counting(path);
            // Reached when nothing was thrown. ADD_FAILURE lets the loop go on to the remaining
            // files.
            ADD_FAILURE() << path << " read";
        } catch (const dgx::Failure& failure) {
            // The last message is the one that names the fault; messages before it are not
            // checked.
            EXPECT_EQ(failure.messages().back(), message);
        }
    }
}

}  // namespace
#endif
