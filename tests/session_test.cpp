// The counting session of embedding callers: its tables are the program's for the same options,
// one count answers many questions, refused options come back as the scan's messages, and a
// cancel request ends counting and rating with Cancelled, leaving the process usable.
#include "run/session.h"

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <filesystem>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/capture_stderr.h"
#include "support/test_util.h"
#include "util/cancel.h"
#include "write/table_writer.h"

namespace {

namespace fs = std::filesystem;
using dgx_test::CaptureStdout;

const fs::path treebank = fs::path(DEPGRAM_SOURCE_DIR) / "tests" / "data" / "treebank";
const fs::path conllu = fs::path(DEPGRAM_SOURCE_DIR) / "tests" / "data" / "conllu" / "en_ewt-dev-41-80.conllu";

// The shared start of the counting options; the list comes to three datafiles, as a test below
// checks.
std::vector<std::string> treebank_list() {
    return {"-i", (treebank / "list.txt").string(), "-d", treebank.string() + "/"};
}

std::vector<std::string> joined(std::vector<std::string> a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// The table of a question, written by the table writer from the session's walk.
std::string table_of(const dgx::Session& session, const std::vector<std::string>& question) {
    CaptureStdout quiet;
    dgx_test::CaptureStderr warnings;
    // The query owns the settings used below, so it has to live until the table is written.
    // Refused options throw here, before there is a table.
    const std::unique_ptr<dgx::TableQuery> query = session.query(question);
    const dgx::Settings& s = query->settings;
    std::ostringstream text;
    // Sorting, row limit and precision come from the question, while the strings and the layout of
    // the n-grams come from the session's count.
    dgx::TableWriter table(text, s.counting.n, s.output.table_sort_column, s.output.table_top_rows, s.output.precision,
                           &session.state().strings, session.state().ngrams.layout());
    const std::array<dgx::RowObserver*, 1> observers{&table};
    session.rate(*query, observers);
    // Has to come after the rating and before the text is read, so that the table is complete.
    table.finish();
    return text.str();
}

// Output is captured only while counting; the session is handed on to the caller. What the
// constructor throws, a refused option or a cancel, passes through to the test.
std::unique_ptr<dgx::Session> counted(const std::vector<std::string>& arguments) {
    CaptureStdout quiet;
    dgx_test::CaptureStderr warnings;
    return std::make_unique<dgx::Session>(arguments);
}

struct QuestionCase {
    // Becomes part of the test's name, so it has to be unique and made of letters, digits and
    // underscores.
    const char* name;
    std::vector<std::string> counting;
    std::vector<std::string> question;
};

const QuestionCase questions[] = {
    {"Pairs", {"-n", "2", "-m", "**"}, {}},
    {"PairsRanked", {"-n", "2", "-m", "**"}, {"--sort=logdice", "--top=30"}},
    {"PairsSelected", {"-n", "2", "-m", "**"}, {"--rel=Atr", "--head-tag=N", "--sort=freq"}},
    {"TriplesThresholds", {"-n", "3", "-m", "*"}, {"-tc", "5", "-tl", "2", "-ta", "--sort=ll"}},
    {"QuadsSieved", {"-n", "4"}, {"-tf", "2", "--sort=chi2"}},
#if DGX_CASE_FOLDING
    {"TreeOrderLowered", {"-n", "2", "--order=tree", "--lower"}, {"--lemma=být", "--sort=t"}},
#else
    {"TreeOrder", {"-n", "2", "--order=tree"}, {"--lemma=být", "--sort=t"}},
#endif
};

class SessionTable : public ::testing::TestWithParam<QuestionCase> {};

// The session counts without knowing the question and gets it afterwards; the program gets both at
// once. The two tables have to be the same text.
TEST_P(SessionTable, IsTheProgramsTable) {
    const QuestionCase& c = GetParam();
    const std::unique_ptr<dgx::Session> session = counted(joined(treebank_list(), c.counting));
    dgx_test::TempDir dir;
    const auto r = dgx_test::run_depgram(
        joined(joined(joined(treebank_list(), c.counting), c.question), {"--tsv=t.tsv", "--quiet"}), dir.path());
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(table_of(*session, c.question), dir.read("t.tsv"));
}

INSTANTIATE_TEST_SUITE_P(Questions, SessionTable, ::testing::ValuesIn(questions),
                         [](const ::testing::TestParamInfo<QuestionCase>& c) { return c.param.name; });

TEST(Session, AnswersManyQuestionsFromOneCount) {
    const std::unique_ptr<dgx::Session> session = counted(joined(treebank_list(), {"-n", "2", "-m", "**"}));
    const std::string ranked = table_of(*session, {"--sort=ll", "--top=20"});
    const std::string selected = table_of(*session, {"--rel=Obj"});
    // If the two answers were equal, the repeats below could not show that one question leaves the
    // next alone.
    EXPECT_NE(ranked, selected);
    EXPECT_EQ(table_of(*session, {"--sort=ll", "--top=20"}), ranked);
    EXPECT_EQ(table_of(*session, {"--rel=Obj"}), selected);
    // the settings counted with name no output file
    const dgx::OutputOptions& output = session->settings().output;
    // A null pointer means that no such output was named.
    EXPECT_EQ(output.table_file, nullptr);
    EXPECT_EQ(output.output_file, nullptr);
    EXPECT_EQ(output.examples_file, nullptr);
    EXPECT_EQ(session->datafiles().size(), 3U);
}

TEST(Session, RefusedOptionsComeBackAsTheScansMessages) {
    try {
        counted({"-n", "2", "-m", "xx", conllu.string()});
        FAIL() << "a bad mask was taken";
    } catch (const dgx::OptionFailure& failure) {
        // The cause tells what is wrong with the option and the message is the general one;
        // messages() gives them in that order.
        EXPECT_EQ(failure.cause(), "Option -m: \"xx\" is not a mask made of '*' and '-' only.");
        EXPECT_EQ(failure.message(), "Some of the program parameters are in incorrect format!");
        EXPECT_EQ(failure.messages(), (std::vector<std::string>{failure.cause(), failure.message()}));
        EXPECT_EQ(failure.status(), 1);
    }
    // This count serves both refusals below: it is of triples, and with neither -m nor --tag it
    // reads no tags.
    const std::unique_ptr<dgx::Session> session = counted({"-n", "3", conllu.string()});
    CaptureStdout quiet;
    dgx_test::CaptureStderr warnings;
    // a measure of pairs only, for triples
    EXPECT_THROW(session->query({"--sort=phi"}), dgx::OptionFailure);
    // the start-up's selection checks, with the counting's options
    try {
        session->query({"--head-tag=NOUN"});
        FAIL() << "tag patterns were taken without tags";
    } catch (const dgx::Failure& failure) {
        EXPECT_EQ(failure.messages(), std::vector<std::string>{
                                          "Option --head-tag needs tags, but this run reads none (give -m or --tag)!"});
    }
}

TEST(Session, CancelEndsCountingAndRatingAndLeavesTheProcessUsable) {
    // a list of many small datafiles: counting it takes far longer than the wait below
    dgx_test::TempDir dir;
    std::string list;
    // The same datafile 5000 times over, by its full path, so that no folder has to be given with
    // the list.
    for (int i = 0; i < 5000; ++i) list += (treebank / "cac-dev-151-250.dep").string() + "\n";
    dir.write("long.txt", list);
    // The wait starts before the counting does, and the request comes from another thread while
    // this one is busy in the constructor.
    std::thread requester([] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        dgx::request_cancel();
    });
    const auto started = std::chrono::steady_clock::now();
    try {
        counted({"-n", "3", "-i", (dir.path() / "long.txt").string()});
        ADD_FAILURE() << "the count ran to its end";
    } catch (const dgx::Cancelled& cancelled) {
        EXPECT_EQ(cancelled.status(), 130);
    }
    // Destroying a thread that was not joined ends the process. After the join the request has
    // surely been made, which the check of a second session relies on.
    requester.join();
    // The time includes the 200 ms wait; the wide limit leaves room for slow machines.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(20));
    // the request stays until it is cleared: a session begun meanwhile ends at once
    EXPECT_THROW(counted(joined(treebank_list(), {"-n", "2"})), dgx::Cancelled);
    dgx::clear_cancel();

    const std::unique_ptr<dgx::Session> session = counted(joined(treebank_list(), {"-n", "2"}));
    // The reference for the last check, taken while no cancel is pending.
    const std::string table = table_of(*session, {});
    // Requested before the rating starts, so this part does not depend on timing.
    dgx::request_cancel();
    EXPECT_THROW(table_of(*session, {}), dgx::Cancelled);
    dgx::clear_cancel();
    // The session whose rating was cut off still gives its full table once the request is cleared.
    EXPECT_EQ(table_of(*session, {}), table);
}

}  // namespace
