/*
 * Writes the counting part of a configuration as lines of text, names the first difference between
 * two such texts, and reads a text back. describe_counting builds the lines from escaped values;
 * parse_counting undoes the escapes and, unless case folding is on, describes its result again to
 * see that nothing was lost. counting_difference compares whole lines and never interprets a
 * value. A new setting needs a line in the writer and a branch in the parser, which refuses names
 * it does not know, and an entry in _names if messages are to describe it in words.
 */
#include "cli/counting_description.h"

#include <algorithm>
#include <charconv>
#include <cstddef>
#include <string_view>
#include <utility>
#include <vector>

#include "util/case_fold.h"

namespace dgx {

namespace {

// Backslash, line feed and comma escaped: a value stays on its line and list items stay apart.
std::string _escape(std::string_view value) {
    // The backslash is escaped too, or the reader could not tell an escape from a backslash in the
    // data: a,b is written as a\,b and a\b as a\\b.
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

// The value must come escaped already: a raw line feed in it would start a new line. An equals
// sign needs no escape, because readers split at the first one and names have none.
void _line(std::string& out, std::string_view name, std::string_view value) {
    out.append(name).append("=").append(value).append("\n");
}

// The items of a list, escaped, in the order given.
std::string _list(const std::vector<std::string>& items) {
    // The count tells an empty list, written 0:, from a list holding one empty item, written 1:.
    // The items a and b,c give 2:a,b\,c.
    std::string value;
    for (std::size_t i = 0; i < items.size(); ++i) value.append(i != 0 ? "," : "").append(_escape(items[i]));
    return std::to_string(items.size()) + ":" + value;
}

// The views point into the text, which must outlive them. The line feed at the end of the text
// adds no empty line, but two in a row leave an empty one between them.
std::vector<std::string_view> _lines(std::string_view text) {
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        lines.push_back(text.substr(0, end));
        // A last line without a line feed has been taken whole by substr, whose length was npos.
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

// A setting with no entry in the table is named by its bare key, so a message can still be made.
std::string _named(std::string_view line) {
    const std::string_view name = line.substr(0, line.find('='));
    for (const auto& [key, what] : _names)
        if (name == key) return std::string(what);
    return std::string(name);
}

}  // namespace

// The order and spelling of these lines are a format: counting_difference pairs lines by position
// and parse_counting compares whole texts, so a change here makes texts written earlier disagree
// with new ones for the same settings.
std::string describe_counting(const CountingConfig& counting) {
    const ReadOptions& read = counting.read;
    std::string out;
    // n is an unsigned char; to_string promotes it to int, so 2 is written as the digit and not as
    // a character code.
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
    // Lists keep the order given, so the same labels in another order count as a difference.
    _line(out, "skip-rel", _list(read.skip_relations));
    _line(out, "skip-tag", _list(read.skip_tags));
    _line(out, "form", read.form ? "yes" : "no");
    // folding follows the library's Unicode tables, which change between versions
    _line(out, "lower", read.lower ? "yes," + _escape(case_folding_unicode_version()) : std::string("no"));
    // built piece by piece: g++ 12 sees a false overlap in a chain of string additions
    std::string mask("none");
    // The prefix keeps a mask apart from no mask whatever its text is: an empty mask is written as
    // given, with nothing after the comma.
    if (read.morphologic_tag_mask) mask.assign("given,").append(_escape(*read.morphologic_tag_mask));
    _line(out, "mask", mask);
    // one line per rule, so that a difference names its rule
    _line(out, "rules", std::to_string(counting.morphologic_rules.size()));
    for (const auto& rule : counting.morphologic_rules) {
        std::string value;
        // Unlike _list, no count stands in front: the parts a and b give rule=a,b.
        for (std::size_t i = 0; i < rule.size(); ++i) value.append(i != 0 ? "," : "").append(_escape(rule[i]));
        _line(out, "rule", value);
    }
    _line(out, "contexts", counting.context_tracing ? "yes" : "no");
    // The window is written even when tracing is off; the default one gives sentences,0.
    std::string window(counting.context_window.mode == ContextWindow::words ? "words," : "sentences,");
    window.append(std::to_string(counting.context_window.radius));
    _line(out, "context-window", window);
    _line(out, "context-rules", std::to_string(counting.context_rules.size()));
    // A context rule is one string, so its commas are escaped and the parser reads it without
    // cutting.
    for (const auto& rule : counting.context_rules) _line(out, "context-rule", _escape(rule));
    // only the tree order has a line, so that the sentence order's text is the one it always was
    if (counting.order == MemberOrder::tree) _line(out, "order", "tree");
    // only a run that keeps examples says so: other count files stay as they were
    if (counting.examples_per_row != 0) {
        // With examples on, all four lists are written even when empty, as 0:. With examples off
        // the selection leaves no trace in the text, so it cannot make two runs differ.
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
            // The lemma run with the tag NN gives run/NN.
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

// The order of the arguments matters little for equal sets of keys, but when each side has a line
// the other lacks, the one from saved is named.
std::string counting_difference(const std::string& saved, const std::string& ours) {
    if (saved == ours) return {};
    // Both lists are views into the arguments, so the names are copied into strings before they
    // are returned.
    const std::vector<std::string_view> a = _lines(saved), b = _lines(ours);
    for (std::size_t i = 0; i < a.size() && i < b.size(); ++i) {
        if (a[i] == b[i]) continue;
        // lines only one side has (the order's, the examples') shift the others: the one missing
        // from the other side is the difference
        if (_key(a[i]) != _key(b[i]) && !_has_key(b, _key(a[i]))) return _named(a[i]);
        // Here either both lines have the same key and differ in value, or the line of ours is the
        // extra one. If ours has members=wide where saved already has input-format, the key
        // input-format is found further down in ours, and members is named.
        return _named(b[i]);
    }
    // a line that only one of them has (the order's)
    if (a.size() > b.size()) return _named(a[b.size()]);
    if (b.size() > a.size()) return _named(b[a.size()]);
    // Reached when all lines agree but the texts do not, as when one of them lacks its last line
    // feed.
    return "the settings";
}

namespace {

// A value's text with the escapes undone, cut at the unescaped commas when the value is a list.
std::vector<std::string> _unescaped(std::string_view value, bool cut) {
    // Starting with one item means that the result is never empty: callers may take front() at
    // once, and an empty value gives one empty string.
    std::vector<std::string> items(1);
    for (std::size_t i = 0; i < value.size(); ++i) {
        char c = value[i];
        // A backslash that ends the value has nothing to escape and is kept as it is.
        if (c == '\\' && i + 1 < value.size()) {
            c = value[++i];
            // Only n has a meaning of its own after a backslash; any other character stands for
            // itself, which gives back the comma and the backslash. Stepping over the escaped
            // character also keeps an escaped comma from cutting the item.
            items.back() += c == 'n' ? '\n' : c;
        } else if (c == ',' && cut) {
            items.emplace_back();
        } else {
            items.back() += c;
        }
    }
    return items;
}

// The whole text must be digits that fit a size_t: from_chars skips no blanks and takes no sign, a
// rest such as the x of 12x fails the end test, and overflow comes back as an error.
std::optional<std::size_t> _number(std::string_view text) {
    std::size_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc{} || end != text.data() + text.size() || text.empty()) return std::nullopt;
    return value;
}

// "COUNT:ITEMS" as _list writes it.
std::optional<std::vector<std::string>> _parsed_list(std::string_view value) {
    // The first colon ends the count, so items may hold colons themselves.
    const std::size_t colon = value.find(':');
    if (colon == std::string_view::npos) return std::nullopt;
    const std::optional<std::size_t> count = _number(value.substr(0, colon));
    if (!count) return std::nullopt;
    // Needed before the cutting, since _unescaped would make one empty item out of nothing.
    if (*count == 0) return std::vector<std::string>{};
    std::vector<std::string> items = _unescaped(value.substr(colon + 1), true);
    // A wrong count means that the text was cut short or altered, and the list is refused.
    if (items.size() != *count) return std::nullopt;
    return items;
}

// The result says whether the value was valid; the flag is set either way, to false for an unknown
// word.
bool _yes_no(std::string_view value, bool& flag) {
    flag = value == "yes";
    return value == "yes" || value == "no";
}

}  // namespace

std::optional<CountingConfig> parse_counting(const std::string& description) {
    CountingConfig counting;
    ReadOptions& read = counting.read;
    // A bad value clears this and the walk goes on; the result is refused after the last line.
    // Once it is false, the short-circuit tests below may skip reading flags, which does no harm
    // because the configuration is dropped.
    bool known = true;
    auto list = [&known](std::string_view value, std::vector<std::string>& items) {
        std::optional<std::vector<std::string>> parsed = _parsed_list(value);
        if (parsed) items = std::move(*parsed);
        known = known && parsed.has_value();
    };
    std::size_t rules = 0, context_rules = 0;
    bool seen_n = false;
    for (const std::string_view line : _lines(description)) {
        const std::size_t equals = line.find('=');
        // An empty line has no equals sign either and so refuses the whole text.
        if (equals == std::string_view::npos) return std::nullopt;
        const std::string_view name = line.substr(0, equals), value = line.substr(equals + 1);
        if (name == "n") {
            const std::optional<std::size_t> n = _number(value);
            // The field is an unsigned char: 256 would otherwise be stored as 0.
            known = known && n && *n <= 255;
            counting.n = static_cast<unsigned char>(n.value_or(0));
            // With case folding on, the closing comparison is skipped, so a missing n line has to
            // be caught separately.
            seen_n = true;
        } else if (name == "members") {
            // The writer has this line for the wide layout only, so any other value is refused.
            known = known && value == "wide";
            counting.wide_members = true;
        } else if (name == "input-format") {
            known = known && (value == "dep" || value == "conllu" || value == "by-name");
            read.input_format = value == "dep"      ? InputFormat::dep
                                : value == "conllu" ? InputFormat::conllu
                                                    : InputFormat::by_name;
        } else if (name == "tag") {
            known = known && (value == "upos" || value == "none" || value == "xpos");
            read.tag_column = value == "upos" ? TagColumn::upos : value == "none" ? TagColumn::none : TagColumn::xpos;
        } else if (name == "tag-given") {
            known = known && _yes_no(value, read.tag_given);
        } else if (name == "relations") {
            known = known && (value == "base" || value == "subtypes");
            read.relation_set = value == "base" ? RelationSet::base : RelationSet::subtypes;
        } else if (name == "skip-rel") {
            list(value, read.skip_relations);
        } else if (name == "skip-tag") {
            list(value, read.skip_tags);
        } else if (name == "form") {
            known = known && _yes_no(value, read.form);
        } else if (name == "lower") {
            // What follows the comma is the Unicode version, which has no field to go to; a bare
            // yes without the comma is refused.
            read.lower = value.starts_with("yes,");
            known = known && (read.lower || value == "no");
        } else if (name == "mask") {
            // 6 is the length of the prefix. The rest is one value, so its commas do not cut it.
            if (value.starts_with("given,"))
                read.morphologic_tag_mask = _unescaped(value.substr(6), false).front();
            else
                known = known && value == "none";
        } else if (name == "rules") {
            const std::optional<std::size_t> count = _number(value);
            known = known && count;
            // Kept until the end, where it must equal the number of rule lines read.
            rules = count.value_or(0);
        } else if (name == "rule") {
            counting.morphologic_rules.push_back(_unescaped(value, true));
        } else if (name == "contexts") {
            known = known && _yes_no(value, counting.context_tracing);
        } else if (name == "context-window") {
            const std::size_t comma = value.find(',');
            const std::string_view mode = value.substr(0, comma);
            const std::optional<std::size_t> radius =
                comma == std::string_view::npos ? std::nullopt : _number(value.substr(comma + 1));
            // Without a comma the radius is empty, and the line is refused.
            known = known && radius && (mode == "words" || mode == "sentences");
            counting.context_window = {mode == "words" ? ContextWindow::words : ContextWindow::sentences,
                                       radius.value_or(0)};
        } else if (name == "context-rules") {
            const std::optional<std::size_t> count = _number(value);
            known = known && count;
            context_rules = count.value_or(0);
        } else if (name == "context-rule") {
            counting.context_rules.push_back(_unescaped(value, false).front());
        } else if (name == "order") {
            known = known && value == "tree";
            counting.order = MemberOrder::tree;
        } else if (name == "examples") {
            const std::optional<std::size_t> per_row = _number(value);
            // 0 is refused because the writer leaves the line out in that case; the upper limit
            // also makes the cast to unsigned lossless.
            known = known && per_row && *per_row != 0 && *per_row <= constants::max_examples_per_row;
            counting.examples_per_row = static_cast<unsigned>(per_row.value_or(0));
        } else if (name == "examples-rel") {
            list(value, counting.example_selection.relations);
        } else if (name == "examples-head-tag") {
            list(value, counting.example_selection.head_tags);
        } else if (name == "examples-dep-tag") {
            list(value, counting.example_selection.dep_tags);
        } else if (name == "examples-lemma") {
            list(value, counting.example_selection.lemmas);
        } else if (name == "examples-sketch") {
            // the last slash parts lemma and tag (a lemma with a slash and no tag writes the same)
            const std::size_t slash = value.rfind('/');
            SelectionOptions& selection = counting.example_selection;
            if (slash == std::string_view::npos) {
                selection.sketch_lemma = _unescaped(value, false).front();
            } else {
                // Splitting comes before unescaping: a/b/NN gives the lemma a/b and the tag NN.
                selection.sketch_lemma = _unescaped(value.substr(0, slash), false).front();
                selection.sketch_tag = _unescaped(value.substr(slash + 1), false).front();
            }
        } else {
            // Skipping an unknown setting would return a configuration that says less than the
            // text does.
            return std::nullopt;
        }
    }
    // rules=2 followed by a single rule line is refused here, whatever else was read.
    if (!known || !seen_n || rules != counting.morphologic_rules.size() ||
        context_rules != counting.context_rules.size())
        return std::nullopt;
    // the text is the canonical one of what was read, or the reading lost something (the folding's
    // Unicode version is compared by the merge)
    if (!read.lower && describe_counting(counting) != description) return std::nullopt;
    return counting;
}

}  // namespace dgx
