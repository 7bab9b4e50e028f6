// The start-up checks: warnings for options without effect, and rule files that cannot be read,
// in runs of the built program; the rules they read into a configuration, in this process.
#include "run/startup.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "cli/params.h"
#include "run/run_state.h"
#include "support/capture_stderr.h"
#include "support/test_util.h"
#include "util/failure.h"

namespace {

using dgx_test::RunResult;
using dgx_test::TempDir;

const std::string termination = "\nProgram terminated due to fatal error(s). See stderr output for more info.\n";

const std::string datafile =
    "1\tPes\tpes\tNNMS1-----A----\t2\tSb\n"
    "2\tštěká\tštěkat\tVB-S---3P-AA---\t0\tPred\n"
    "\n";

std::string joined(const std::vector<std::string>& args) {
    std::string text;
    for (const std::string& a : args) text += a + " ";
    return text;
}

// A run over one small datafile with the given options after the mandatory ones.
RunResult run(const TempDir& dir, const std::string& n, const std::vector<std::string>& options) {
    std::vector<std::string> args = {"-i", "list.txt", "-n", n, "-o", "out.txt"};
    args.insert(args.end(), options.begin(), options.end());
    return dgx_test::run_depgram(args, dir.path());
}

const std::string no_mask_filter =
    "WARNING: Extraction of morphologic information is not set on (parameter -m not specified). "
    "Morphologic filter will not be applied...\n";
const std::string no_filter_stats =
    "WARNING: Morphologic filter is not turn on (parameter -f not specified). "
    "Morphologic filter stats cannot be retrieved...\n";
const std::string no_context_file =
    "WARNING: Context output file is not specified (parameter -c). "
    "Morphologic filter for N-gram context will not be applied...\n";
const std::string no_mask_context =
    "WARNING: Extraction of morphologic information is not set on (parameter -m is not specified). "
    "Morphologic filter for N-gram context will not be applied...\n";
const std::string mi = "WARNING: Mutual information evaluation only available for N equal 2. Threshold ignored...\n";
const std::string pc = "WARNING: Pearson's coefficient evaluation only available for N equal 2. Threshold ignored...\n";
const std::string tt = "WARNING: t test evaluation only available for N equal 2. Threshold ignored...\n";
const std::string zs = "WARNING: z score evaluation only available for N equal 2. Threshold ignored...\n";

TEST(StartUp, WarningsForOptionsWithoutEffect) {
    TempDir dir;
    dir.write("list.txt", "a.dep\n");
    dir.write("a.dep", datafile);
    dir.write("rules.txt", "- -\n");
    struct Case {
        std::string n;
        std::vector<std::string> options;
        std::string err;
    };
    const Case cases[] = {
        // -fs has no warning of its own while -f is given; the rule file is not even opened
        {"2", {"-f", "missing.txt", "-fs", "fstats.txt"}, no_mask_filter},
        {"2", {"-fs", "fstats.txt"}, no_filter_stats},
        {"2", {"-m", "**", "-f", "rules.txt", "-fs", "fstats.txt"}, ""},
        {"2", {"-cf", "missing.txt"}, no_context_file},
        {"2", {"-cf", "missing.txt", "-c", "contexts.txt"}, no_mask_context},
        {"2", {"-m", "**", "-cf", "rules.txt", "-c", "contexts.txt"}, ""},
        // always in this order, whatever the order on the command line
        {"3", {"-tz", "0.5", "-tt", "2", "-tp", "1", "-tm", "1.5", "-tc", "3", "-tl", "4"}, mi + pc + tt + zs},
        {"2", {"-tz", "0.5", "-tt", "2", "-tp", "1", "-tm", "1.5"}, ""},
        {"3", {"-tm", "0", "-tp", "-1", "-tt", "2"}, tt},
        {"4", {"-tm", "1e-9"}, mi},
        // one warning per step, in step order
        {"3",
         {"-tp", "1", "-cf", "missing.txt", "-fs", "fstats.txt", "-f", "missing.txt"},
         no_mask_filter + no_context_file + pc},
    };
    for (const Case& c : cases) {
        const RunResult r = run(dir, c.n, c.options);
        EXPECT_EQ(r.status, 0) << joined(c.options) << r.err;
        EXPECT_EQ(r.err, c.err) << joined(c.options);
        EXPECT_NE(r.out.find("Bye!\n"), std::string::npos) << joined(c.options);
    }
}

TEST(StartUp, MissingRuleFileEndsTheRunBeforeTheDatafileList) {
    TempDir dir;
    // the list does not exist either: reading it would add its own fatal message
    struct Case {
        std::vector<std::string> options;
        std::string err;
    };
    const Case cases[] = {
        {{"-m", "**", "-f", "no-rules.txt"}, "FATAL ERROR: Cannot read rules from file: no-rules.txt!\n"},
        {{"-m", "**", "-c", "contexts.txt", "-cf", "no-rules.txt"},
         "FATAL ERROR: Cannot read rules from file: no-rules.txt!\n"},
    };
    for (const Case& c : cases) {
        const RunResult r = run(dir, "2", c.options);
        EXPECT_EQ(r.status, 1) << joined(c.options);
        EXPECT_EQ(r.err, c.err) << joined(c.options);
        EXPECT_EQ(dgx_test::without_timer_line(r.out), "Performing start-up checks.\n" + termination)
            << joined(c.options);
        // output files are opened only after the datafile list
        EXPECT_FALSE(dir.exists("out.txt")) << joined(c.options);
        EXPECT_FALSE(dir.exists("contexts.txt")) << joined(c.options);
    }
}

// Selection and skip options that cannot work end the run before the datafile list is read; the
// same options that can work let it finish.
TEST(StartUp, SelectionAndSkipMistakes) {
    TempDir dir;
    dir.write("list.txt", "a.dep\n");
    dir.write("a.dep", datafile);
    struct Case {
        std::vector<std::string> options;
        std::string err;  // empty: the run succeeds
    };
    const std::string no_tags = " needs tags, but this run reads none (give -m or --tag)!\n";
    const std::string base = "', which --relations=base counts as its base relation!\n";
    const Case cases[] = {
        {{"--rel=Sb,Subj"}, "FATAL ERROR: Unknown relation label 'Subj' in option --rel!\n"},
        {{"--skip-rel", "punctuation"}, "FATAL ERROR: Unknown relation label 'punctuation' in option --skip-rel!\n"},
        // known labels that no word has pass, with a warning after counting
        {{"--rel=Sb,AuxP_Co"}, "WARNING: --rel: no word has the relation \"AuxP_Co\" (relations seen include Sb).\n"},
        {{"--rel=obl:tmod", "--relations=base"},
         "FATAL ERROR: Option --rel names the relation subtype 'obl:tmod" + base},
        {{"--relations=base", "--skip-rel=punct,nmod:poss"},
         "FATAL ERROR: Option --skip-rel names the relation subtype 'nmod:poss" + base},
        {{"--rel=obl:tmod", "--skip-rel=nmod:poss"},
         "WARNING: --rel: no word has the relation \"obl:tmod\" (relations seen include Sb).\n"},
        {{"--rel=obl", "--relations=base"},
         "WARNING: --rel: no word has the relation \"obl\" (relations seen include Sb).\n"},
        {{"--head-tag=V"}, "FATAL ERROR: Option --head-tag" + no_tags},
        {{"--dep-tag=N"}, "FATAL ERROR: Option --dep-tag" + no_tags},
        {{"--dep-tag=N", "-m", "*"}, ""},
        {{"--head-tag=V", "--tag=upos", "-m", "*"}, ""},
        // the tag as read decides a skip, so no tags need to be kept
        {{"--skip-tag=N"}, ""},
        {{"--lemma=pes"}, ""},
        // a list given twice adds up: an unknown label of the first still counts
        {{"--rel=Subj", "--rel=Sb"}, "FATAL ERROR: Unknown relation label 'Subj' in option --rel!\n"},
        {{"--rel=Subj", "--rel=", "--rel=Sb"}, ""},
        {{"--rel=Sb", "--rel=Subj"}, "FATAL ERROR: Unknown relation label 'Subj' in option --rel!\n"},
    };
    for (const Case& c : cases) {
        std::filesystem::remove(dir / "out.txt");
        const RunResult r = run(dir, "2", c.options);
        EXPECT_EQ(r.err, c.err) << joined(c.options);
        const bool fatal = c.err.find("FATAL ERROR: ") != std::string::npos;
        EXPECT_EQ(r.status, fatal ? 1 : 0) << joined(c.options);
        if (!fatal) continue;
        EXPECT_EQ(dgx_test::without_timer_line(r.out), "Performing start-up checks.\n" + termination)
            << joined(c.options);
        EXPECT_FALSE(dir.exists("out.txt")) << joined(c.options);
    }
}

// The rules in force go into the counting part of the configuration, and from there into a run
// state's filters; what start-up writes to standard error is what the program writes.
TEST(StartUp, RulesInForceGoIntoTheConfiguration) {
    TempDir dir;
    const std::string data = dir.write("a.dep", datafile).string();
    const std::string rules = dir.write("rules.txt", "V P\nN V P\n").string();
    const std::string context = dir.write("context.txt", "N-\n-V\n").string();
    const std::string contexts = (dir / "contexts.txt").string();
    const std::string missing = (dir / "missing.txt").string();
    using Rules = std::vector<std::vector<std::string>>;
    using ContextRules = std::vector<std::string>;
    struct Case {
        std::vector<std::string> options;
        bool passes;
        Rules rules;
        ContextRules context_rules;
    };
    const Case cases[] = {
        // a rule of another length than n is skipped
        {{"-n", "2", "-m", "*", "-f", rules}, true, {{"V", "P"}}, {}},
        {{"-n", "3", "-m", "*", "-f", rules}, true, {{"N", "V", "P"}}, {}},
        // without a mask there are no tags to match: no rules in force
        {{"-n", "2", "-f", rules}, true, {}, {}},
        {{"-n", "2", "-m", "*", "-cf", context, "-c", contexts}, true, {}, {"N-", "-V"}},
        {{"-n", "2", "-m", "*", "-cf", context}, true, {}, {}},
        {{"-n", "2", "-cf", context, "-c", contexts}, true, {}, {}},
        {{"-n", "2", "-m", "*", "-f", rules, "-cf", context, "-c", contexts}, true, {{"V", "P"}}, {"N-", "-V"}},
        {{"-n", "2", "-m", "*", "-f", missing}, false, {}, {}},
        {{"-n", "2", "-m", "*", "-cf", missing, "-c", contexts}, false, {}, {}},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = {data, "-o", (dir / "out.txt").string()};
        args.insert(args.end(), c.options.begin(), c.options.end());
        const RunResult program = dgx_test::run_depgram(args, dir.path());

        args.insert(args.begin(), "depgram");
        std::vector<char*> argv;
        for (std::string& arg : args) argv.push_back(arg.data());
        dgx::ParamsResult params = dgx::parse_params(static_cast<int>(argv.size()), argv.data());
        ASSERT_TRUE(params.ok()) << params.error;
        dgx::Settings& settings = params.settings;
        dgx_test::CaptureStderr err;
        // the failure's messages are reported by the program's boundary, after the warnings
        std::string fatal;
        try {
            dgx::startup_init(settings);
        } catch (const dgx::Failure& failure) {
            for (const std::string& message : failure.messages()) fatal += "FATAL ERROR: " + message + "\n";
        }
        EXPECT_EQ(fatal.empty(), c.passes) << joined(c.options);
        EXPECT_EQ(settings.counting.morphologic_rules, c.rules) << joined(c.options);
        EXPECT_EQ(settings.counting.context_rules, c.context_rules) << joined(c.options);
        const std::string warnings = err.take() + fatal;
        // all the program writes there: its datafile adds nothing
        EXPECT_EQ(warnings, program.err) << joined(c.options);
        EXPECT_EQ(program.status, c.passes ? 0 : 1) << joined(c.options);
        if (!c.passes) continue;
        const dgx::RunState run(settings);
        EXPECT_EQ(run.morphologic_filter.is_on(), !c.rules.empty()) << joined(c.options);
        EXPECT_EQ(run.morphologic_filter.rules, c.rules) << joined(c.options);
        EXPECT_EQ(run.context_filter.rules, c.context_rules) << joined(c.options);
    }
}

}  // namespace
