/*
 * Turns the examples kept by a tracker into tab-separated rows. For each record, row calls
 * examples_of to rebuild the sentences and kwic_of to cut the marked line out of each, then
 * appends one line per example to _text. That buffer starts with the header and goes to the stream
 * when it passes flush_size, so the last part arrives only through finish.
 */
#include "write/examples_writer.h"

#include <algorithm>

#include "read/dependencies.h"
#include "util/number_format.h"
#include "util/tsv_field.h"

namespace dgx {

namespace {

constexpr std::size_t flush_size = 1 << 16;

// Joins the half-open range [from, to). When from equals to nothing is added, which gives an empty
// left side if the first member is word 1.
void _join(std::string& out, const std::vector<std::string_view>& forms, std::size_t from, std::size_t to) {
    for (std::size_t k = from; k < to; ++k) {
        if (k != from) out += ' ';
        out += forms[k];
    }
}

}  // namespace

std::vector<Example> examples_of(const ExampleTracker& tracker, const NGram& record) {
    std::vector<Example> examples;
    for (const ExampleTracker::Candidate& candidate : tracker.best(record)) {
        const ExampleTracker::Sentence& sentence = tracker.sentence(candidate.sentence);
        Example example;
        example.datafile = tracker.datafile(sentence.datafile);
        example.sentence = sentence.number;
        example.sent_id = sentence.details.sent_id;
        // Only the first members_count() positions of a candidate belong to the record's members.
        example.positions.assign(candidate.positions.begin(), candidate.positions.begin() + record.members_count());
        std::string_view forms = sentence.details.forms;
        // Relies on a line feed after every form, the last one included: "a\nb\n" gives a and b
        // and leaves the view empty, which ends the loop.
        while (!forms.empty()) {
            const std::size_t end = forms.find('\n');
            example.forms.push_back(forms.substr(0, end));
            forms.remove_prefix(end + 1);
        }
        // The flag decides, not the length, so a text that is present but empty stays empty.
        if (sentence.details.has_text)
            example.text = sentence.details.text;
        else
            _join(example.text, example.forms, 0, example.forms.size());
        examples.push_back(std::move(example));
    }
    return examples;
}

KwicLine kwic_of(const Example& example) {
    KwicLine line;
    if (example.positions.empty()) return line;
    // Positions stand in member order, which need not be sentence order, so both ends of the span
    // have to be searched for.
    const auto [low, high] = std::minmax_element(example.positions.begin(), example.positions.end());
    // Positions count from 1 and forms from 0. Positions 5, 3, 7 give first = 2 and last = 7, that
    // is forms 2 to 6.
    const std::size_t first = *low - 1, last = *high;  // the span's words [first, last)
    const std::size_t words = example.forms.size();
    // The test avoids unsigned wrap-around: first = 2 starts at 0, first = 12 starts at 4.
    _join(line.left, example.forms, first > kwic_radius ? first - kwic_radius : 0, first);
    for (std::size_t k = first; k < last && k < words; ++k) {
        if (k != first) line.kwic += ' ';
        // Words between members stay unmarked: positions 3 and 5 give "[[w3]] w4 [[w5]]".
        const bool member = std::find(example.positions.begin(), example.positions.end(), k + 1) != example.positions.end();
        if (member) line.kwic += "[[";
        line.kwic += example.forms[k];
        if (member) line.kwic += "]]";
    }
    // With 20 words and last = 15 the right side stops at 20 instead of 23.
    if (last < words) _join(line.right, example.forms, last, std::min(words, last + kwic_radius));
    return line;
}

// The header has 1 + 4n + 8 columns, 17 for n = 2. Rows take their member columns from
// members_count(), so n has to equal that count for the two to line up.
ExamplesWriter::ExamplesWriter(std::ostream& out, unsigned n, const ExampleTracker& tracker,
                               const StringStores& strings, const NGramLayout& layout)
    : _out(out), _tracker(tracker), _strings(strings), _layout(layout) {
    _text += "rank";
    for (unsigned k = 1; k <= n; ++k) {
        const std::string number = std::to_string(k);
        for (const char* column : {"lemma", "tag", "parent", "rel"}) _text.append("\t").append(column).append(number);
    }
    _text += "\tdatafile\tsentence\tsent_id\ttext\tpositions\tleft\tkwic\tright\n";
}

void ExamplesWriter::row(const NGram& record) {
    // Counted before the early return, so a record without examples still uses up its rank: if the
    // second has none, the ranks written are 1 and 3.
    ++_rank;
    const std::vector<Example> examples = examples_of(_tracker, record);
    if (examples.empty()) return;
    // The member columns are the same for all examples of a record, so they are built once. Each
    // begins with its tab and can directly follow the rank.
    std::string members;
    for (std::size_t k = 0; k < record.members_count(); ++k) {
        const NGram::Member& member = record.member(k, _layout);
        members += '\t';
        append_tsv_field(members, _strings.lemmas.view(record.lemma(k, _layout)));
        members += '\t';
        append_tsv_field(members, _strings.tags.view(record.tag(k, _layout)));
        members += '\t';
        append_unsigned(members, member.parent_position);
        members += '\t';
        members += dependency2cstring(member.dependency_code);
    }
    for (const Example& example : examples) {
        append_unsigned(_text, _rank);
        _text += members;
        _text += '\t';
        append_tsv_field(_text, example.datafile);
        _text += '\t';
        append_unsigned(_text, example.sentence);
        _text += '\t';
        append_tsv_field(_text, example.sent_id);
        _text += '\t';
        append_tsv_field(_text, example.text);
        _text += '\t';
        for (std::size_t k = 0; k < example.positions.size(); ++k) {
            if (k != 0) _text += ',';
            append_unsigned(_text, example.positions[k]);
        }
        const KwicLine line = kwic_of(example);
        for (const std::string* field : {&line.left, &line.kwic, &line.right}) {
            _text += '\t';
            append_tsv_field(_text, *field);
        }
        _text += '\n';
    }
    // Tested after all examples of a record, so the buffer can grow past flush_size before it is
    // emptied.
    if (_text.size() >= flush_size) {
        _out.write(_text.data(), static_cast<std::streamsize>(_text.size()));
        _text.clear();
    }
}

void ExamplesWriter::finish() {
    _out.write(_text.data(), static_cast<std::streamsize>(_text.size()));
    _text.clear();
    _out.flush();
}

}  // namespace dgx
