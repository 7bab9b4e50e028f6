// Counts.table(): the rows of the command line's --tsv table as a pandas DataFrame, filled from
// the rating walk without any text in between.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <numeric>
#include <optional>
#include <string>
#include <vector>

#include "arguments.h"
#include "ask.h"
#include "bindings.h"
#include "cli/table_options.h"
#include "read/dependencies.h"
#include "write/table_writer.h"

namespace depgram_py {

namespace {

// The rows the walk hands over, column by column in walk order; unranked, only those the table
// keeps.
class ColumnCollector : public dgx::RowObserver {
    unsigned _n;
    dgx::NGramLayout _layout;
    // When set, every row is collected whatever _top says, because a row that arrives late in the
    // walk can still rank first.
    bool _ranked;
    // Empty means no limit. It is applied here only to unranked rows; for ranked rows _ranking
    // makes the cut.
    std::optional<std::size_t> _top;
    bool _keep_ngrams;
    // Scratch space that table_measures fills for the current row, kept as a member so that its
    // memory can be reused from row to row.
    std::vector<double> _measures;

public:
    // Sizes the outer vectors once, so that row() only appends. There are 2^n cell columns, 4 for
    // pairs and 8 for n=3, and as many measure columns as table_measure_names gives for n.
    ColumnCollector(unsigned n, const dgx::NGramLayout& layout, bool ranked, std::optional<std::size_t> top,
                    bool keep_ngrams)
        : _n(n),
          _layout(layout),
          _ranked(ranked),
          _top(top),
          _keep_ngrams(keep_ngrams),
          lemmas(n),
          tags(n),
          parents(n),
          relations(n),
          cells(std::size_t(1) << n),
          measures(dgx::table_measure_names(n).size()) {}

    // Appends exactly one value to every column for an accepted row, which keeps position i the
    // same row everywhere. The indices and codes are stored as they are; texts are looked up only
    // for the rows that reach the table.
    void row(const dgx::NGram& ngram, const dgx::EvaluationTables& tables, const std::vector<double>& values) override {
        // Checked here as well, so the limit holds even if a row is delivered after it was
        // reached.
        if (!takes_rows()) return;
        ++rows;
        for (unsigned k = 0; k < _n; ++k) {
            const dgx::NGram::Member& member = ngram.member(k, _layout);
            lemmas[k].push_back(ngram.lemma(k, _layout));
            tags[k].push_back(ngram.tag(k, _layout));
            parents[k].push_back(member.parent_position);
            relations[k].push_back(member.dependency_code);
        }
        // The last entry of the frequencies is the one that becomes the freq column, and it also
        // breaks ties in the ranking.
        frequencies.push_back(static_cast<std::int64_t>(tables.frequencies().back()));
        const std::vector<std::uint64_t>& observed = tables.observed();
        for (std::size_t t = 0; t < observed.size(); ++t) cells[t].push_back(static_cast<std::int64_t>(observed[t]));
        dgx::table_measures(_n, tables, values, _measures);
        for (std::size_t m = 0; m < _measures.size(); ++m) measures[m].push_back(_measures[m]);
        // Keeps the address, not a copy, so the N-grams must stay in place until _table has passed
        // them to the examples column.
        if (_keep_ngrams) ngrams.push_back(&ngram);
    }
    // Without ranking and with a limit of 10, rows 0 to 9 are taken and from then on the answer is
    // false; a limit of 0 takes none.
    bool takes_rows() const override { return _ranked || !_top || rows < *_top; }

    // The number of accepted rows, and so the length of every inner vector that is filled.
    std::size_t rows = 0;
    // Indexed by member first and row second: lemmas[1][5] is the lemma index of the second member
    // in the sixth row. Tags, parents and relations follow the same layout.
    std::vector<std::vector<std::uint32_t>> lemmas;
    std::vector<std::vector<std::uint16_t>> tags;
    std::vector<std::vector<std::uint8_t>> parents, relations;
    std::vector<std::int64_t> frequencies;
    std::vector<std::vector<std::int64_t>> cells;
    std::vector<std::vector<double>> measures;
    // Stays empty unless the collector was told to keep N-grams, so it may be indexed only when
    // examples were asked for.
    std::vector<const dgx::NGram*> ngrams;
};

// The table's order of ranked rows: the key descending (NaN last), then the frequency
// descending, then the members' fields (lemma and tag by bytes, parent by number, relation by
// bytes), as the table writer ranks them.
std::vector<std::uint32_t> _ranking(const ColumnCollector& c, std::size_t sort_column, std::optional<std::size_t> top,
                                    const dgx::StringStores& strings, unsigned n) {
    const std::size_t rows = c.rows;
    // The sort keys are laid out in one vector of doubles, so the comparison below need not know
    // whether it ranks by frequency or by a measure.
    std::vector<double> keys(rows);
    // sort_by_frequency is a special value, not a position among the measures, and must be caught
    // before sort_column is used as an index.
    if (sort_column == dgx::sort_by_frequency)
        for (std::size_t i = 0; i < rows; ++i) keys[i] = static_cast<double>(c.frequencies[i]);
    else
        keys = c.measures[sort_column];
    // Sorting needs a strict weak order, so every step either decides or falls through to the
    // next, and a row never comes before itself.
    const auto before = [&](std::uint32_t a, std::uint32_t b) {
        const double x = keys[a], y = keys[b];
        const bool x_nan = std::isnan(x), y_nan = std::isnan(y);
        // If only b is NaN the result is true and a goes first; if only a is NaN it is false.
        // Plain comparisons with NaN are all false, which would make NaN look equal to every
        // number and break the order that std::sort relies on.
        if (x_nan != y_nan) return y_nan;
        // Two NaN keys count as a tie and go on to the frequencies. So do two equal numbers: with
        // keys 5.0 and 5.0 and frequencies 12 and 7, the row with 12 comes first.
        if (!x_nan && x != y) return x > y;
        if (c.frequencies[a] != c.frequencies[b]) return c.frequencies[a] > c.frequencies[b];
        for (unsigned k = 0; k < n; ++k) {
            const std::uint32_t p = c.lemmas[k][a], q = c.lemmas[k][b];
            // Equal indices mean equal text, which saves the string comparison. For different ones
            // strcmp compares by bytes, so "Z" comes before "a" whatever the locale.
            if (p != q)
                if (const int order = std::strcmp(strings.lemmas.get(p), strings.lemmas.get(q)); order != 0)
                    return order < 0;
            const std::uint16_t s = c.tags[k][a], t = c.tags[k][b];
            if (s != t)
                if (const int order = std::strcmp(strings.tags.get(s), strings.tags.get(t)); order != 0)
                    return order < 0;
            if (c.parents[k][a] != c.parents[k][b]) return c.parents[k][a] < c.parents[k][b];
            // Relations are ranked by their names, not by their numeric codes, so the numbering of
            // the codes does not show in the row order.
            const std::uint8_t u = c.relations[k][a], v = c.relations[k][b];
            if (u != v)
                if (const int order = std::strcmp(dgx::dependency2cstring(u), dgx::dependency2cstring(v)); order != 0)
                    return order < 0;
        }
        // one full N-gram per members: equal only to itself; the walk's order otherwise
        return a < b;
    };
    // Row numbers are sorted instead of the rows, so the collected columns stay as they are and
    // one permutation serves them all.
    std::vector<std::uint32_t> order(rows);
    std::iota(order.begin(), order.end(), 0u);
    // With a limit below the number of rows, only the leading part needs sorting: for top=10 of
    // 100000 rows, partial_sort places the best 10. The rest is left in no particular order and
    // must be cut off by the resize.
    if (top && *top < rows) {
        std::partial_sort(order.begin(), order.begin() + static_cast<std::ptrdiff_t>(*top), order.end(), before);
        order.resize(*top);
    } else {
        std::sort(order.begin(), order.end(), before);
    }
    return order;
}

// One Python string per distinct text, made when first needed.
class StringColumn {
public:
    // Holds a reference to a cache owned elsewhere, which must outlive this object. The caches
    // passed by _table belong to the Counts object, so strings made for one table are found again
    // by the next.
    explicit StringColumn(std::vector<py::object>& cache) : _cache(cache) {}

    // The column of the texts of these indices, in the order given (or the rows' order).
    template <typename Index, typename Text>
    py::array fill(const std::vector<Index>& indices, const std::vector<std::uint32_t>* order, std::size_t rows,
                   Text text) {
        // NumPy fills an empty array of dtype object with references to None, so the slots already
        // hold something when the loop starts.
        py::array column = py::module_::import("numpy").attr("empty")(rows, py::arg("dtype") = "object");
        auto** data = static_cast<PyObject**>(column.mutable_data());
        for (std::size_t i = 0; i < rows; ++i) {
            const Index index = indices[order != nullptr ? (*order)[i] : i];
            // The cache is indexed by the store's own index and grows on demand: index 7 with 3
            // entries resizes it to 8, and the new entries are null. Growing can move the entries,
            // so the reference below must be taken after it.
            if (index >= _cache.size()) _cache.resize(static_cast<std::size_t>(index) + 1);
            py::object& string = _cache[index];
            // A null object marks a text that has not been converted yet.
            if (!string) {
                const char* bytes = text(index);
                // With "surrogateescape", bytes that are not valid UTF-8 become lone surrogates
                // instead of raising an error; the byte 0xFF, for example, becomes U+DCFF and can
                // be encoded back.
                PyObject* made =
                    PyUnicode_DecodeUTF8(bytes, static_cast<Py_ssize_t>(std::strlen(bytes)), "surrogateescape");
                if (made == nullptr) throw py::error_already_set();
                // Interning may replace the pointer with an equal string that exists already, so
                // ownership is taken only afterwards. reinterpret_steal then adopts the one
                // reference held, without adding another.
                PyUnicode_InternInPlace(&made);
                string = py::reinterpret_steal<py::object>(made);
            }
            // The slot needs a reference of its own besides the cache's. The new string is counted
            // and stored before the old one is released, so the array never points to an object
            // that was given up.
            PyObject* old = data[i];
            Py_INCREF(string.ptr());
            data[i] = string.ptr();
            Py_XDECREF(old);
        }
        return column;
    }

private:
    std::vector<py::object>& _cache;
};

// Copies collected numbers into a NumPy array, converting them on the way, as from the one-byte
// parents to int64. A null order means the walk's order. With an order, rows may be smaller than
// values, and only the rows it names are read.
template <typename Value, typename Stored>
py::array_t<Value> _numbers(const std::vector<Stored>& values, const std::vector<std::uint32_t>* order,
                            std::size_t rows) {
    py::array_t<Value> column(static_cast<py::ssize_t>(rows));
    Value* data = column.mutable_data();
    if (order == nullptr)
        for (std::size_t i = 0; i < rows; ++i) data[i] = static_cast<Value>(values[i]);
    else
        for (std::size_t i = 0; i < rows; ++i) data[i] = static_cast<Value>(values[(*order)[i]]);
    return column;
}

// The thresholds by the table's name of the measure each tests.
struct Threshold {
    const char* name;
    const char* option;
};
// The names are those that users write as dict keys, the options those that the parser knows. A
// measure added here also belongs in the error text of _table, which lists the names by hand.
constexpr Threshold thresholds_by_name[] = {{"chi2", "-tc"}, {"ll", "-tl"}, {"pmi", "-tm"},
                                            {"phi", "-tp"},  {"t", "-tt"},  {"z", "-tz"}};

// The keyword a refused table option belongs to.
std::string _table_keyword(const dgx::Failure& failure) {
    static constexpr std::pair<const char*, const char*> options[] = {
        {"--sort", "sort"},         {"--top", "top"},         {"--rel", "rel"},
        {"--head-tag", "head_tag"}, {"--dep-tag", "dep_tag"}, {"--lemma", "lemma"}};
    // An option counts as found only when a colon, an exclamation mark or a space follows it. So
    // "--lemma: ..." gives "lemma", while a longer word such as "--lemmas:" does not match.
    for (const std::string& message : failure.messages())
        for (const auto& [option, keyword] : options)
            if (message.find(std::string(option) + ":") != std::string::npos ||
                message.find(std::string(option) + "!") != std::string::npos ||
                message.find(std::string(option) + " ") != std::string::npos)
                return keyword;
    return {};
}

// A static inside a function is built at its first use, so set_examples_column also works when it
// is called during the start-up of another source file, whatever the order of initialization.
ExamplesColumn& _examples_column() {
    static ExamplesColumn column;
    return column;
}

// Runs in stages: keywords become options, the session parses them and walks the N-grams into a
// ColumnCollector, ranked rows get a permutation, and the columns are built through it. Bad types
// and unknown measure names are refused before the walk starts.
py::object _table(Counts& counts, py::object sort, py::object top, py::object min_freq, py::object min_estimated,
                  py::object rel, py::object head_tag, py::object dep_tag, py::object lemma, py::object thresholds,
                  py::object all_thresholds, py::object examples) {
    const dgx::Session& session = *counts.session;
    std::vector<std::string> arguments;
    if (!sort.is_none()) arguments.push_back("--sort=" + text_argument("table", "sort", sort));
    if (!top.is_none()) arguments.push_back("--top=" + std::to_string(whole_argument("table", "top", top)));
    if (!min_freq.is_none()) arguments.insert(arguments.end(), {"-tf", std::to_string(whole_argument("table", "min_freq", min_freq))});
    if (!min_estimated.is_none())
        arguments.insert(arguments.end(), {"-te", real_argument("table", "min_estimated", min_estimated)});
    // The keyword and the option are passed separately because they can differ in spelling, as
    // head_tag and head-tag do below; errors about a keyword should use the Python form.
    if (!rel.is_none()) list_arguments(arguments, "table", "rel", "rel", rel);
    if (!head_tag.is_none()) list_arguments(arguments, "table", "head_tag", "head-tag", head_tag);
    if (!dep_tag.is_none()) list_arguments(arguments, "table", "dep_tag", "dep-tag", dep_tag);
    if (!lemma.is_none()) list_arguments(arguments, "table", "lemma", "lemma", lemma);
    if (!thresholds.is_none()) {
        if (!py::isinstance<py::dict>(thresholds))
            throw py::type_error("table(): keyword thresholds takes a dict of measure names and numbers");
        for (auto [name, value] : py::reinterpret_borrow<py::dict>(thresholds)) {
            // Keys are turned into text first, so a key that is not a string, such as 5, ends in
            // the same "no measure" error as a misspelled name.
            const std::string measure = py::str(name);
            const Threshold* found = nullptr;
            for (const Threshold& threshold : thresholds_by_name)
                if (measure == threshold.name) found = &threshold;
            if (found == nullptr)
                throw py::value_error("table(): keyword thresholds has no measure '" + measure +
                                      "' (chi2, ll, pmi, phi, t or z)");
            arguments.insert(arguments.end(), {found->option, real_argument("table", "thresholds", value)});
        }
    }
    // Only a real bool is accepted; 1 or "yes" raises TypeError instead of being read as true.
    if (!py::isinstance<py::bool_>(all_thresholds))
        throw py::type_error("table(): keyword all_thresholds takes True or False");
    if (all_thresholds.cast<bool>()) arguments.push_back("-ta");
    // In Python bool is a subclass of int, so True would pass the int test and ask for one
    // example; it has to be refused separately.
    if (py::isinstance<py::bool_>(examples) || !py::isinstance<py::int_>(examples))
        throw py::type_error("table(): keyword examples takes an int");
    const long long per_row = examples.cast<long long>();
    if (per_row < 0) throw py::value_error("table(): keyword examples takes a whole number from 0");
    // The column's function is set from outside through set_examples_column and may be absent.
    // Testing it here gives the error before the rating walk instead of after it.
    if (per_row > 0 && !_examples_column()) throw py::value_error("table(): this build has no examples column");

    const unsigned n = session.settings().counting.n;
    const dgx::StringStores& strings = session.state().strings;
    // Both are declared outside the block because they are read after the walk. The collector is
    // optional since it can only be built once the query has been parsed and its output settings
    // are known.
    std::unique_ptr<dgx::TableQuery> query;
    std::optional<ColumnCollector> collector;
    {
        Messages messages(counts.progress);
        try {
            query = session.query(arguments);
            const dgx::OutputOptions& output = query->settings.output;
            // Whether a sort column was given decides how the limit works: without one the
            // collector stops at the limit, with one it takes all rows and _ranking cuts them. The
            // N-gram addresses are kept only when examples are wanted.
            collector.emplace(n, session.state().ngrams.layout(), output.table_sort_column.has_value(),
                              output.table_top_rows, per_row > 0);
            const std::array<dgx::RowObserver*, 1> observers{&*collector};
            run_interruptible([&] { session.rate(*query, observers, 1); });
        } catch (...) {
            // Parsing and rating failures both come through here with the messages gathered so
            // far. The code after the block dereferences query and collector, so control must not
            // get there from this handler.
            raise_handled(messages, &_table_keyword);
        }
        messages.warn();
    }
    const dgx::OutputOptions& output = query->settings.output;
    std::vector<std::uint32_t> order;
    // Stays null for unranked rows, which the fill functions read as "take the rows as collected".
    const std::vector<std::uint32_t>* ordered = nullptr;
    std::size_t rows = collector->rows;
    if (output.table_sort_column) {
        // ranking touches nothing of Python's
        const py::gil_scoped_release release;
        // The release guard lasts to the end of this block, so the interpreter lock is held again
        // before the dict below is touched. Nothing that creates or counts Python objects may be
        // moved in here.
        order = _ranking(*collector, *output.table_sort_column, output.table_top_rows, strings, n);
        ordered = &order;
        // The ranking may have been cut to the limit, so the table's length comes from the
        // permutation and no longer from the collector.
        rows = order.size();
    }

    py::dict columns;
    // One cache per kind of text, because lemma, tag and relation indices are numbered
    // independently. All members share a cache, so a lemma found in both lemma1 and lemma2 is a
    // single Python string.
    StringColumn lemma_strings(counts.lemma_strings), tag_strings(counts.tag_strings),
        relation_strings(counts.relation_strings);
    // Members are counted from 0 in the code and from 1 in the column names. The dict keeps the
    // order of insertion, so this sequence of assignments is the column order.
    for (unsigned k = 0; k < n; ++k) {
        const std::string number = std::to_string(k + 1);
        columns[("lemma" + number).c_str()] = lemma_strings.fill(
            collector->lemmas[k], ordered, rows, [&](std::uint32_t i) { return strings.lemmas.get(i); });
        columns[("tag" + number).c_str()] =
            tag_strings.fill(collector->tags[k], ordered, rows, [&](std::uint16_t i) { return strings.tags.get(i); });
        columns[("parent" + number).c_str()] = _numbers<std::int64_t>(collector->parents[k], ordered, rows);
        columns[("rel" + number).c_str()] = relation_strings.fill(
            collector->relations[k], ordered, rows, [](std::uint8_t code) { return dgx::dependency2cstring(code); });
    }
    columns["freq"] = _numbers<std::int64_t>(collector->frequencies, ordered, rows);
    for (unsigned t = 0; t < (1u << n); ++t) {
        std::string name = "o_";
        // The highest of the n bits stands for the first member. For n=2 the names are o_-- for
        // t=0, o_-2 for t=1, o_1- for t=2 and o_12 for t=3. The names must follow the order of the
        // observed cells that the collector stored.
        for (unsigned j = 0; j < n; ++j) name += (t & (1u << (n - 1 - j))) ? static_cast<char>('1' + j) : '-';
        columns[name.c_str()] = _numbers<std::int64_t>(collector->cells[t], ordered, rows);
    }
    const std::vector<std::string_view> names = dgx::table_measure_names(n);
    // Name m belongs to measure column m, as the collector took its number of columns from the
    // same list. The view is copied into a string because c_str() needs a terminating zero.
    for (std::size_t m = 0; m < names.size(); ++m)
        columns[std::string(names[m]).c_str()] = _numbers<double>(collector->measures[m], ordered, rows);
    if (per_row > 0) {
        std::vector<const dgx::NGram*> kept(rows);
        // The N-grams go through the same permutation as the other columns, so the examples line
        // up with their rows.
        for (std::size_t i = 0; i < rows; ++i) kept[i] = collector->ngrams[ordered != nullptr ? order[i] : i];
        columns["examples"] = _examples_column()(counts, kept, static_cast<unsigned>(per_row));
    }
    // The arrays hold copies by now, so the collected vectors can be freed before pandas starts
    // building the frame, which lowers the peak memory of large tables.
    collector.reset();
    // The arrays were made for this frame alone, so pandas is asked not to copy them again.
    return py::module_::import("pandas").attr("DataFrame")(columns, py::arg("copy") = false);
}

void _add_table(py::module_&, CountsClass& counts) {
    counts.def(
        "table", &_table, py::arg("sort") = py::none(), py::arg("top") = py::none(), py::arg("min_freq") = py::none(),
        py::arg("min_estimated") = py::none(), py::arg("rel") = py::none(), py::arg("head_tag") = py::none(),
        py::arg("dep_tag") = py::none(), py::arg("lemma") = py::none(), py::arg("thresholds") = py::none(),
        py::arg("all_thresholds") = false, py::arg("examples") = 0,
        R"doc(table(sort=None, top=None, min_freq=None, min_estimated=None, rel=None, head_tag=None, dep_tag=None, lemma=None, thresholds=None, all_thresholds=False, examples=0) -> pandas.DataFrame

The rows of the command line's --tsv table for the counts, with its columns (lemmaK, tagK,
parentK, relK per member, freq, the observed cells o_..., the measures) and its row order:
counts int64, measures float64 (NaN where the table writes nan), members str.

sort            the measure that ranks the rows, descending ("freq", "chi2", "ll", "g2", "pmi",
                "student_t", "poisson_stirling", "jaccard", "mi_like", "dice", "logdice", "mi3";
                for pairs also "phi", "t", "z"); without it the rows come in the counting's order
top             only this many first rows
min_freq        only N-grams of at least this frequency (-tf)
min_estimated   only N-grams of at least this estimated frequency (-te)
rel             every member but the head has one of these relations (a list of str)
head_tag        the head's tag matches one of these patterns
dep_tag         every other member's tag matches one of these patterns
lemma           some member has one of these lemmas
thresholds      a dict of measure names and least values: "chi2", "ll", "pmi", "phi", "t", "z"
                (-tc, -tl, -tm, -tp, -tt, -tz); a row passes with any one of them
all_thresholds  True: a row must pass all of them (-ta)
examples        k: a column "examples" with up to k example sentences per row

Values the program refuses raise depgram.OptionError; selection values that no word has are
warned about (depgram.InputWarning).)doc");
}

// Built at load time like the object for the sketch methods, with the function that adds table()
// to the class.
const Methods table_methods(&_add_table);

}  // namespace

// Stands outside the unnamed namespace so that other source files can link to it. A later call
// replaces the column set before.
void set_examples_column(ExamplesColumn column) { _examples_column() = std::move(column); }

}  // namespace depgram_py
