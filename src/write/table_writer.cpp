/*
 * Writes the table of N-grams in the order of the walk or ranked by a column. Unranked rows become
 * text at once, here or in a formatter whose pieces come back through write_rows. A ranked row is
 * kept as a key, a frequency and a slot number; the slot leads to a block with the N-gram's
 * address and raw numbers, or to finished text if the row came through add(). With a top limit the
 * kept rows form a heap. finish() puts them in order, spells those kept as blocks, and writes
 * everything out; the destructor calls it if nobody has.
 */
#include "write/table_writer.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>

#include "cli/config.h"
#include "cli/table_options.h"
#include "rate/ngram_assoc.h"
#include "rate/ngram_dice.h"
#include "read/dependencies.h"
#include "util/huge_pages.h"
#include "util/number_format.h"
#include "util/quick_double.h"
#include "util/tsv_field.h"

namespace dgx {

namespace {

// Buffered text goes to the stream once it reaches this many bytes.
constexpr std::size_t flush_size = 1 << 16;
// Kept::begin of a row not kept yet, whose text is still in the scratch string
constexpr std::size_t candidate = static_cast<std::size_t>(-1);
// bytes of a chunk of ranked rows: a few huge pages
constexpr std::size_t chunk_bytes = std::size_t(1) << 23;

// Every NaN is written "nan", whatever its sign bit, so that readers see one spelling.
void _put_double(std::string& text, double value, std::size_t precision) {
    if (std::isnan(value))
        text += "nan";
    else
        append_double_quick(text, value, precision);
}

// Members' fields member by member: lemma and tag by bytes, parent by number, relation by bytes.
int _compare_members(const std::vector<std::string>& a, const std::vector<std::string>& b) {
    const std::size_t count = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < count; ++i) {
        const std::string& x = a[i];
        const std::string& y = b[i];
        // parents are decimal numbers without leading zeros: the shorter one is smaller
        if (i % 4 == 2 && x.size() != y.size()) return x.size() < y.size() ? -1 : 1;
        // Parents that get here have equal length, so comparing their digits compares the numbers.
        // "9" and "10" were settled by length above; by bytes alone "10" would come first.
        const int c = x.compare(y);
        if (c != 0) return c;
    }
    // When one list begins with the whole of the other, the shorter comes first.
    return a.size() == b.size() ? 0 : a.size() < b.size() ? -1 : 1;
}

// The members of a row from the walk, spelled from the string stores.
void _spell_members(const NGram& ngram, const NGramLayout& layout, const StringStores& strings,
                    std::vector<TableMember>& members) {
    const std::size_t count = ngram.members_count();
    // The vector is reused from row to row; each element is overwritten below.
    members.resize(count);
    for (std::size_t k = 0; k < count; ++k) {
        const NGram::Member& member = ngram.member(k, layout);
        members[k] = {strings.lemmas.get(ngram.lemma(k, layout)), strings.tags.get(ngram.tag(k, layout)),
                      member.parent_position, dependency2cstring(member.dependency_code)};
    }
}

}  // namespace

// The order of the values must match table_measure_names, which heads the columns, and the
// shortcuts of _sort_key. Pairs have three common columns, the pair-only values, Dice, logDice and
// MI3, then four more. For any other n there are eleven: the same three and four, then PMI, Dice,
// logDice and MI3 over all members.
void table_measures(unsigned n, const EvaluationTables& tables, const std::vector<double>& values,
                    std::vector<double>& measures) {
    measures.clear();
    measures.push_back(values[measure::chi_square]);
    measures.push_back(values[measure::log_likelihood]);
    measures.push_back(eval::g2(tables));
    if (n == 2) {
        // These entries of values exist for pairs alone, so they must not be read for another n.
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
    // pairs have their own PMI, Dice, logDice and MI3 among the columns before
    if (n != 2) {
        measures.push_back(nltk.pmi);
        const NgramDiceValues dice = ngram_dice(tables);
        measures.push_back(dice.dice);
        measures.push_back(dice.log_dice);
        measures.push_back(dice.mi3);
    }
}

namespace {

// A row's text: the members' fields, each followed by a tab (quoted where a reader would misread
// them)...
void _append_members(std::string& text, const std::vector<TableMember>& members) {
    // Every field ends in a tab, the last one too, so the frequency can follow directly.
    for (const TableMember& m : members) {
        append_tsv_field(text, m.lemma);
        text += '\t';
        append_tsv_field(text, m.tag);
        text += '\t';
        append_unsigned(text, m.parent);
        text += '\t';
        append_tsv_field(text, m.relation);
        text += '\t';
    }
}

// The members' fields as they are, four per member, which the ranking compares.
void _member_fields(const std::vector<TableMember>& members, std::vector<std::string>& fields) {
    // The fields are taken without quoting, since added quotes would change how they sort.
    fields.clear();
    for (const TableMember& m : members) {
        fields.emplace_back(m.lemma);
        fields.emplace_back(m.tag);
        // The parent must stay third of the four: _compare_members knows it by its index.
        fields.push_back(std::to_string(m.parent));
        fields.emplace_back(m.relation);
    }
}

// ... then the frequency, the cells and the measures, and the line's end.
void _append_numbers(std::string& text, std::uint64_t frequency, const std::vector<std::uint64_t>& cells,
                     const std::vector<double>& measures, std::size_t precision) {
    // No tab goes before the frequency, because the members' fields end in one.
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
    TableRowFormatter(unsigned n, std::size_t precision, const StringStores& strings, const NGramLayout& layout)
        : _n(n), _precision(precision), _strings(strings), _layout(layout) {}

    void row(const NGram& ngram, const EvaluationTables& tables, const std::vector<double>& values,
             std::string& text) override {
        _spell_members(ngram, _layout, _strings, _members);
        table_measures(_n, tables, values, _measures);
        _append_members(text, _members);
        _append_numbers(text, tables.frequencies().back(), tables.observed(), _measures, _precision);
    }

private:
    unsigned _n;
    std::size_t _precision;
    const StringStores& _strings;
    NGramLayout _layout;
    // Working space reused for each row. Each formatter has its own, so pieces formatted at the
    // same time do not share it.
    std::vector<TableMember> _members;
    std::vector<double> _measures;
};

}  // namespace

// Composes the header line in _text without writing it yet, so it leaves with the first rows or in
// finish(). strings may be nullptr if rows come only through add(); row() needs it to spell the
// members.
TableWriter::TableWriter(std::ostream& out, unsigned n, std::optional<std::size_t> sort_column,
                         std::optional<std::size_t> top, std::size_t precision, const StringStores* strings,
                         const NGramLayout& layout)
    : _out(out),
      _n(n),
      _sort_column(sort_column),
      _top(top),
      _precision(precision),
      _strings(strings),
      _layout(layout) {
    // Leaves room for the row that takes the text past the flush size.
    _text.reserve(flush_size + 4096);
    // Gives lemma1, tag1, parent1, rel1, lemma2 and so on, in the order _append_members writes the
    // fields.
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
    // For n = 2 the names are o_--, o_-2, o_1- and o_12. A member is a single digit, which works
    // for n up to 9.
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
    // finish() sets _finished before anything else, so after an explicit call the destructor does
    // nothing more.
    if (!_finished) finish();
}

void TableWriter::row(const NGram& ngram, const EvaluationTables& tables, const std::vector<double>& values) {
    if (_sort_column) {
        // ranked: only what ranks the row now; its text once its place is known
        if (_top && *_top == 0) return;
        ++_rows;
        // The three pointers are valid only during this call. _store_candidate therefore copies
        // the numbers of a row that is kept, but of the N-gram only its address, so the record
        // must stay in place until finish() has run.
        _candidate = &ngram;
        _candidate_tables = &tables;
        _candidate_values = &values;
        _rank({_sort_key(tables, values), tables.frequencies().back(), candidate});
        // Without a candidate, _store_candidate takes the row to be one from add(), with its text
        // in _row.
        _candidate = nullptr;
        return;
    }
    _members_of(ngram);
    _measures_of(tables, values);
    // the full type is the last
    const std::size_t rows = _rows;
    add(_members, tables.frequencies().back(), tables.observed(), _measures);
    // add() raises _rows only for a row it takes, so the listener hears nothing of rows past the
    // limit.
    if (_listener && _rows != rows) _listener(ngram);
}

void TableWriter::_members_of(const NGram& ngram) { _spell_members(ngram, _layout, *_strings, _members); }

void TableWriter::_measures_of(const EvaluationTables& tables, const std::vector<double>& values) {
    table_measures(_n, tables, values, _measures);
}

// Finds the key without computing every measure where it can. Each shortcut must return exactly
// what _measures would hold at that column, or the order would disagree with the printed numbers.
double TableWriter::_sort_key(const EvaluationTables& tables, const std::vector<double>& values) {
    const std::size_t column = *_sort_column;
    // a frequency as a key keeps its order, and ties fall to the exact frequency
    if (column == sort_by_frequency) return static_cast<double>(tables.frequencies().back());
    // the columns the walk has computed, as _measures_of places them
    if (column <= measure::log_likelihood) return values[column];
    // Chi-square, log-likelihood and G2 come before the pair-only columns. G2 is not among the
    // walk's values, so as a key it takes the long way below. Column 4 of a pair reads values at
    // first_pairs_only + 1.
    constexpr std::size_t first_pair_column = 3;
    if (_n == 2 && column >= first_pair_column &&
        column < first_pair_column + measure::count - measure::first_pairs_only)
        return values[column - first_pair_column + measure::first_pairs_only];
    _measures_of(tables, values);
    return _measures[column];
}

// Returns nullptr also when there is a listener, which must be given each N-gram while finished
// text no longer has one, and when there are no stores to spell the members from.
std::unique_ptr<RowFormatter> TableWriter::formatter() const {
    // ranked rows wait for all the others
    if (_sort_column || _strings == nullptr || _listener) return nullptr;
    return std::make_unique<TableRowFormatter>(_n, _precision, *_strings, _layout);
}

void TableWriter::write_rows(std::string_view text, std::size_t rows) {
    // rows past --top are dropped, as add() drops them; a row is one line
    if (_top && rows > *_top - _rows) {
        // The subtraction cannot wrap, since unranked rows are never counted past the limit. With
        // a limit of 10 and 8 rows written, a piece of 5 is cut after its second line feed; with
        // no room left, the text becomes empty.
        rows = *_top - _rows;
        std::size_t end = 0;
        for (std::size_t k = 0; k < rows; ++k) end = text.find('\n', end) + 1;
        text = text.substr(0, end);
    }
    _rows += rows;
    // A small piece joins the buffer. A large one is written straight from its own memory, after
    // the buffer so that the rows stay in order.
    if (_text.size() + text.size() < flush_size) {
        _text += text;
        return;
    }
    _out.write(_text.data(), static_cast<std::streamsize>(_text.size()));
    _text.clear();
    _out.write(text.data(), static_cast<std::streamsize>(text.size()));
}

bool TableWriter::takes_rows() const { return !(_top && _rows >= *_top); }

// Takes a row whose members are already spelled. row() uses it for unranked rows; a ranked row
// given here is kept as finished text, as there is no record to spell it from later.
void TableWriter::add(const std::vector<TableMember>& members, std::uint64_t frequency,
                      const std::vector<std::uint64_t>& cells, const std::vector<double>& measures) {
    const bool ranked = _sort_column.has_value();
    if (!ranked && _top && _rows >= *_top) return;
    // Must come before _outranked: with a limit of 0 the empty list would count as full, and its
    // front would be read.
    if (ranked && _top && *_top == 0) return;
    ++_rows;
    if (!ranked) {
        _append_row(_text, members, frequency, cells, measures);
        _flush_if_full();
        return;
    }
    const double key = *_sort_column == sort_by_frequency ? static_cast<double>(frequency) : measures[*_sort_column];
    const Kept row{key, frequency, candidate};
    // Tested before any text is made, so a row that cannot be kept costs no formatting.
    if (_outranked(row)) return;
    _row.clear();
    _append_row(_row, members, frequency, cells, measures);
    // The text in _row may be quoted, so the plain fields are kept beside it to settle ties.
    _member_fields(members, _row_members);
    _rank(row);
}

void TableWriter::_append_row(std::string& text, const std::vector<TableMember>& members, std::uint64_t frequency,
                              const std::vector<std::uint64_t>& cells, const std::vector<double>& measures) const {
    _append_members(text, members);
    _append_numbers(text, frequency, cells, measures, _precision);
}

bool TableWriter::_outranked(const Kept& row) const {
    // The front of a full heap is the row that ranks last. Only a row clearly behind it by key and
    // frequency is turned away here; a tie returns false and is left to the members' order.
    return _top && _kept.size() == *_top && _key_order(row, _kept.front()) > 0;
}

// Keeps the row if it belongs among those wanted. With a limit of 2 and keys 9 and 5 kept, a row
// with 7 takes the place and slot of 5, and one with 4 is then dropped at the first test.
void TableWriter::_rank(Kept row) {
    if (_outranked(row)) return;
    const auto before = [this](const Kept& a, const Kept& b) { return _before(a, b); };
    if (!_top || _kept.size() < *_top) {
        row.slot = _slots;
        // The data must be in the slot before push_heap runs, because breaking a tie reads the
        // members through it.
        _store_candidate(row.slot);
        if (_kept.size() == _kept.capacity()) _grow_kept();
        _kept.push_back(row);
        // a heap whose front ranks last, so the row to give up is always at hand
        if (_top) std::push_heap(_kept.begin(), _kept.end(), before);
        return;
    }
    // A row equal to the last one in everything does not replace it, so the earlier stays.
    if (!_before(row, _kept.front())) return;
    // Moves the row that ranks last to the back, where it can be overwritten. Reusing its slot
    // keeps the number of slots within the limit.
    std::pop_heap(_kept.begin(), _kept.end(), before);
    row.slot = _kept.back().slot;  // the slot of the row given up
    _store_candidate(row.slot);
    _kept.back() = row;
    std::push_heap(_kept.begin(), _kept.end(), before);
}

void TableWriter::_grow_kept() {
    // its first touch in huge pages: the ranking of a large table keeps millions of rows
    std::vector<Kept> grown;
    // Starts at 1024 rows and doubles from there, so each row is moved only a few times on
    // average.
    grown.reserve(std::max<std::size_t>(1024, 2 * _kept.capacity()));
    // Has to come before assign, which is the first to write to the new memory.
    advise_huge_pages(grown.data(), grown.capacity() * sizeof(Kept));
    grown.assign(_kept.begin(), _kept.end());
    _kept.swap(grown);
}

// A block: the N-gram's address, then the frequencies, then the values' bits.
std::uint64_t* TableWriter::_block(std::size_t slot) const {
    // The high bits of the slot choose the chunk and the low _chunk_shift bits the block in it.
    // With a shift of 3, slot 21 is block 5 of chunk 2.
    return _chunks[slot >> _chunk_shift].get() + (slot & ((std::size_t(1) << _chunk_shift) - 1)) * _block_words;
}

void TableWriter::_store_candidate(std::size_t slot) {
    // A new slot is always the next number; a reused one is smaller and leaves the count alone.
    if (slot == _slots) ++_slots;
    if (_candidate == nullptr) {
        _texts[slot] = {_row, _row_members};
        return;
    }
    // A reused slot may have held a text row. Its entry must go, or _ngram_of would still take the
    // slot for text.
    if (!_texts.empty()) _texts.erase(slot);
    const std::vector<std::uint64_t>& frequencies = _candidate_tables->frequencies();
    const std::vector<double>& values = *_candidate_values;
    if (_block_words == 0) {
        // Set by the first row, so every later one must have as many frequencies and values. A
        // pair's four frequencies and six values make 11 words or 88 bytes: 65536 such blocks fall
        // short of chunk_bytes, so the shift goes on to 17. A limit of 100 stops it at 128 blocks.
        _block_words = 1 + frequencies.size() + values.size();
        // a chunk of at least chunk_bytes, or of room for every row --top keeps
        while ((std::size_t(1) << _chunk_shift) * _block_words * sizeof(std::uint64_t) < chunk_bytes &&
               (!_top || (std::size_t(1) << _chunk_shift) < *_top))
            ++_chunk_shift;
    }
    // Adding a chunk leaves the earlier ones where they are, so no block is ever copied to make
    // room.
    while (_chunks.size() <= slot >> _chunk_shift) {
        const std::size_t words = (std::size_t(1) << _chunk_shift) * _block_words;
        // new without an initialiser leaves the words unwritten, so the advice below still
        // precedes their first use.
        _chunks.emplace_back(new std::uint64_t[words]);
        advise_huge_pages(_chunks.back().get(), words * sizeof(std::uint64_t));
    }
    std::uint64_t* block = _block(slot);
    block[0] = reinterpret_cast<std::uintptr_t>(_candidate);
    std::copy(frequencies.begin(), frequencies.end(), block + 1);
    // Keeps the exact bits, so that the measures computed in finish() start from the same values
    // as the key did.
    std::transform(values.begin(), values.end(), block + 1 + frequencies.size(),
                   [](double value) { return std::bit_cast<std::uint64_t>(value); });
}

const NGram* TableWriter::_ngram_of(std::size_t slot) const {
    // nullptr means that the slot holds text. The empty test saves the lookup when no row came
    // through add().
    if (!_texts.empty() && _texts.count(slot) != 0) return nullptr;
    return reinterpret_cast<const NGram*>(static_cast<std::uintptr_t>(_block(slot)[0]));
}

const NGram* TableWriter::_ngram_of(const Kept& row) const {
    // A row still being ranked has no slot to read, so its N-gram is the current candidate, which
    // is nullptr for a row from add().
    return row.slot == candidate ? _candidate : _ngram_of(row.slot);
}

// Must give the same fields in the same order as _member_fields, since rows of both kinds are
// compared with each other.
std::vector<std::string> TableWriter::_member_fields_of(const Kept& row) const {
    if (const NGram* ngram = _ngram_of(row)) {
        std::vector<std::string> fields;
        const std::size_t count = ngram->members_count();
        for (std::size_t k = 0; k < count; ++k) {
            const NGram::Member& member = ngram->member(k, _layout);
            fields.emplace_back(_strings->lemmas.get(ngram->lemma(k, _layout)));
            fields.emplace_back(_strings->tags.get(ngram->tag(k, _layout)));
            fields.push_back(std::to_string(member.parent_position));
            fields.emplace_back(dependency2cstring(member.dependency_code));
        }
        return fields;
    }
    return row.slot == candidate ? _row_members : _texts.at(row.slot).members;
}

// Negative when a ranks first: larger keys come first, then larger frequencies. NaN needs a rule
// of its own, because every comparison with it is false and sorting would lose its consistent
// order; it goes after all numbers, and two NaNs are tied.
int TableWriter::_key_order(const Kept& a, const Kept& b) {
    const bool a_nan = std::isnan(a.key), b_nan = std::isnan(b.key);
    if (a_nan != b_nan) return b_nan ? -1 : 1;
    if (!a_nan && a.key != b.key) return a.key > b.key ? -1 : 1;
    // Also separates counts too large for a double to tell apart, such as 2^53 and 2^53 + 1, which
    // give the same key.
    if (a.frequency != b.frequency) return a.frequency > b.frequency ? -1 : 1;
    return 0;
}

int TableWriter::_member_order(const Kept& a, const Kept& b) const {
    const NGram* x = _ngram_of(a);
    const NGram* y = _ngram_of(b);
    // If either row is kept as text, both are compared as spelled fields.
    if (x == nullptr || y == nullptr) return _compare_members(_member_fields_of(a), _member_fields_of(b));
    // the same order as the members' fields compared field by field, without composing them
    const std::size_t count = std::min(x->members_count(), y->members_count());
    for (std::size_t k = 0; k < count; ++k) {
        const NGram::Member& p = x->member(k, _layout);
        const NGram::Member& q = y->member(k, _layout);
        const std::uint32_t p_lemma = x->lemma(k, _layout), q_lemma = y->lemma(k, _layout);
        // Equal ids mean the same string, so only different ones are compared, by spelling and not
        // by number. strcmp orders bytes as unsigned, as std::string does.
        if (p_lemma != q_lemma)
            if (const int c = std::strcmp(_strings->lemmas.get(p_lemma), _strings->lemmas.get(q_lemma)); c != 0)
                return c;
        const std::uint16_t p_tag = x->tag(k, _layout), q_tag = y->tag(k, _layout);
        if (p_tag != q_tag)
            if (const int c = std::strcmp(_strings->tags.get(p_tag), _strings->tags.get(q_tag)); c != 0) return c;
        // Comparing the numbers agrees with _compare_members, which puts the shorter decimal
        // first.
        if (p.parent_position != q.parent_position) return p.parent_position < q.parent_position ? -1 : 1;
        if (p.dependency_code != q.dependency_code)
            if (const int c = std::strcmp(dependency2cstring(p.dependency_code), dependency2cstring(q.dependency_code));
                c != 0)
                return c;
    }
    if (x->members_count() != y->members_count()) return _compare_members(_member_fields_of(a), _member_fields_of(b));
    return 0;
}

// False both ways for rows equal in everything, as the heap and sort functions require.
bool TableWriter::_before(const Kept& a, const Kept& b) const {
    if (const int order = _key_order(a, b); order != 0) return order < 0;
    return _member_order(a, b) < 0;
}

// Turns a kept row back into what the walk supplied and from there takes the same steps as an
// unranked row, so the text does not depend on ranking.
void TableWriter::_write_kept(const Kept& row) {
    const NGram* ngram = _ngram_of(row.slot);
    if (ngram == nullptr) {
        // A text row is already complete, and it has no N-gram to give the listener.
        _text += _texts.at(row.slot).text;
        return;
    }
    // Made for the first row that needs it and filled anew for each one after.
    if (!_tables) _tables = std::make_unique<EvaluationTables>(ContingencyLayout::init(_n));
    const std::uint64_t* block = _block(row.slot);
    const std::size_t types = _tables->layout().types;
    // Word 0 is the address, the next words are the frequencies and the rest the values: for a
    // pair, words 1 to 4 and 5 to 10. The observed cells are not stored, but come from the
    // frequencies through _tables.
    _frequencies.assign(block + 1, block + 1 + types);
    _tables->assign(_frequencies);
    _values.resize(_block_words - 1 - types);
    std::transform(block + 1 + types, block + _block_words, _values.begin(),
                   [](std::uint64_t bits) { return std::bit_cast<double>(bits); });
    _members_of(*ngram);
    _measures_of(*_tables, _values);
    _append_row(_text, _members, row.frequency, _tables->observed(), _measures);
    // Called in rank order here, and only for rows that stayed to the end.
    if (_listener) _listener(*ngram);
}

void TableWriter::_prefetch(std::size_t slot) const {
    // Reads the address from the slot's block, so that block should already be in the cache.
    if (const NGram* ngram = _ngram_of(slot)) {
        __builtin_prefetch(ngram);
        // A record need not start on a cache line, so this reaches the second line it may run
        // into.
        __builtin_prefetch(reinterpret_cast<const char*>(ngram) + 63);
    }
}

void TableWriter::_flush_if_full() {
    if (_text.size() < flush_size) return;
    _out.write(_text.data(), static_cast<std::streamsize>(_text.size()));
    _text.clear();
}

void TableWriter::finish() {
    // Set first, so that the destructor does not start again if this call ends early.
    _finished = true;
    if (_top) {
        const auto before = [this](const Kept& a, const Kept& b) { return _before(a, b); };
        // Puts the best row first. It must use the same order as the heap was built with.
        std::sort_heap(_kept.begin(), _kept.end(), before);
    } else {
        // equal rows keep the walk's order, which is the slots' order
        std::sort(_kept.begin(), _kept.end(), [this](const Kept& a, const Kept& b) {
            if (const int order = _key_order(a, b); order != 0) return order < 0;
            if (const int order = _member_order(a, b); order != 0) return order < 0;
            // Without a limit each row gets the next slot and none is reused, so the smaller slot
            // came earlier.
            return a.slot < b.slot;
        });
    }
    // the kept rows are scattered over memory: load a block a few rows ahead, its N-gram fewer
    constexpr std::size_t ahead = 8;
    for (std::size_t i = 0; i < _kept.size(); ++i) {
        // The block is fetched 16 rows ahead and the N-gram 8, because the N-gram's address is in
        // the block and has to arrive first. _block_words is 0 when all rows are text, and then
        // there are no blocks to fetch.
        if (i + 2 * ahead < _kept.size() && _block_words != 0) {
            const std::uint64_t* block = _block(_kept[i + 2 * ahead].slot);
            __builtin_prefetch(block);
            // A block can be longer than one cache line, so its last word is asked for too.
            __builtin_prefetch(block + _block_words - 1);
        }
        if (i + ahead < _kept.size() && _block_words != 0) _prefetch(_kept[i + ahead].slot);
        _write_kept(_kept[i]);
        _flush_if_full();
    }
    // The rows are dropped only after the last is written, since both their order and their text
    // are read through the slots.
    _kept.clear();
    _chunks.clear();
    _slots = 0;
    _texts.clear();
    // Writes what is still buffered, which is the header alone if there were no rows.
    _out.write(_text.data(), static_cast<std::streamsize>(_text.size()));
    _text.clear();
    _out.flush();
}

}  // namespace dgx
