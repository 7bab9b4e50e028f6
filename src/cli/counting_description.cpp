#include "cli/counting_description.h"

#include <algorithm>
#include <cstddef>
#include <string_view>
#include <utility>
#include <vector>

#include "util/case_fold.h"

namespace dgx {

namespace {

// Backslash, line feed and comma escaped: a value stays on its line and list items stay apart.
std::string _escape(std::string_view value) {
    std::string out;
    for (const char c : value) {
        if (c == '\\')
            out += "\\\\";
        else if (c == '\n')
            out += "\\n";
        else if (c == ',')
            out += "\\,";
        else
            out += c;
    }
    return out;
}

void _line(std::string& out, std::string_view name, std::string_view value) {
    out.append(name).append("=").append(value).append("\n");
}

// The items of a list, escaped, in the order given.
std::string _list(const std::vector<std::string>& items) {
    std::string value;
    for (std::size_t i = 0; i < items.size(); ++i) value.append(i != 0 ? "," : "").append(_escape(items[i]));
    return std::to_string(items.size()) + ":" + value;
}

std::vector<std::string_view> _lines(std::string_view text) {
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        lines.push_back(text.substr(0, end));
        if (end == std::string_view::npos) break;
        text.remove_prefix(end + 1);
    }
    return lines;
}

// What a differing line is called in a message.
constexpr std::pair<std::string_view, std::string_view> _names[] = {
    {"n", "the N-gram size (-n)"},
    {"members", "the member layout (--wide, or --tag=xpos without -m)"},
    {"input-format", "the input format (--input-format)"},
    {"tag", "the tag column (--tag)"},
    {"tag-given", "whether --tag was given"},
    {"relations", "the relation set (--relations)"},
    {"skip-rel", "the relations left out (--skip-rel)"},
    {"skip-tag", "the tags left out (--skip-tag)"},
    {"form", "word forms or lemmas (--form)"},
    {"lower", "case folding (--lower) or its Unicode version"},
    {"mask", "the tag mask (-m)"},
    {"rules", "the N-gram filter rules (-f)"},
    {"rule", "the N-gram filter rules (-f)"},
    {"contexts", "context tracing (-c)"},
    {"context-window", "the context window (-cs, -cw)"},
    {"context-rules", "the context filter rules (-cf)"},
    {"context-rule", "the context filter rules (-cf)"},
    {"order", "the member order (--order)"},
    {"examples", "the examples kept while counting (--examples, --examples-per-row)"},
    {"examples-rel", "the rows whose examples are kept (--rel while counting)"},
    {"examples-head-tag", "the rows whose examples are kept (--head-tag while counting)"},
    {"examples-dep-tag", "the rows whose examples are kept (--dep-tag while counting)"},
    {"examples-lemma", "the rows whose examples are kept (--lemma while counting)"},
    {"examples-sketch", "the rows whose examples are kept (--sketch, --sketch-tag while counting)"},
};

std::string _named(std::string_view line) {
    const std::string_view name = line.substr(0, line.find('='));
    for (const auto& [key, what] : _names)
        if (name == key) return std::string(what);
    return std::string(name);
}

}  // namespace

std::string describe_counting(const CountingConfig& counting) {
    const ReadOptions& read = counting.read;
    std::string out;
    _line(out, "n", std::to_string(counting.n));
    // only the wide layout has the line: the narrow one's text stays as it was
    if (counting.wide_members) _line(out, "members", "wide");
    _line(out, "input-format",
          read.input_format == InputFormat::dep      ? "dep"
          : read.input_format == InputFormat::conllu ? "conllu"
                                                     : "by-name");
    _line(out, "tag",
          read.tag_column == TagColumn::upos   ? "upos"
          : read.tag_column == TagColumn::none ? "none"
                                               : "xpos");
    _line(out, "tag-given", read.tag_given ? "yes" : "no");
    _line(out, "relations", read.relation_set == RelationSet::base ? "base" : "subtypes");
    _line(out, "skip-rel", _list(read.skip_relations));
    _line(out, "skip-tag", _list(read.skip_tags));
    _line(out, "form", read.form ? "yes" : "no");
    // folding follows the library's Unicode tables, which change between versions
    _line(out, "lower", read.lower ? "yes," + _escape(case_folding_unicode_version()) : std::string("no"));
    // built piece by piece: g++ 12 sees a false overlap in a chain of string additions
    std::string mask("none");
    if (read.morphologic_tag_mask) mask.assign("given,").append(_escape(*read.morphologic_tag_mask));
    _line(out, "mask", mask);
    // one line per rule, so that a difference names its rule
    _line(out, "rules", std::to_string(counting.morphologic_rules.size()));
    for (const auto& rule : counting.morphologic_rules) {
        std::string value;
        for (std::size_t i = 0; i < rule.size(); ++i) value.append(i != 0 ? "," : "").append(_escape(rule[i]));
        _line(out, "rule", value);
    }
    _line(out, "contexts", counting.context_tracing ? "yes" : "no");
    std::string window(counting.context_window.mode == ContextWindow::words ? "words," : "sentences,");
    window.append(std::to_string(counting.context_window.radius));
    _line(out, "context-window", window);
    _line(out, "context-rules", std::to_string(counting.context_rules.size()));
    for (const auto& rule : counting.context_rules) _line(out, "context-rule", _escape(rule));
    // only the tree order has a line, so that the sentence order's text is the one it always was
    if (counting.order == MemberOrder::tree) _line(out, "order", "tree");
    // only a run that keeps examples says so: other count files stay as they were
    if (counting.examples_per_row != 0) {
        const SelectionOptions& selection = counting.example_selection;
        _line(out, "examples", std::to_string(counting.examples_per_row));
        _line(out, "examples-rel", _list(selection.relations));
        _line(out, "examples-head-tag", _list(selection.head_tags));
        _line(out, "examples-dep-tag", _list(selection.dep_tags));
        _line(out, "examples-lemma", _list(selection.lemmas));
        // a sketch's line only where there is one
        if (selection.sketch_lemma) {
            // built piece by piece: g++ 12 sees a false overlap in a chain of string additions
            std::string sketch = _escape(*selection.sketch_lemma);
            if (selection.sketch_tag) sketch.append("/").append(_escape(*selection.sketch_tag));
            _line(out, "examples-sketch", sketch);
        }
    }
    return out;
}

namespace {

std::string_view _key(std::string_view line) { return line.substr(0, line.find('=')); }

bool _has_key(const std::vector<std::string_view>& lines, std::string_view key) {
    return std::any_of(lines.begin(), lines.end(), [&](std::string_view line) { return _key(line) == key; });
}

}  // namespace

std::string counting_difference(const std::string& saved, const std::string& ours) {
    if (saved == ours) return {};
    const std::vector<std::string_view> a = _lines(saved), b = _lines(ours);
    for (std::size_t i = 0; i < a.size() && i < b.size(); ++i) {
        if (a[i] == b[i]) continue;
        // lines only one side has (the order's, the examples') shift the others: the one missing
        // from the other side is the difference
        if (_key(a[i]) != _key(b[i]) && !_has_key(b, _key(a[i]))) return _named(a[i]);
        return _named(b[i]);
    }
    // a line that only one of them has (the order's)
    if (a.size() > b.size()) return _named(a[b.size()]);
    if (b.size() > a.size()) return _named(b[a.size()]);
    return "the settings";
}

}  // namespace dgx
