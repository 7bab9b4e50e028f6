// Counts.sketch() and Counts.sketch_html(): the word sketch of any lemma from counts of pairs in
// tree order, as --sketch makes it.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "arguments.h"
#include "ask.h"
#include "bindings.h"
#include "examples.h"
#include "rate/word_sketch.h"
#include "read/dependencies.h"
#include "run/output_files.h"
#include "run/session_files.h"
#include "write/sketch_page.h"

namespace depgram_py {

namespace {

// A sketch is made of pairs in tree order; other counts have none to give.
void _check_pairs_in_tree_order(const Counts& counts, const char* method) {
    // Both the pair size and the member order must fit. The callers run this before they query the
    // session, so counts of another shape end in a Python ValueError instead of reaching the
    // sketch code.
    const dgx::CountingConfig& counting = counts.session->settings().counting;
    if (counting.n == 2 && counting.order == dgx::MemberOrder::tree) return;
    // Only one mismatch is reported, and n goes first: counts with n=3 in sentence order give
    // "n=3". When n is 2, the early return leaves the order as the only possible mismatch.
    std::string these = counting.n != 2 ? "n=" + std::to_string(counting.n) : std::string("order=\"sentence\"");
    throw py::value_error(std::string(method) +
                          "(): a word sketch needs counts made with n=2, order=\"tree\" (these "
                          "have " +
                          these + ")");
}

// The options of --sketch for the keywords.
std::vector<std::string> _sketch_arguments(const char* method, py::handle lemma, py::handle tag, py::handle top,
                                           py::handle min_freq, py::handle sort) {
    // The value is joined to its option with "=", so a lemma that starts with a dash, such as
    // "-x", stays part of one argument, "--sketch=-x", and cannot be taken for an option of its
    // own.
    std::vector<std::string> arguments{"--sketch=" + text_argument(method, "lemma", lemma)};
    // None adds no argument at all, so the option parser sees the tag as not given rather than as
    // an empty or literal "None" value.
    if (!tag.is_none()) arguments.push_back("--sketch-tag=" + text_argument(method, "tag", tag));
    arguments.push_back("--top=" + std::to_string(whole_argument(method, "top", top)));
    // Unlike the long options, -tf takes its number as a separate argument, so two strings go in
    // together and must stay next to each other.
    if (!min_freq.is_none())
        arguments.insert(arguments.end(), {"-tf", std::to_string(whole_argument(method, "min_freq", min_freq))});
    arguments.push_back("--sort=" + text_argument(method, "sort", sort));
    return arguments;
}

// The keyword a refused option of the sketch belongs to.
std::string _sketch_keyword(const dgx::Failure& failure) {
    // The order matters because the search is for plain substrings: "--sketch" also occurs inside
    // "--sketch-tag". With the longer option tested first, a message about "--sketch-tag" gives
    // "tag"; the other way round it would give "lemma".
    static constexpr std::pair<const char*, const char*> options[] = {
        {"--sort", "sort"}, {"--top", "top"}, {"--sketch-tag", "tag"}, {"--sketch", "lemma"}, {"-tf", "min_freq"}};
    // Messages are the outer loop, so the first message that names a listed option decides. Within
    // one message the order of the table decides, not the place in the text.
    for (const std::string& message : failure.messages())
        for (const auto& [option, keyword] : options)
            if (message.find(option) != std::string::npos) return keyword;
    // Reached when no message names a listed option; the empty string then tells the caller that
    // no keyword was found.
    return {};
}

// Copies a vector into a new NumPy array that owns its data, so the vector can go out of scope
// while the DataFrame lives on. The value type fixes the dtype, even at length 0.
template <typename Value>
py::array_t<Value> _column(const std::vector<Value>& values) {
    // The array is created at its final length with unset contents; the loop below must therefore
    // write every element.
    py::array_t<Value> column(static_cast<py::ssize_t>(values.size()));
    Value* data = column.mutable_data();
    for (std::size_t i = 0; i < values.size(); ++i) data[i] = values[i];
    return column;
}

// Turns the keywords into command-line options, lets the session parse them, computes the sketch,
// then spreads its groups and rows over parallel columns. Entry i of every column describes the
// same row, so whatever is appended for one row must be appended to all of them.
py::object _sketch(const Counts& counts, py::object lemma, py::object tag, py::object top, py::object min_freq,
                   py::object sort, py::object examples) {
    const char* method = "sketch";
    std::vector<std::string> arguments = _sketch_arguments(method, lemma, tag, top, min_freq, sort);
    // the scan keeps only the question's options, but it must see that the counts have tags
    if (counts.session->settings().tags_read()) arguments.insert(arguments.end(), {"-m", "*"});
    // The examples keyword is not part of the option list; it is checked here and only limits what
    // is shown. The test for negative numbers must come before the cast to std::size_t below,
    // which would turn -1 into a huge count.
    const long long per_row = whole_argument(method, "examples", examples);
    if (per_row < 0) throw py::value_error("sketch(): keyword examples takes a whole number from 0");
    _check_pairs_in_tree_order(counts, method);
    const dgx::Session& session = *counts.session;
    // The state belongs to the session that counts holds. The sketch's rows carry indices into
    // this state's string stores, so they must be resolved against the same state.
    const dgx::RunState& state = session.state();
    // as many as were kept while counting, and no column when none were
    const std::size_t shown = std::min<std::size_t>(static_cast<std::size_t>(per_row), state.examples.per_row());

    // Declared outside the lambda because the results are read after ask returns, while the query
    // itself ends with the lambda.
    dgx::WordSketch sketch;
    std::vector<std::vector<dgx::Example>> row_examples;
    // The work that can refuse an option runs inside ask, which is also given the function that
    // finds the keyword for a failure's messages.
    ask(counts.progress, &_sketch_keyword, [&] {
        const std::unique_ptr<dgx::TableQuery> query = session.query(arguments);
        sketch = dgx::sketch_of(query->settings, state);
        if (shown == 0) return;
        // Walks groups and rows in the same nested order as the loop that fills the columns. That
        // order is the only link between an entry of row_examples and its table row, so the two
        // loops must change together.
        for (const dgx::SketchGroup& group : sketch.groups)
            for (const dgx::SketchRow& row : group.rows)
                row_examples.push_back(dgx::sketch_row_examples(state.examples, row));
    });

    std::size_t rows = 0;
    // A row stands for one collocate within a group, so the table's length is the sum over the
    // groups: groups of 25, 25 and 7 rows make 57. The sum also tells later whether the sketch is
    // empty.
    for (const dgx::SketchGroup& group : sketch.groups) rows += group.rows.size();
    py::list relations, directions, collocates, collocate_tags;
    std::vector<std::int64_t> freq, relation_freq, collocate_freq;
    std::vector<double> logdice, mi, mi3, t;
    // Reserving the full length once spares the vectors from growing while the rows are added.
    for (auto* counts_column : {&freq, &relation_freq, &collocate_freq}) counts_column->reserve(rows);
    for (auto* measure : {&logdice, &mi, &mi3, &t}) measure->reserve(rows);
    // one Python string per distinct text
    std::unordered_map<std::uint32_t, py::str> lemma_strings;
    // Tags are cached apart from lemmas because the two kinds of index come from different stores:
    // the same number can mean a lemma in one and a tag in the other.
    std::unordered_map<dgx::SketchTag, py::str> tag_strings;
    const dgx::StringStores& strings = state.strings;
    for (const dgx::SketchGroup& group : sketch.groups) {
        // Relation and direction are constant within a group, so their Python strings are made
        // once here and the lists below only take further references to them.
        const py::str relation(dgx::dependency2cstring(group.relation));
        const py::str direction(dgx::sketch_direction_name(group.direction));
        for (const dgx::SketchRow& row : group.rows) {
            relations.append(relation);
            directions.append(direction);
            // The collocate's index is the cache key. A lemma that turns up under several
            // relations is converted at its first row, and later rows append the same Python
            // string.
            auto lemma_at = lemma_strings.find(row.collocate);
            if (lemma_at == lemma_strings.end()) {
                // The view gives a pointer and a length, and both are passed on, so the conversion
                // does not depend on a terminating zero.
                const std::string_view text = strings.lemmas.view(row.collocate);
                lemma_at = lemma_strings.emplace(row.collocate, py::str(text.data(), text.size())).first;
            }
            collocates.append(lemma_at->second);
            auto tag_at = tag_strings.find(row.collocate_tag);
            if (tag_at == tag_strings.end()) {
                const std::string_view text = strings.tags.view(row.collocate_tag);
                tag_at = tag_strings.emplace(row.collocate_tag, py::str(text.data(), text.size())).first;
            }
            collocate_tags.append(tag_at->second);
            // The three counts are cast to a signed 64-bit type so that their columns come out as
            // int64.
            freq.push_back(static_cast<std::int64_t>(row.freq));
            relation_freq.push_back(static_cast<std::int64_t>(row.relation_freq));
            collocate_freq.push_back(static_cast<std::int64_t>(row.collocate_freq));
            logdice.push_back(row.logdice);
            mi.push_back(row.mi);
            mi3.push_back(row.mi3);
            t.push_back(row.t);
        }
    }
    py::dict columns;
    columns["relation"] = relations;
    columns["direction"] = directions;
    columns["collocate"] = collocates;
    columns["collocate_tag"] = collocate_tags;
    columns["freq"] = _column(freq);
    columns["relation_freq"] = _column(relation_freq);
    columns["collocate_freq"] = _column(collocate_freq);
    columns["logdice"] = _column(logdice);
    columns["mi"] = _column(mi);
    columns["mi3"] = _column(mi3);
    columns["t"] = _column(t);
    // With shown at 0 the lambda returned before it collected examples, so row_examples is empty
    // and a column made from it would not match the others in length.
    if (shown != 0) {
        py::list column;
        // At most shown examples of a row become dicts. For instance, examples=3 on counts that
        // kept 2 per row makes shown 2.
        for (const std::vector<dgx::Example>& found : row_examples) column.append(example_dicts(found, shown));
        columns["examples"] = column;
    }
    // pandas takes the columns in the order in which the dict received them, so the assignments
    // above also set the column order of the result.
    py::object frame = py::module_::import("pandas").attr("DataFrame")(columns);
    // an empty sketch keeps the column types of a full one
    if (rows == 0) {
        // The NumPy columns have their dtype even without rows, but an empty Python list has no
        // element to infer one from. The map may name only columns that exist, since astype raises
        // KeyError for others; hence the test of shown for "examples".
        py::dict types;
        for (const char* name : {"relation", "direction", "collocate", "collocate_tag"}) types[name] = "object";
        if (shown != 0) types["examples"] = "object";
        for (const char* name : {"freq", "relation_freq", "collocate_freq"}) types[name] = "int64";
        for (const char* name : {"logdice", "mi", "mi3", "t"}) types[name] = "float64";
        frame = frame.attr("astype")(types);
    }
    return frame;
}

// Shares the option building and the check of the counts with _sketch, but adds the output path as
// an option and lets the session's file writer do the rest. Nothing is returned to Python; the
// result is the file.
void _sketch_html(const Counts& counts, py::object path, py::object lemma, py::object tag, py::object top,
                  py::object min_freq, py::object sort) {
    const char* method = "sketch_html";
    std::vector<std::string> arguments = _sketch_arguments(method, lemma, tag, top, min_freq, sort);
    arguments.push_back("--html=" + path_argument(method, "path", path));
    _check_pairs_in_tree_order(counts, method);
    const dgx::Session& session = *counts.session;
    ask(counts.progress, &_sketch_keyword, [&] {
        // The query must outlive the writing, which reads from it; both happen within the same
        // call, so a failure in either passes through ask.
        const std::unique_ptr<dgx::FileQuery> query = dgx::file_query(session, arguments);
        dgx::write_session_files(session, *query);
    });
}

// Only the class gets methods here, so the module parameter stays unnamed.
void _add_sketch(py::module_&, CountsClass& counts) {
    counts.def("sketch", &_sketch, py::arg("lemma"), py::arg("tag") = py::none(), py::arg("top") = 25,
               py::arg("min_freq") = py::none(), py::arg("sort") = "logdice", py::arg("examples") = 3,
               R"(sketch(lemma, tag=None, top=25, min_freq=None, sort="logdice", examples=3) -> pandas.DataFrame

The word sketch of lemma, as the command line's --sketch table: one row per relation, direction
(dependent: lemma is the head; head: lemma depends on the collocate), collocate and collocate
tag, the relations by their frequency with the lemma, largest first. Needs counts made with n=2,
order="tree" (anything else raises ValueError). Columns: relation, direction, collocate,
collocate_tag (str), freq, relation_freq, collocate_freq (int64), logdice, mi, mi3, t (float64),
and examples.

lemma     the lemma, as counted (folded like the counts under lower=True)
tag       only this tag of the lemma (needs counts with tags); None counts every tag together
top       the rows kept per relation and direction
min_freq  the least freq of a row (the command line's -tf); None keeps every row
sort      the order of rows within a relation: "logdice", "mi", "mi3", "t" or "freq"
examples  the examples per row in a column "examples", each a list of dicts with the fields of
          the examples file (datafile, sentence, sent_id, text, positions, left, kwic, right);
          at most the number count(examples=K) kept, and no column when it kept none)");
    // The parameters are taken as py::object, so pybind11 accepts values of other types and the
    // argument helpers decide about them. The defaults for tag, top, min_freq and sort repeat
    // those of sketch() and should be kept equal to them.
    counts.def("sketch_html", &_sketch_html, py::arg("path"), py::arg("lemma"), py::arg("tag") = py::none(),
               py::arg("top") = 25, py::arg("min_freq") = py::none(), py::arg("sort") = "logdice",
               R"(sketch_html(path, lemma, tag=None, top=25, min_freq=None, sort="logdice") -> None

Writes the word sketch of lemma as the command line's --html page: one self-contained web page
with a table per relation and direction, each collocate with its example sentences (those
count(examples=K) kept; none when it kept none). The page's header shows the command line that
writes the same page (for counts that kept examples, as the command line's pages do).

path      the page's file, replaced when it exists (a file that holds a corpus is refused)
lemma     the lemma, as counted (folded like the counts under lower=True)
tag       only this tag of the lemma; None counts every tag together
top       the rows kept per relation and direction
min_freq  the least freq of a row; None keeps every row
sort      the order of rows within a relation: "logdice", "mi", "mi3", "t" or "freq")");
}

// Constructed while the extension is being loaded, which passes on the pointer to _add_sketch
// without another source file having to name it.
const Methods methods(&_add_sketch);

}  // namespace

}  // namespace depgram_py
