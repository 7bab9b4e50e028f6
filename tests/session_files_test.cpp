// A session's output files, asked for after counting: the bytes of a run with the session's
// counting options and the question's output options, and a page whose command line writes it.
#include "run/session_files.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "support/capture_stderr.h"
#include "support/extraction_test_util.h"
#include "support/test_util.h"
#include "util/failure.h"

namespace {

namespace fs = std::filesystem;

const fs::path treebank = fs::path(DEPGRAM_SOURCE_DIR) / "tests" / "data" / "treebank" / "cac-dev-151-250.dep";
const fs::path conllu = fs::path(DEPGRAM_SOURCE_DIR) / "tests" / "data" / "conllu" / "en_ewt-dev-41-80.conllu";

// The first list is taken by value, so it can be extended here while the caller's own list stays
// as it was.
std::vector<std::string> joined(std::vector<std::string> a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

struct Case {
    std::string name;
    // the session's arguments as the Python module gives them (contexts and examples turned on
    // by outputs named "-"), and the program's counting options for the same counts
    std::vector<std::string> session, counting;
    // the question's options, the files among them under the test's folder
    std::vector<std::string> question;
    // Names relative to the test's folder. They have to match the full paths in the question,
    // since the files are looked up by these names after the writing.
    std::vector<std::string> files;
    // the command line a page shows
    std::string command;
};

// The session writes its files first and they are moved aside, then the program writes to the same
// paths and the two sets are compared byte for byte.
TEST(SessionFiles, AreTheFilesOfARunWithTheSameOptions) {
    dgx_test::TempDir dir;
    const std::string d = dir.path().string() + "/";
    const std::vector<Case> cases = {
        {"statistics and output of triples with contexts",
         {"-n", "3", treebank.string(), "-m", "*-", "-c", "-", "-cw", "2"},
         {"-n", "3", treebank.string(), "-m", "*-", "-cw", "2"},
         {"-s", d + "stats.txt", "-o", d + "out.txt", "-c", d + "contexts.txt"},
         {"stats.txt", "out.txt", "contexts.txt"},
         ""},
        {"table and page of a selection counted with examples",
         {"-n", "2", conllu.string(), "--tag=upos", "--examples=-", "--examples-per-row=2", "--rel=obj"},
         {"-n", "2", conllu.string(), "--tag=upos", "--examples-per-row=2"},
         {"--rel=obj", "--tsv=" + d + "table.tsv", "--html=" + d + "page.html", "--examples=" + d + "ex.tsv"},
         {"table.tsv", "page.html", "ex.tsv"},
         "depgram -n 2 " + conllu.string() + " --tag=upos --examples-per-row=2 --rel=obj --tsv=" + d +
             "table.tsv --html=" + d + "page.html --examples=" + d + "ex.tsv"},
        {"word sketch of a tag",
         {"-n", "2", conllu.string(), "--tag=upos", "--order=tree", "--examples=-", "--examples-per-row=1"},
         {"-n", "2", conllu.string(), "--tag=upos", "--order=tree", "--examples-per-row=1"},
         {"--sketch=have", "--sketch-tag=VERB", "--tsv=" + d + "sketch.tsv", "--html=" + d + "sketch.html"},
         {"sketch.tsv", "sketch.html"},
         "depgram -n 2 " + conllu.string() +
             " --tag=upos --order=tree --examples-per-row=1 --sketch=have "
             "--sketch-tag=VERB --tsv=" +
             d + "sketch.tsv --html=" + d + "sketch.html"},
    };
    for (const Case& c : cases) {
        dgx_test::CaptureStdout quiet;
        dgx_test::CaptureStderr warnings;
        // The order is fixed: the session counts as it is built, the query is made from that
        // session and the question, and the writing needs both.
        const dgx::Session session(c.session);
        const std::unique_ptr<dgx::FileQuery> query = dgx::file_query(session, c.question);
        dgx::write_session_files(session, *query);
        // no warning the run would not give (the sketch's tag with tags read, say)
        EXPECT_EQ(warnings.take(), "") << c.name;
        // The program is about to write to the same paths. Giving it another folder instead would
        // change the command line shown in the page, and the pages would differ.
        for (const std::string& file : c.files) fs::rename(dir / file, dir / (file + ".session"));
        // Counting options come before the question's, the order in which the page shows them.
        const dgx_test::RunResult run = dgx_test::run_depgram(joined(c.counting, c.question));
        ASSERT_EQ(run.status, 0) << c.name << ": " << run.err;
        for (const std::string& file : c.files) {
            const std::string written = dgx_test::read_file(dir / (file + ".session"));
            // Two empty files would compare equal, so the session's file must have content for the
            // next check to mean something.
            EXPECT_FALSE(written.empty()) << c.name << ": " << file;
            // A plain truth check keeps two whole files out of the failure message.
            EXPECT_TRUE(written == dgx_test::read_file(dir / file)) << c.name << ": " << file;
        }
        if (c.command.empty()) continue;
        std::string shown;
        // The arguments are joined by single spaces. In the second case the session's --examples=-
        // has to be gone and --rel=obj, given both to the session and in the question, has to
        // appear once.
        for (const std::string& argument : query->settings.arguments) shown += (shown.empty() ? "" : " ") + argument;
        EXPECT_EQ(shown, c.command) << c.name;
    }
}

TEST(SessionFiles, RefuseWhatTheProgramRefuses) {
    dgx_test::CaptureStdout quiet;
    dgx_test::CaptureStderr warnings;
    // Two sessions serve all the refusals: pairs in sentence order, as no --order is given, and
    // triples.
    const dgx::Session sentence_order({"-n", "2", conllu.string(), "--tag=upos"});
    const dgx::Session triples({"-n", "3", conllu.string(), "--tag=upos"});
    dgx_test::TempDir dir;
    const std::string table = (dir / "table.tsv").string();
    struct Refusal {
        // Not owned: it points to one of the two sessions above, which outlive the list of
        // refusals.
        const dgx::Session* session;
        std::vector<std::string> counting, question;
        // the message, where the program's own run of these options gives another (its sketch
        // implies the tree order)
        std::string message;
    };
    // These repeat the arguments of the two sessions above and have to change with them, or the
    // program would be asked about another count.
    const std::vector<std::string> sentence_args = {"-n", "2", conllu.string(), "--tag=upos"};
    const std::vector<std::string> triples_args = {"-n", "3", conllu.string(), "--tag=upos"};
    // An empty message means that the program is run to get the expected one. The last case names
    // the session's own datafile as the table to write.
    const std::vector<Refusal> refusals = {
        {&sentence_order,
         sentence_args,
         {"--sketch=make", "--tsv=" + table},
         "A word sketch (--sketch) counts in tree order: --order=sentence cannot go with it!"},
        {&triples, triples_args, {"--sketch=make", "--tsv=" + table}, ""},
        {&triples, triples_args, {"--tsv=" + table, "--sort=phi"}, ""},
        {&sentence_order, sentence_args, {"--tsv=" + table, "--rel=nonsense"}, ""},
        {&sentence_order, sentence_args, {"--tsv=" + conllu.string()}, ""},
    };
    for (const Refusal& r : refusals) {
        std::string expected = r.message;
        if (expected.empty()) {
            const dgx_test::RunResult run = dgx_test::run_depgram(joined(r.counting, r.question));
            ASSERT_EQ(run.status, 1) << r.question[0];
            const std::string mark = "FATAL ERROR: ";
            const std::size_t last = run.err.rfind(mark);
            ASSERT_NE(last, std::string::npos) << run.err;
            // Takes the text after the last mark up to the end of its line. The mark has 13
            // characters, so with the mark at 20 and the line end at 60 the message starts at 33
            // and has 60 - 20 - 13 = 27 characters.
            expected = run.err.substr(last + mark.size(), run.err.find('\n', last) - last - mark.size());
        }
        try {
            // Both calls stand in the try block, so a refusal may come from the making of the
            // query or from the writing.
            const std::unique_ptr<dgx::FileQuery> query = dgx::file_query(*r.session, r.question);
            dgx::write_session_files(*r.session, *query);
            ADD_FAILURE() << r.question[0] << " written";
        } catch (const dgx::Failure& failure) {
            EXPECT_EQ(failure.messages().back(), expected);
        }
        // A refused question may leave the table missing or empty, but not with rows in it.
        EXPECT_FALSE(fs::exists(table) && fs::file_size(table) != 0) << r.question[0];
    }
}

}  // namespace
