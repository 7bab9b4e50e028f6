/*
 * Checks the text form of a run's counting settings from three sides: writing it, comparing two
 * such texts, and reading one back. The tests start from one configuration with several settings
 * filled in, change it, and pass it through describe_counting. The resulting texts go either to
 * counting_difference, which must name the setting that differs or return an empty string, or to
 * parse_counting, which must rebuild an equal configuration. Malformed texts are made by editing a
 * good description, so the spelling of the settings in that text matters to the tests as well.
 */
#include "cli/counting_description.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <utility>

using namespace dgx;

namespace {

// The starting point of the tests, returned by value so that a case can change its copy freely.
// Its values are tied to the refusal test, which searches the description for pieces such as
// "n=3", "rules=1" and "context-window=words,4"; changing n, the number of rules or the window
// here means changing those pieces too.
CountingConfig base() {
    CountingConfig c;
    c.n = 3;
    c.read.morphologic_tag_mask = "**";
    // One rule with three patterns, one for each member of an N-gram of n=3.
    c.morphologic_rules = {{"N", "V", "-"}};
    c.context_tracing = true;
    c.context_window = {ContextWindow::words, 4};
    c.context_rules = {"N"};
    return c;
}

// Every counting setting shows in the description, and a difference names the setting.
TEST(CountingDescription, ADifferenceNamesItsSetting) {
    // One changed setting and the words its message must hold. The names are matched as a part of
    // the message, so a bare option such as "--tag" is enough.
    struct Case {
        const char* what;
        std::function<void(CountingConfig&)> change;
        const char* names;
    };
    const Case cases[] = {
        {"n", [](CountingConfig& c) { c.n = 4; }, "the N-gram size (-n)"},
        {"input format", [](CountingConfig& c) { c.read.input_format = InputFormat::conllu; }, "--input-format"},
        {"tag column", [](CountingConfig& c) { c.read.tag_column = TagColumn::upos; }, "--tag"},
        {"relations", [](CountingConfig& c) { c.read.relation_set = RelationSet::base; }, "--relations"},
        {"no tags", [](CountingConfig& c) { c.read.tag_column = TagColumn::none; }, "--tag"},
        {"tag given", [](CountingConfig& c) { c.read.tag_given = true; }, "whether --tag was given"},
        {"relations skipped", [](CountingConfig& c) { c.read.skip_relations = {"punct"}; }, "--skip-rel"},
        {"a comma moved between skipped relations", [](CountingConfig& c) { c.read.skip_relations = {"a,b"}; },
         "--skip-rel"},
        {"tags skipped", [](CountingConfig& c) { c.read.skip_tags = {"Z"}; }, "--skip-tag"},
        {"forms", [](CountingConfig& c) { c.read.form = true; }, "--form"},
        {"case folded", [](CountingConfig& c) { c.read.lower = true; }, "--lower"},
        {"mask", [](CountingConfig& c) { c.read.morphologic_tag_mask = "*-"; }, "(-m)"},
        {"no mask", [](CountingConfig& c) { c.read.morphologic_tag_mask.reset(); }, "(-m)"},
        {"empty mask", [](CountingConfig& c) { c.read.morphologic_tag_mask = ""; }, "(-m)"},
        {"a rule",
         [](CountingConfig& c) {
             c.morphologic_rules[0] = {"N", "A", "-"};
         },
         "the N-gram filter rules (-f)"},
        {"one more rule",
         [](CountingConfig& c) {
             // The first rule stays as it was, so only the number of rules tells the two texts
             // apart.
             c.morphologic_rules.push_back({"-", "-", "-"});
         },
         "(-f)"},
        {"a comma moved between patterns",
         [](CountingConfig& c) {
             c.morphologic_rules = {{"N,V", "", "-"}};
         },
         "(-f)"},
        {"contexts", [](CountingConfig& c) { c.context_tracing = false; }, "context tracing (-c)"},
        {"window mode", [](CountingConfig& c) { c.context_window.mode = ContextWindow::sentences; }, "(-cs, -cw)"},
        {"window radius", [](CountingConfig& c) { c.context_window.radius = 5; }, "(-cs, -cw)"},
        {"context rule", [](CountingConfig& c) { c.context_rules = {"N\nV"}; }, "(-cf)"},
        {"member order", [](CountingConfig& c) { c.order = MemberOrder::tree; }, "the member order (--order)"},
    };
    const std::string ours = describe_counting(base());
    // Two separate calls on equal settings must give the same text, and equal texts give an empty
    // difference; without this, the cases below could pass on a difference that is always
    // reported.
    EXPECT_EQ(counting_difference(describe_counting(base()), ours), "");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh copy for each case keeps one change from leaking into the next, where it could
        // be the difference found instead.
        CountingConfig changed = base();
        c.change(changed);
        const std::string difference = counting_difference(describe_counting(changed), ours);
        EXPECT_NE(difference.find(c.names), std::string::npos) << difference;
    }
}

// The sentence order writes the text count files always carried; the tree order adds one line,
// and a difference in it is named whichever side has it.
TEST(CountingDescription, TheTreeOrderIsOneMoreLine) {
    CountingConfig tree = base();
    tree.order = MemberOrder::tree;
    const std::string sentence_text = describe_counting(base());
    const std::string tree_text = describe_counting(tree);
    EXPECT_EQ(sentence_text.find("order="), std::string::npos);
    // The whole text is compared, which pins the added line to the very end when no examples are
    // kept.
    EXPECT_EQ(tree_text, sentence_text + "order=tree\n");
    EXPECT_EQ(counting_difference(tree_text, sentence_text), "the member order (--order)");
    EXPECT_EQ(counting_difference(sentence_text, tree_text), "the member order (--order)");
    EXPECT_EQ(counting_difference(tree_text, tree_text), "");
}

// The order's line comes before the examples' lines, so a file counted in tree order with
// examples, merged into a sentence-order run with the same examples, differs in the order, not in
// the examples; and the other way round.
TEST(CountingDescription, TheOrderIsNamedBesideTheExamplesLines) {
    CountingConfig sentence = base();
    // Examples add lines of their own after the place of the order's line, so from here on a
    // missing order line leaves an examples line opposite "order=tree".
    sentence.examples_per_row = 3;
    sentence.example_selection.relations = {"obj"};
    CountingConfig tree = sentence;
    tree.order = MemberOrder::tree;
    const std::string sentence_text = describe_counting(sentence);
    const std::string tree_text = describe_counting(tree);
    EXPECT_EQ(counting_difference(tree_text, sentence_text), "the member order (--order)");
    EXPECT_EQ(counting_difference(sentence_text, tree_text), "the member order (--order)");
    // examples on one side only are named as such
    EXPECT_EQ(counting_difference(describe_counting(base()), sentence_text),
              "the examples kept while counting (--examples, --examples-per-row)");
    // Both sides are in tree order and only the examples per row differ, 4 against 3, so the equal
    // order lines must be passed over and the examples named.
    CountingConfig other_k = tree;
    other_k.examples_per_row = 4;
    EXPECT_EQ(counting_difference(describe_counting(other_k), tree_text),
              "the examples kept while counting (--examples, --examples-per-row)");
    // both the order and the examples differ: either is a true answer, the first line the reader meets
    CountingConfig tree_plain = base();
    // This side has the order line and no examples, the other has examples and no order line. The
    // order is expected because its line comes first.
    tree_plain.order = MemberOrder::tree;
    EXPECT_EQ(counting_difference(describe_counting(tree_plain), sentence_text), "the member order (--order)");
}

// A description reads back as the counting part it was written from, every setting and every
// character that needs an escape (comma, backslash, line feed) included.
TEST(CountingDescription, ReadsBackAsTheCountingPart) {
    struct Case {
        const char* what;
        std::function<void(CountingConfig&)> change;
    };
    // Each change is applied to a fresh base(), so whatever a case leaves alone is read back with
    // the values set there.
    const Case cases[] = {
        {"as it is", [](CountingConfig&) {}},
        {"pairs, no mask, no rules, no contexts",
         [](CountingConfig& c) {
             // Starts over from the defaults, dropping the mask, rule and contexts of base(), so
             // that unset values must also survive the reading.
             c = CountingConfig{};
             c.n = 2;
         }},
        {"wide members", [](CountingConfig& c) { c.wide_members = true; }},
        {"every read option",
         [](CountingConfig& c) {
             c.read.input_format = InputFormat::conllu;
             c.read.tag_column = TagColumn::upos;
             c.read.tag_given = true;
             c.read.relation_set = RelationSet::base;
             c.read.skip_relations = {"punct", "a,b", "back\\slash"};
             // The colon also ends the count in front of a list, as in "skip-rel=0:", and the last
             // item is empty: the list must come back with two items, not one.
             c.read.skip_tags = {"Z:", ""};
             c.read.form = true;
         }},
        {"folded case", [](CountingConfig& c) { c.read.lower = true; }},
        {"no tags", [](CountingConfig& c) { c.read.tag_column = TagColumn::none; }},
        {"six-column input", [](CountingConfig& c) { c.read.input_format = InputFormat::dep; }},
        {"escaped mask", [](CountingConfig& c) { c.read.morphologic_tag_mask = "*,\\\n-"; }},
        {"empty mask", [](CountingConfig& c) { c.read.morphologic_tag_mask = ""; }},
        {"rules with commas and empty patterns",
         [](CountingConfig& c) {
             // The empty middle pattern must keep its place, and the line feed inside "x\ny" must
             // not end the setting's line. In this source "\\" is a single backslash.
             c.morphologic_rules = {{"N,V", "", "-"}, {"\\", "x\ny", "*"}};
         }},
        {"sentence window and context rules",
         [](CountingConfig& c) {
             c.context_window = {ContextWindow::sentences, 2};
             c.context_rules = {"N,A", "V"};
         }},
        {"tree order", [](CountingConfig& c) { c.order = MemberOrder::tree; }},
        {"examples of a selection",
         [](CountingConfig& c) {
             c.examples_per_row = 7;
             c.example_selection.relations = {"obj", "nsubj"};
             c.example_selection.head_tags = {"V-"};
             c.example_selection.dep_tags = {"N,"};
             c.example_selection.lemmas = {"take"};
         }},
        {"examples of a sketch",
         [](CountingConfig& c) {
             // The three-pattern rule of base() stays in place, so a rule longer than n must still
             // read back as it was written.
             c.n = 2;
             c.order = MemberOrder::tree;
             c.examples_per_row = 1;
             c.example_selection.sketch_lemma = "make";
             c.example_selection.sketch_tag = "VERB";
         }},
        {"examples of a sketch of any tag",
         [](CountingConfig& c) {
             // No tag is given here, unlike in the case above, so the reader must leave it as
             // unset as it was.
             c.examples_per_row = 100;
             c.example_selection.sketch_lemma = "make,do";
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CountingConfig counting = base();
        c.change(counting);
        const std::optional<CountingConfig> read = parse_counting(describe_counting(counting));
        // Must stop the test on failure, since the lines below dereference the result.
        ASSERT_TRUE(read.has_value());
        EXPECT_TRUE(*read == counting);
        // Count files are compared by their description, so settings that were read back must give
        // the very same text, or equal settings would be reported as different.
        EXPECT_EQ(describe_counting(*read), describe_counting(counting));
    }
}

// What is no description of this program's counting part is refused, not read as defaults.
TEST(CountingDescription, RefusesWhatIsNoDescription) {
    const std::string good = describe_counting(base());
    // Replaces the first occurrence in a copy of the good text. If the piece is not there, find
    // returns npos and replace throws std::out_of_range, so a changed spelling fails the test
    // instead of leaving a good text among the bad ones.
    auto replaced = [&](const std::string& from, const std::string& to) {
        std::string text = good;
        text.replace(text.find(from), from.size(), to);
        return text;
    };
    // Each text has one defect in an otherwise good description, apart from the empty one. Counts
    // are held against what follows them: "skip-rel=2:punct" announces two items and gives one,
    // and "rules=2" stands before a single rule.
    const std::pair<const char*, std::string> cases[] = {
        {"empty", ""},
        {"an unknown setting", good + "colour=blue\n"},
        {"a line without a value", good + "order\n"},
        {"no n", replaced("n=3\n", "")},
        {"n not a number", replaced("n=3", "n=three")},
        {"an unknown tag column", replaced("tag=xpos", "tag=feats")},
        {"a list shorter than its count", replaced("skip-rel=0:", "skip-rel=2:punct")},
        {"a list without its count", replaced("skip-rel=0:", "skip-rel=punct")},
        {"a rule missing", replaced("rules=1", "rules=2")},
        {"a yes-or-no setting with another value", replaced("form=no", "form=maybe")},
        {"a window without a radius", replaced("context-window=words,4", "context-window=words")},
        {"examples per row out of range", good + "examples=0\n"},
    };
    // A refusal is an empty optional. The check does not stop at a failure, so one run shows every
    // text that was wrongly accepted.
    for (const auto& [what, text] : cases) EXPECT_FALSE(parse_counting(text).has_value()) << what;
}

}  // namespace
