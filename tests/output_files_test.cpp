// The output files written once the datafiles are counted (as a session asks for them) against
// those of a whole run that opened them before counting.
#include "run/output_files.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "cli/params.h"
#include "run/datafile_list.h"
#include "run/datafile_loop.h"
#include "run/run.h"
#include "run/run_state.h"
#include "run/startup.h"
#include "support/argv.h"
#include "support/capture_stderr.h"
#include "support/extraction_test_util.h"
#include "support/test_util.h"
#include "util/failure.h"

namespace {

namespace fs = std::filesystem;

// Both corpora are found from DEPGRAM_SOURCE_DIR, the source tree the tests were built for. The
// tests read them there and write nothing beside them: what is written goes into a TempDir.
const fs::path data_dir = fs::path(DEPGRAM_SOURCE_DIR) / "tests" / "data";
// RefusedOutputsWriteNothing copies this corpus and expects the copy to be refused as a six-column
// corpus, so a replacement must have that format too.
const fs::path treebank = data_dir / "treebank" / "cac-dev-151-250.dep";
const fs::path conllu = data_dir / "conllu" / "en_ewt-dev-41-80.conllu";

// A scanned configuration whose text settings point into its own arguments.
struct Scanned {
    // The scan runs in the body, once argv holds the strings, because the settings keep plain
    // pointers to them. Settings taken out of a Scanned must not be used after it is gone.
    explicit Scanned(std::vector<std::string> args) : argv(std::move(args)) {
        result = dgx::parse_params(argv.argc(), argv.argv());
    }
    dgx_test::Argv argv;
    dgx::ParamsResult result;
};

// Counts the datafiles of settings into run, as a whole run does before it writes.
void count(dgx::Settings& settings, dgx::RunState& run) {
    // The list is read first because process needs both of its results, the paths and their total.
    // Afterwards run holds the counts that write_output_files takes.
    dgx::Datafiles datafiles = dgx::read_and_check_input_datafiles(settings);
    dgx::process(settings, run, datafiles.paths, datafiles.total);
}

// A row is one command line. Its name labels failures, and the name "count file" also decides
// whether the row is skipped.
struct Case {
    std::string name;
    // Output files stand here as bare names; the loop puts the temporary directory before them. A
    // name missing from files would be passed on as it is and never compared.
    std::vector<std::string> args;
    // the files the arguments name, under the test's directory
    std::vector<std::string> files;
};

// Every kind of output file, the word sketch's and the examples' included, on one thread and on
// several: the files written after counting are the bytes a whole run writes.
TEST(OutputFiles, WrittenAfterCountingAreTheBytesOfAWholeRun) {
    dgx_test::TempDir dir;
    // An input and not an output, so its full path goes into the rows directly and the loop leaves
    // it alone.
    const std::string rules = dir.write("rules.txt", "N* V*\nA* N*\n").string();
    const std::vector<Case> cases = {
        {"pairs with every statistic",
         {treebank.string(), "-n", "2", "-m", "**", "-f", rules, "-o", "out.txt", "-s", "stats.txt", "-fs",
          "filter.txt", "--tsv", "table.tsv", "--sort=ll", "--top=40"},
         {"out.txt", "stats.txt", "filter.txt", "table.tsv"}},
        {"triples with contexts",
         {treebank.string(), "-n", "3", "-m", "*-", "-o", "out.txt", "-c", "contexts.txt", "-cw", "3", "-p", "6"},
         {"out.txt", "contexts.txt"}},
        {"table, examples and page of a selection",
         {conllu.string(), "-n", "2", "--tag=upos", "--rel=obj,nsubj", "--tsv=table.tsv", "--examples=examples.tsv",
          "--examples-per-row=2", "--html=page.html", "--sort=logdice"},
         {"table.tsv", "examples.tsv", "page.html"}},
        {"word sketch with examples and page",
         {conllu.string(), "--sketch=make", "--tag=upos", "--tsv=sketch.tsv", "--examples=examples.tsv",
          "--html=sketch.html", "--top=3"},
         {"sketch.tsv", "examples.tsv", "sketch.html"}},
        {"word sketch beside the output datafile",
         {conllu.string(), "--sketch=have", "--tag=upos", "-o", "out.txt", "--tsv=sketch.tsv", "--sort=freq"},
         {"out.txt", "sketch.tsv"}},
        {"count file", {treebank.string(), "-n", "2", "-m", "*", "--save-counts=counts.bin"}, {"counts.bin"}},
        {"on three threads",
         {treebank.string(), "-n", "3", "-m", "**", "-o", "out.txt", "--tsv=table.tsv", "--threads=3"},
         {"out.txt", "table.tsv"}},
    };
    for (const Case& c : cases) {
        // A build without count files cannot run this row. The row is picked by its name, so
        // renaming it there means renaming it here.
        if (!dgx::count_files_supported && c.name == "count file") continue;
        std::vector<std::string> args;
        for (const std::string& arg : c.args) {
            std::string shown = arg;
            for (const std::string& file : c.files) {
                if (arg == file) shown = (dir / file).string();
                // For "--tsv=table.tsv" and the file "table.tsv" the first 15 - 9 = 6 characters,
                // "--tsv=", are kept and the full path follows. The "=" in the test keeps a longer
                // name that merely ends the same way from matching.
                if (arg.ends_with("=" + file)) shown = arg.substr(0, arg.size() - file.size()) + (dir / file).string();
            }
            args.push_back(shown);
        }
        dgx_test::CaptureStdout out;
        dgx_test::CaptureStderr err;
        {
            Scanned whole(args);
            ASSERT_TRUE(whole.result.ok()) << c.name << ": " << whole.result.error;
            dgx::run(whole.result.settings);
        }
        // Both runs get the same arguments and so write to the same paths. Moving out.txt to
        // out.txt.whole keeps the first result and lets the second run start with no output file
        // in place.
        for (const std::string& file : c.files) fs::rename(dir / file, dir / (file + ".whole"));

        Scanned later(args);
        dgx::Settings& settings = later.result.settings;
        dgx::startup_init(settings);
        dgx::RunState run(settings);
        count(settings, run);
        // The empty list means no further input files are to be guarded. The thread count comes
        // from the settings, so the row with --threads=3 also writes on three threads.
        dgx::write_output_files(settings, run, {}, settings.threads);
        for (const std::string& file : c.files) {
            const std::string written = dgx_test::read_file(dir / file);
            // Two empty files would compare equal, so emptiness is ruled out first.
            EXPECT_FALSE(written.empty()) << c.name << ": " << file;
            // The comparison is made outside the macro: a mismatch then prints the case and the
            // file name, not two whole files.
            EXPECT_TRUE(written == dgx_test::read_file(dir / (file + ".whole"))) << c.name << ": " << file;
        }
    }
}

// The outputs are checked as a whole run checks them before it opens any, and a failure leaves
// no file behind that a run would not leave.
TEST(OutputFiles, RefusedOutputsWriteNothing) {
    dgx_test::TempDir dir;
    // A copy, because the rows name it as an output: were a refusal to fail, the copy would be
    // overwritten and not the corpus in the source tree.
    const fs::path corpus = dir.write("copy.dep", dgx_test::read_file(treebank));
    struct Refusal {
        std::string name;
        std::vector<std::string> outputs;
        // Each entry pairs a path with the words the message uses for it: {corpus, "a datafile"}
        // gives "is a datafile".
        std::vector<dgx::NamedFile> inputs;
        std::string message;
    };
    const std::string stats = (dir / "stats.txt").string();
    // The first and third rows give the same outputs and differ in the inputs alone. With the
    // corpus listed as an input it is refused as a datafile; without that, its content gives it
    // away as a six-column corpus. Each row also asks for the statistics file, to show that a good
    // output beside the refused one stays unwritten.
    const std::vector<Refusal> refusals = {
        {"an output over a datafile",
         {"-s", stats, "-o", corpus.string()},
         {{corpus.string(), "a datafile"}},
         "The output file of option -o is a datafile: " + corpus.string() + "!"},
        {"two outputs on one file",
         {"-s", stats, "--tsv", stats},
         {},
         "Options --tsv and -s name the same output file: " + stats + "!"},
        {"an output over a corpus",
         {"-s", stats, "-o", corpus.string()},
         {},
         "The output file of option -o holds a six-column corpus: " + corpus.string() +
             "! Give --force to replace it."},
        {"an output that cannot be opened",
         {"-s", stats, "-o", (dir / "none" / "out.txt").string()},
         {},
         "Cannot open output file: " + (dir / "none" / "out.txt").string() + "!"},
    };
    for (const Refusal& r : refusals) {
        // The original treebank is counted, not the copy, so the copy is known to the writer just
        // through the row's outputs and inputs.
        std::vector<std::string> args = {treebank.string(), "-n", "2"};
        args.insert(args.end(), r.outputs.begin(), r.outputs.end());
        Scanned scanned(args);
        ASSERT_TRUE(scanned.result.ok()) << r.name << ": " << scanned.result.error;
        dgx::Settings& settings = scanned.result.settings;
        dgx_test::CaptureStdout out;
        dgx_test::CaptureStderr err;
        dgx::startup_init(settings);
        dgx::RunState run(settings);
        count(settings, run);
        try {
            dgx::write_output_files(settings, run, r.inputs, 1);
            ADD_FAILURE() << r.name << ": written";
        } catch (const dgx::Failure& failure) {
            // The refusal is expected as the last message; messages before it are allowed and not
            // checked.
            EXPECT_EQ(failure.messages().back(), r.message) << r.name;
        }
        // the statistics stay unwritten, and the corpus whole
        EXPECT_TRUE(!fs::exists(stats) || fs::file_size(stats) == 0) << r.name;
        EXPECT_EQ(dgx_test::read_file(corpus), dgx_test::read_file(treebank)) << r.name;
        // The next row must start without the file, or a leftover would pass for its own. Removing
        // a file that does not exist is no error here: the call just returns false.
        fs::remove(stats);
    }
}

}  // namespace
