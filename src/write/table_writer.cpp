#include "write/table_writer.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "cli/config.h"
#include "cli/table_options.h"
#include "rate/ngram_assoc.h"
#include "read/dependencies.h"
#include "util/number_format.h"
#include "util/quick_double.h"

namespace dgx {

namespace {

constexpr std::size_t flush_size = 1 << 16;
// Kept::begin of a row not kept yet, whose text is still in the scratch string
constexpr std::size_t candidate = static_cast<std::size_t>(-1);

// Every NaN is written "nan", whatever its sign bit, so that readers see one spelling.
void _put_double(std::string& text, double value, std::size_t precision) {
    if (std::isnan(value))
        text += "nan";
    else
        append_double_quick(text, value, precision);
}

std::string_view _field(std::string_view text, std::size_t& at) {
    const std::size_t end = std::min(text.find('\t', at), text.size());
    std::string_view field = text.substr(at, end - at);
    at = end + 1;
    return field;
}

// Members' fields member by member: lemma and tag by bytes, parent by number, relation by bytes.
int _compare_members(std::string_view a, std::string_view b) {
    std::size_t at_a = 0, at_b = 0;
    for (std::size_t i = 0; at_a < a.size() || at_b < b.size(); ++i) {
        const std::string_view x = _field(a, at_a), y = _field(b, at_b);
        // parents are decimal numbers without leading zeros: the shorter one is smaller
        if (i % 4 == 2 && x.size() != y.size()) return x.size() < y.size() ? -1 : 1;
        const int c = x.compare(y);
        if (c != 0) return c;
    }
    return 0;
}

// The members of a row from the walk, spelled from the string stores.
void _spell_members(const NGram& ngram, const StringStores& strings, std::vector<TableMember>& members) {
    const std::size_t count = ngram.members_count();
    members.resize(count);
    for (std::size_t k = 0; k < count; ++k) {
        const NGram::Member& member = ngram.member(k);
        members[k] = {strings.lemmas.get(member.lemma()), strings.tags.get(member.tag()), member.parent_position,
                      dependency2cstring(member.dependency_code)};
    }
}

// The measures of a row from the walk in the order of table_measure_names(n): the walk's values
// and those the walk does not compute.
void _table_measures(unsigned n, const EvaluationTables& tables, const std::vector<double>& values,
                     std::vector<double>& measures) {
    measures.clear();
    measures.push_back(values[measure::chi_square]);
    measures.push_back(values[measure::log_likelihood]);
    measures.push_back(eval::g2(tables));
    if (n == 2) {
        for (std::size_t i = measure::first_pairs_only; i < measure::count; ++i) measures.push_back(values[i]);
        measures.push_back(eval::dice(tables));
        measures.push_back(eval::log_dice(tables));
        measures.push_back(eval::mi3(tables));
    }
    const NgramAssocValues nltk = ngram_assoc(tables);
    measures.push_back(nltk.student_t);
    measures.push_back(nltk.poisson_stirling);
    measures.push_back(nltk.jaccard);
    measures.push_back(nltk.mi_like);
    // pairs have their own PMI among the columns before
    if (n != 2) measures.push_back(nltk.pmi);
}

// A row's text: the members' fields, each followed by a tab...
void _append_members(std::string& text, const std::vector<TableMember>& members) {
    for (const TableMember& m : members) {
        text += m.lemma;
        text += '\t';
        text += m.tag;
        text += '\t';
        append_unsigned(text, m.parent);
        text += '\t';
        text += m.relation;
        text += '\t';
    }
}

// ... then the frequency, the cells and the measures, and the line's end.
void _append_numbers(std::string& text, std::uint64_t frequency, const std::vector<std::uint64_t>& cells,
                     const std::vector<double>& measures, std::size_t precision) {
    append_unsigned(text, frequency);
    for (std::uint64_t cell : cells) {
        text += '\t';
        append_unsigned(text, cell);
    }
    for (double value : measures) {
        text += '\t';
        _put_double(text, value, precision);
    }
    text += '\n';
}

// The unranked rows of a piece of the walk, as TableWriter::row writes them.
class TableRowFormatter : public RowFormatter {
public:
    TableRowFormatter(unsigned n, std::size_t precision, const StringStores& strings)
        : _n(n), _precision(precision), _strings(strings) {}

    void row(const NGram& ngram, const EvaluationTables& tables, const std::vector<double>& values,
             std::string& text) override {
        _spell_members(ngram, _strings, _members);
        _table_measures(_n, tables, values, _measures);
        _append_members(text, _members);
        _append_numbers(text, tables.frequencies().back(), tables.observed(), _measures, _precision);
    }

private:
    unsigned _n;
    std::size_t _precision;
    const StringStores& _strings;
    std::vector<TableMember> _members;
    std::vector<double> _measures;
};

}  // namespace

TableWriter::TableWriter(std::ostream& out, unsigned n, std::optional<std::size_t> sort_column,
                         std::optional<std::size_t> top, std::size_t precision, const StringStores* strings)
    : _out(out), _n(n), _sort_column(sort_column), _top(top), _precision(precision), _strings(strings) {
    _text.reserve(flush_size + 4096);
    for (unsigned k = 1; k <= n; ++k) {
        const std::string number = std::to_string(k);
        for (const char* column : {"lemma", "tag", "parent", "rel"}) {
            _text += column;
            _text += number;
            _text += '\t';
        }
    }
    _text += "freq";
    // cell t holds the members whose type bit (bit n - 1 - j for member j) is set
    const unsigned types = 1u << n;
    for (unsigned t = 0; t < types; ++t) {
        _text += "\to_";
        for (unsigned j = 0; j < n; ++j) _text += (t & (1u << (n - 1 - j))) ? static_cast<char>('1' + j) : '-';
    }
    for (std::string_view name : table_measure_names(n)) {
        _text += '\t';
        _text += name;
    }
    _text += '\n';
}

TableWriter::~TableWriter() {
    if (!_finished) finish();
}

void TableWriter::row(const NGram& ngram, const EvaluationTables& tables, const std::vector<double>& values) {
    _spell_members(ngram, *_strings, _members);
    _table_measures(_n, tables, values, _measures);
    // the full type is the last
    add(_members, tables.frequencies().back(), tables.observed(), _measures);
}

std::unique_ptr<RowFormatter> TableWriter::formatter() const {
    // ranked rows wait for all the others
    if (_sort_column || _strings == nullptr) return nullptr;
    return std::make_unique<TableRowFormatter>(_n, _precision, *_strings);
}

void TableWriter::write_rows(std::string_view text, std::size_t rows) {
    // rows past --top are dropped, as add() drops them; a row is one line
    if (_top && rows > *_top - _rows) {
        rows = *_top - _rows;
        std::size_t end = 0;
        for (std::size_t k = 0; k < rows; ++k) end = text.find('\n', end) + 1;
        text = text.substr(0, end);
    }
    _rows += rows;
    if (_text.size() + text.size() < flush_size) {
        _text += text;
        return;
    }
    _out.write(_text.data(), static_cast<std::streamsize>(_text.size()));
    _text.clear();
    _out.write(text.data(), static_cast<std::streamsize>(text.size()));
}

bool TableWriter::takes_rows() const { return !(_top && _rows >= *_top); }

void TableWriter::add(const std::vector<TableMember>& members, std::uint64_t frequency,
                      const std::vector<std::uint64_t>& cells, const std::vector<double>& measures) {
    const bool ranked = _sort_column.has_value();
    if (!ranked && _top && _rows >= *_top) return;
    if (ranked && _top && *_top == 0) return;
    ++_rows;

    // a frequency as a key keeps its order, and ties fall to the exact frequency below
    const double key = !ranked                              ? 0.0
                       : *_sort_column == sort_by_frequency ? static_cast<double>(frequency)
                                                            : measures[*_sort_column];
    Kept row{key, frequency, 0, 0, 0};
    // a full --top list gives up a row that its key or frequency alone ranks after the last kept
    // one, before any text is composed
    if (ranked && _top && _kept.size() == *_top && _key_order(row, _kept.front()) > 0) return;
    if (ranked) _row.clear();
    std::string& text = ranked ? _row : _text;
    _append_members(text, members);
    row.members_length = text.size() - 1;
    _append_numbers(text, frequency, cells, measures, _precision);

    if (!ranked) {
        _flush_if_full();
        return;
    }
    row.size = _row.size();
    const auto before = [this](const Kept& a, const Kept& b) { return _before(a, b); };
    if (!_top) {
        row.begin = _arena.size();
        _arena += _row;
        _kept.push_back(row);
        return;
    }
    // a heap whose front ranks last, so the row to give up is always at hand
    if (_kept.size() < *_top) {
        row.begin = _slots.size();
        _slots.push_back(_row);
        _kept.push_back(row);
        std::push_heap(_kept.begin(), _kept.end(), before);
    } else if (row.begin = candidate; _before(row, _kept.front())) {
        std::pop_heap(_kept.begin(), _kept.end(), before);
        row.begin = _kept.back().begin;  // the slot of the row given up
        _slots[row.begin] = _row;
        _kept.back() = row;
        std::push_heap(_kept.begin(), _kept.end(), before);
    }
}

std::string_view TableWriter::_text_of(const Kept& row) const {
    if (row.begin == candidate) return _row;
    if (_top) return _slots[row.begin];
    return std::string_view(_arena).substr(row.begin, row.size);
}

int TableWriter::_key_order(const Kept& a, const Kept& b) {
    const bool a_nan = std::isnan(a.key), b_nan = std::isnan(b.key);
    if (a_nan != b_nan) return b_nan ? -1 : 1;
    if (!a_nan && a.key != b.key) return a.key > b.key ? -1 : 1;
    if (a.frequency != b.frequency) return a.frequency > b.frequency ? -1 : 1;
    return 0;
}

bool TableWriter::_before(const Kept& a, const Kept& b) const {
    if (const int order = _key_order(a, b); order != 0) return order < 0;
    return _compare_members(_text_of(a).substr(0, a.members_length), _text_of(b).substr(0, b.members_length)) < 0;
}

void TableWriter::_flush_if_full() {
    if (_text.size() < flush_size) return;
    _out.write(_text.data(), static_cast<std::streamsize>(_text.size()));
    _text.clear();
}

void TableWriter::finish() {
    _finished = true;
    const auto before = [this](const Kept& a, const Kept& b) { return _before(a, b); };
    if (_top)
        std::sort_heap(_kept.begin(), _kept.end(), before);
    else
        std::stable_sort(_kept.begin(), _kept.end(), before);
    for (const Kept& row : _kept) {
        _text += _text_of(row);
        _flush_if_full();
    }
    _kept.clear();
    _arena.clear();
    _slots.clear();
    _out.write(_text.data(), static_cast<std::streamsize>(_text.size()));
    _text.clear();
    _out.flush();
}

}  // namespace dgx
