#include "cli/counting_description.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

using namespace dgx;

namespace {

CountingConfig base() {
    CountingConfig c;
    c.n = 3;
    c.read.morphologic_tag_mask = "**";
    c.morphologic_rules = {{"N", "V", "-"}};
    c.context_tracing = true;
    c.context_window = {ContextWindow::words, 4};
    c.context_rules = {"N"};
    return c;
}

// Every counting setting shows in the description, and a difference names the setting.
TEST(CountingDescription, ADifferenceNamesItsSetting) {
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
    EXPECT_EQ(counting_difference(describe_counting(base()), ours), "");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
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
    CountingConfig other_k = tree;
    other_k.examples_per_row = 4;
    EXPECT_EQ(counting_difference(describe_counting(other_k), tree_text),
              "the examples kept while counting (--examples, --examples-per-row)");
    // both the order and the examples differ: either is a true answer, the first line the reader meets
    CountingConfig tree_plain = base();
    tree_plain.order = MemberOrder::tree;
    EXPECT_EQ(counting_difference(describe_counting(tree_plain), sentence_text), "the member order (--order)");
}

}  // namespace
