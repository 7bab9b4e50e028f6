/*
 * Tests how output paths are guarded before a run writes to them. One function under test turns
 * the output options into a list of paths with their option names, and the other takes such a list
 * and the inputs and returns a message when two names lead to one file, or no value. Files are
 * told apart by what a path leads to, so links and other spellings of a path count as the same
 * file. Whole messages are compared, so a change of wording fails here too.
 */
#include "run/same_file_check.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "support/test_util.h"

namespace {

namespace fs = std::filesystem;
using dgx::NamedFile;

TEST(SameFileCheck, OutputsOverInputsOrEachOther) {
    dgx_test::TempDir dir;
    const std::string data = dir.write("t.dep", "1 a a NN 0 Pred\n").string();
    const std::string rules = dir.write("rules.txt", "*\n").string();
    // Both links lead to the file of t.dep, so comparing path strings would miss them. The
    // expected messages name the path of the datafile, not that of the link.
    fs::create_hard_link(data, dir / "linked.dep");
    fs::create_symlink(data, dir / "symlinked.dep");
    // Neither of these two is created, so a clash between them has to be found from the paths
    // alone.
    const std::string fresh = (dir / "new.txt").string();
    const std::string other = (dir / "other.txt").string();
    const std::string old = dir.write("old.txt", "kept\n").string();
    const std::vector<NamedFile> inputs = {{data, "a datafile"}, {rules, "the rule file of option -f"}};
    const struct {
        const char* name;
        std::vector<NamedFile> outputs;
        std::optional<std::string> problem;
    } cases[] = {
        {"distinct files", {{fresh, "-o"}, {other, "--tsv"}}, std::nullopt},
        {"over a datafile", {{fresh, "-o"}, {data, "-s"}}, "The output file of option -s is a datafile: " + data + "!"},
        {"over a rule file",
         {{rules, "-o"}},
         "The output file of option -o is the rule file of option -f: " + rules + "!"},
        {"hard link to a datafile",
         {{(dir / "linked.dep").string(), "-c"}},
         "The output file of option -c is a datafile: " + data + "!"},
        {"symbolic link to a datafile",
         {{(dir / "symlinked.dep").string(), "-o"}},
         "The output file of option -o is a datafile: " + data + "!"},
        {"two outputs, one file not yet created",
         {{fresh, "-o"}, {(dir / "." / "new.txt").string(), "--tsv"}},
         "Options -o and --tsv name the same output file: " + (dir / "." / "new.txt").string() + "!"},
        {"two outputs, an existing file",
         {{old, "-o"}, {fresh, "-c"}, {old, "-s"}},
         "Options -o and -s name the same output file: " + old + "!"},
        {"character devices may be shared", {{"/dev/null", "-o"}, {"/dev/null", "--tsv"}}, std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(dgx::same_file_problem(c.outputs, inputs), c.problem) << c.name;
    // a character device is no datafile that could be lost either
    EXPECT_EQ(dgx::same_file_problem({{"/dev/null", "-o"}}, {{"/dev/null", "a datafile"}}), std::nullopt);
}

TEST(SameFileCheck, StandardStreamsAreNoFiles) {
    dgx::OutputOptions output;
    output.output_file = "-";
    output.table_file = "-";
    output.stats_file = "s.txt";
    // Of the three outputs named, the two given as "-" drop out and one file is left.
    const std::vector<NamedFile> files = dgx::output_files(output);
    ASSERT_EQ(files.size(), 1U);
    EXPECT_EQ(files[0].path, "s.txt");
    EXPECT_EQ(files[0].role, "-s");
}

// --examples and --html write a file even when it is named "-": two of them would write one file.
TEST(SameFileCheck, ExamplesAndPageNamedDashAreAFile) {
    dgx::OutputOptions output;
    output.table_file = "-";
    output.examples_file = "-";
    output.html_file = "-";
    const std::vector<NamedFile> files = dgx::output_files(output);
    ASSERT_EQ(files.size(), 2U);
    EXPECT_EQ(files[0].role, "--examples");
    EXPECT_EQ(files[1].role, "--html");
    EXPECT_EQ(dgx::same_file_problem(files, {}), "Options --examples and --html name the same output file: -!");
}

}  // namespace
