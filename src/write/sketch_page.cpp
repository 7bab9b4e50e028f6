/*
 * Turns a word sketch or a list of N-gram rows into the plain data of a web page. sketch_page
 * converts a finished sketch in one call, while TablePage gathers rows one at a time and builds
 * the page when page() is called. Both spell lemmas and tags from the string stores, write numbers
 * as text and share the corpus line and command. Example sentences come from the tracker; without
 * one the rows simply have none.
 */
#include "write/sketch_page.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <string_view>
#include <utility>

#include "read/dependencies.h"
#include "util/number_format.h"
#include "write/relation_titles.h"

namespace dgx {

namespace {

std::string _count(std::uint64_t value) {
    std::string text;
    append_unsigned(text, value);
    return text;
}

// "1 pair", "2 pairs": the noun's plural is its singular with an s.
std::string _count(std::uint64_t value, std::string_view noun) {
    std::string text = _count(value);
    text.append(" ").append(noun);
    // Zero takes the plural too: "0 pairs".
    if (value != 1) text.push_back('s');
    return text;
}

// logDice to two decimals, as word sketches show it.
std::string _score(double value) {
    // NaN is the one value unequal to itself. It is caught here because printf may write it with a
    // sign.
    if (value != value) return "nan";
    char text[64];
    std::snprintf(text, sizeof text, "%.2f", value);
    return text;
}

// Facts show in the order they are added, so callers add their own lines first to have them above
// the corpus line. what is a singular noun, as _count expects.
void _corpus_facts(Page& page, const PageFacts& facts, std::uint64_t counted, std::string_view what) {
    page.facts.emplace_back("corpus", _count(facts.words, "word") + " in " + _count(facts.sentences, "sentence") +
                                          ", " + _count(counted, what));
    page.command = facts.command;
}

}  // namespace

// Copies the words into strings of the page's own, so the result does not depend on the text the
// forms are views of.
PageExample page_example(const Example& example) {
    PageExample shown;
    shown.sent_id = std::string(example.sent_id);
    shown.datafile = std::string(example.datafile);
    shown.sentence = example.sentence;
    for (const std::string_view form : example.forms) shown.words.emplace_back(form);
    shown.marked.assign(example.positions.begin(), example.positions.end());
    return shown;
}

// Puts the candidates of all the row's pairs in one list, sorts it by rank and takes from the
// front, passing over repeats. With per_row at 2, one pair offering sentences A and C and another
// A and B, the sorted list is A, A, B, C and the result A and B.
std::vector<Example> sketch_row_examples(const ExampleTracker& tracker, const SketchRow& row) {
    // examples_of lists a record's examples in the order of best(): pair them up
    std::vector<std::pair<ExampleTracker::Candidate, Example>> all;
    for (const NGram* pair : row.pairs) {
        const std::vector<ExampleTracker::Candidate> best = tracker.best(*pair);
        std::vector<Example> examples = examples_of(tracker, *pair);
        // Both sizes bound the loop, so an entry is made only where a candidate has its example.
        for (std::size_t k = 0; k < best.size() && k < examples.size(); ++k)
            all.emplace_back(best[k], std::move(examples[k]));
    }
    // Stable, so when two pairs offer the same sentence, the one from the earlier pair is kept.
    std::stable_sort(all.begin(), all.end(), [](const auto& a, const auto& b) {
        return ExampleTracker::ranks_before(a.first, b.first);
    });
    std::vector<Example> chosen;
    // Points at the candidate taken last, inside all, which does not change size in the loop. Only
    // the example is moved out of an entry, so the candidate can still be compared.
    const ExampleTracker::Candidate* last = nullptr;
    for (auto& [candidate, example] : all) {
        // Tested before anything is taken, so a per_row of 0 gives an empty list.
        if (chosen.size() == tracker.per_row()) break;
        // a sentence ranks equal only to itself
        if (last != nullptr && !ExampleTracker::ranks_before(*last, candidate)) continue;
        last = &candidate;
        chosen.push_back(std::move(example));
    }
    return chosen;
}

Page sketch_page(const WordSketch& sketch, const StringStores& strings, const std::string& lemma,
                 const std::optional<std::string>& tag, const ExampleTracker* tracker, const PageFacts& facts) {
    Page page;
    page.heading = "Word sketch of ";
    page.lemma = lemma;
    std::string tags;
    if (tag) {
        tags = *tag;
    } else {
        // Without a given tag the line lists those the lemma was found with, as in "any (NOUN,
        // VERB)". Empty tags are skipped, and if no others remain the line is just "any".
        for (const std::string& t : sketch.lemma_tags) {
            if (t.empty()) continue;
            if (!tags.empty()) tags += ", ";
            tags += t;
        }
        tags = tags.empty() ? "any" : "any (" + tags + ")";
    }
    page.facts.emplace_back("tag", tags);
    page.facts.emplace_back("frequency", _count(sketch.lemma_freq, "pair"));
    _corpus_facts(page, facts, sketch.pairs, "pair");
    for (const SketchGroup& group : sketch.groups) {
        PageTable table;
        const std::string relation = dependency2cstring(group.relation);
        // A dependent direction means that the collocate depends on the lemma, so the lemma is the
        // head.
        const RelationTitle title = relation_title(relation, group.direction == SketchDirection::dependent);
        table.before = title.before;
        table.lemma = lemma;
        table.after = title.after;
        table.label = relation + ", " + _count(group.relation_freq, "pair");
        // numeric_from keeps its default of 1, which leaves the collocate as the only text column.
        table.columns = {"collocate", "freq", "logDice"};
        for (const SketchRow& row : group.rows) {
            PageRow shown;
            std::string collocate(strings.lemmas.view(row.collocate));
            const std::string_view collocate_tag = strings.tags.view(row.collocate_tag);
            if (!collocate_tag.empty()) collocate.append(" (").append(collocate_tag).append(")");
            shown.cells = {std::move(collocate), _count(row.freq), _score(row.logdice)};
            if (tracker != nullptr)
                for (const Example& example : sketch_row_examples(*tracker, row))
                    shown.examples.push_back(page_example(example));
            table.rows.push_back(std::move(shown));
        }
        page.tables.push_back(std::move(table));
    }
    return page;
}

// Writes all members into one cell, such as "take/VERB  obj←1 coffee/NOUN". Two spaces part the
// members, because a single one already stands between a relation and its lemma.
void TablePage::row(const NGram& ngram) {
    PageRow shown;
    std::string members;
    const NGramLayout& layout = _store.layout();
    for (std::size_t k = 0; k < ngram.members_count(); ++k) {
        const NGram::Member& member = ngram.member(k, layout);
        if (k != 0) members += "  ";
        // Member positions count from 1, so 0 points at no member; relation and arrow are then
        // left out.
        if (member.parent_position != 0) {
            members += dependency2cstring(member.dependency_code);
            members += "\xE2\x86\x90";  // a left arrow: depends on
            append_unsigned(members, member.parent_position);
            members += ' ';
        }
        members += _strings.lemmas.view(ngram.lemma(k, layout));
        const std::string_view tag = _strings.tags.view(ngram.tag(k, layout));
        if (!tag.empty()) members.append("/").append(tag);
    }
    // The rank is the number of rows gathered so far plus one, so rows must arrive in table order.
    shown.cells = {_count(_table.rows.size() + 1), std::move(members), _count(_store.frequency(ngram))};
    if (_tracker != nullptr)
        for (const Example& example : examples_of(*_tracker, ngram)) shown.examples.push_back(page_example(example));
    _table.rows.push_back(std::move(shown));
}

Page TablePage::page(const PageFacts& facts) const {
    Page page;
    // the page's title tells one run's page from another's by what it lists
    page.heading = "Dependency " + _count(_store.layout().n) + "-grams";
    page.facts.emplace_back("rows", _count(_table.rows.size()));
    _corpus_facts(page, facts, _store.frequency(*_store.header()), "N-gram");
    // Works on a copy, so the gathered rows stay as they are and page() can be called again.
    PageTable table = _table;
    table.before = "ranked rows";
    table.columns = {"#", "N-gram", "freq"};
    // Column 0 is the rank and column 1 the N-gram's text, so the numbers start at 2 and not at
    // the default 1.
    table.numeric_from = 2;
    table.rank_first = true;
    page.tables.push_back(std::move(table));
    return page;
}

}  // namespace dgx
