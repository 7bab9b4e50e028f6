/*
 * Turns the results of a run into tab-separated text: accepted N-grams with their cells and
 * measures, counter summaries, filter rule counts and context lists. Text gathers in a Block and
 * reaches the stream in large writes, so what is still held appears only after a flush or when the
 * Block is destroyed. _walk passes over the full-type N-grams once and feeds the accepted ones to
 * a Block, an observer or both; write and walk_rows differ only in what they hand it. Writers of
 * whole outputs flush the Block before the stream, since the reverse order would leave the tail
 * behind.
 */
#include "write/writer.h"

#include <algorithm>
#include <array>
#include <boost/progress.hpp>
#include <charconv>
#include <climits>
#include <cstdint>
#include <cstring>
#include <memory>
#include <span>
#include <sstream>
#include <string_view>

#include "cli/config.h"
#include "cli/notifier.h"
#include "read/dependencies.h"
#include "util/number_format.h"
#include "util/quick_double.h"

namespace dgx {

namespace {

// Collects text and hands it to the stream in large pieces: the output datafile has millions of
// blocks, and per-field stream insertions (sentry, locale, virtual calls) would dominate.
class Block {
public:
    // After a spill at most 65,535 of the 131,072 bytes are in use, so a following record of up to
    // 64 KiB fits without a forced flush in its middle.
    static constexpr std::size_t flush_size = 1 << 16;

    explicit Block(std::ostream& out) : _out(out), _text(new char[capacity]) {}
    // Text still held is written here, so the stream has to outlive the Block.
    ~Block() { flush(); }
    Block(const Block&) = delete;
    Block& operator=(const Block&) = delete;

    void put(char c) {
        _room(1);
        _text[_size++] = c;
    }
    // Keeps the output in order for a string of any length: held text goes out first, and a string
    // longer than the whole buffer is then written directly. With 131,000 bytes held, a 100-byte
    // string finds only 72 free, so the buffer is flushed and the string starts it anew.
    void put(std::string_view s) {
        if (s.size() > capacity - _size) {
            flush();
            if (s.size() > capacity) {
                _out.write(s.data(), static_cast<std::streamsize>(s.size()));
                return;
            }
        }
        std::memcpy(_text.get() + _size, s.data(), s.size());
        _size += s.size();
    }
    void put(const char* s) { put(std::string_view(s)); }
    void put_unsigned(std::uint64_t value) {
        // The largest 64-bit value has 20 digits, so with 24 bytes free to_chars cannot run out of
        // room and its result needs no error check.
        _room(24);
        _size = static_cast<std::size_t>(std::to_chars(_text.get() + _size, _text.get() + capacity, value).ptr -
                                         _text.get());
    }
    void put_double(double value, std::size_t precision) {
        // The number is appended, so without this each value would carry the ones before it.
        // Reusing the string spares an allocation per value.
        _number.clear();
        append_double_quick(_number, value, precision);
        put(std::string_view(_number));
    }

    // Hands the collected text over once enough has piled up.
    void spill() {
        if (_size >= flush_size) flush();
    }
    // Passes the text to the stream without flushing the stream itself.
    void flush() {
        if (_size == 0) return;
        _out.write(_text.get(), static_cast<std::streamsize>(_size));
        _size = 0;
    }

private:
    static constexpr std::size_t capacity = 2 * flush_size;

    void _room(std::size_t bytes) {
        if (capacity - _size < bytes) flush();
    }

    std::ostream& _out;
    std::unique_ptr<char[]> _text;
    std::size_t _size = 0;
    std::string _number;
};

// The label of every dependency code with its length, made once.
std::string_view _label(unsigned char code) {
    // The 256 entries cover each value of an unsigned char, so the lookup needs no range check.
    // The views do not own their text, which has to stay valid for the rest of the program.
    static const auto labels = [] {
        std::array<std::string_view, 256> table;
        for (std::size_t c = 0; c < table.size(); ++c) table[c] = dependency2cstring(static_cast<unsigned char>(c));
        return table;
    }();
    return labels[code];
}

// The member holds numbers, not text, so strings has to be the stores those numbers came from.
void _put_member(Block& block, unsigned position, const NGram::Member* member, const StringStores& strings) {
    block.put_unsigned(position);
    block.put('\t');
    block.put(strings.lemmas.view(member->lemma()));
    block.put('\t');
    block.put(strings.tags.view(member->tag()));
    block.put('\t');
    block.put_unsigned(member->parent_position);
    block.put('\t');
    block.put(_label(member->dependency_code));
    block.put('\n');
}

void _put_members(Block& block, const NGram* ngram, const StringStores& strings) {
    const std::size_t count = ngram->members_count();
    for (std::size_t k = 0; k < count; ++k)
        _put_member(block, static_cast<unsigned>(k + 1), &ngram->member(k), strings);
}

void _put_tables(Block& block, const EvaluationTables& tables) {
    const std::vector<std::uint64_t>& observed = tables.observed();
    for (std::size_t t = 0; t < observed.size(); ++t) {
        if (t != 0) block.put('\t');
        block.put_unsigned(observed[t]);
    }
    block.put('\n');
}

void _put_stats(Block& block, const std::vector<double>& values, std::size_t precision) {
    for (std::size_t i = 0; i < values.size(); ++i) {
        // The tab goes before each value but the first: no line ends in a tab, and an empty list
        // gives a bare line feed.
        if (i != 0) block.put('\t');
        block.put_double(values[i], precision);
    }
    block.put('\n');
}

// Writes one line for each of the n positions, with a star where the type has no member. Position
// i belongs to bit n - i, so the first position is the highest bit: with n = 3, type 5 (binary
// 101) has members at 1 and 3 and a star at 2.
void _put_n_members(Block& block, const NGram* gram, const StringStores& strings) {
    const unsigned n = settings::n;
    const std::uint8_t type = gram->type();
    const NGram::Member* cursor = gram->members();
    for (unsigned i = 1; i <= n; ++i) {
        if (type & (1u << (n - i))) {
            _put_member(block, i, cursor, strings);
            // Only members that are present are stored, so the cursor moves on set bits alone; for
            // type 5 the second stored member is the one at position 3.
            ++cursor;
        } else {
            block.put_unsigned(i);
            block.put("\t*\n");
        }
    }
}

// Writes context lines without a call per field. The lemma and tag strings, each with its tab,
// are copied once into one piece of text for the whole file (which names a lemma and a tag on
// each of tens of millions of lines); the lines go into a buffer that is handed to the block in
// large pieces.
class ContextLines {
public:
    // Pieces are added in index order, so piece i is the text of lemma or tag number i, as put()
    // expects. Strings added to the stores afterwards are not known here.
    explicit ContextLines(const StringStores& strings) {
        for (unsigned long i = 0; i < strings.lemmas.size(); ++i)
            _lemmas.add(strings.lemmas.get(static_cast<unsigned int>(i)));
        for (unsigned long i = 0; i < strings.tags.size(); ++i)
            _tags.add(strings.tags.get(static_cast<unsigned char>(i)));
        _lemmas.close();
        _tags.close();
        // lemma and tag with their tabs, the count's digits, the line feed, and room for the
        // whole-word copies below
        _longest_line = _lemmas.longest + _tags.longest + 10 + 1 + Pieces::over_copy;
        // Twice the longest line ensures that an emptied buffer passes the room check in put(),
        // even if one lemma alone exceeds 64 KiB.
        _buffer.resize(std::max<std::size_t>(std::size_t{1} << 16, 2 * _longest_line));
    }

    // The lines of the entries whose narrow flag equals narrow, then a line feed.
    void put(Block& block, std::span<const PartOfContext> entries, bool narrow) {
        char* const begin = _buffer.data();
        char* const end = begin + _buffer.size();
        char* p = begin;
        for (const PartOfContext& part : entries) {
            if (part.narrow() != narrow) continue;
            // The copies below check no bounds, so room for a longest line is required first. A
            // line itself uses at most _longest_line - 16 bytes, which also leaves space for the
            // closing line feed after the loop.
            if (static_cast<std::size_t>(end - p) < _longest_line) {
                block.put(std::string_view(begin, static_cast<std::size_t>(p - begin)));
                p = begin;
            }
            // Has to run from left to right: a short copy writes past its own end, and the next
            // field covers the surplus. A two-letter tag with its tab moves p by 3 although 16
            // bytes were written.
            p = _lemmas.copy(p, part.lemma());
            p = _tags.copy(p, part.tag());
            // The mask keeps the count's bits of the field. The result has to fit the ten
            // characters reserved for it in _longest_line.
            p = std::to_chars(p, p + 10, part.frequency & PartOfContext::_max_frequency).ptr;
            *p++ = '\n';
        }
        *p++ = '\n';
        block.put(std::string_view(begin, static_cast<std::size_t>(p - begin)));
    }

private:
    // Strings followed by a tab, one after the other; piece i is text[at[i], at[i + 1]).
    struct Pieces {
        // short pieces are copied as one fixed-size word; the text ends with that many spare bytes
        static constexpr std::size_t over_copy = 16;

        std::string text;
        // Holds one offset more than there are pieces, so the last piece has an end like the
        // others. Adding "cat" and "a" gives 0, 4 and 6, and a longest of 4 with the tab.
        std::vector<std::size_t> at{0};
        std::size_t longest = 0;

        void add(std::string_view s) {
            text.append(s);
            text.push_back('\t');
            at.push_back(text.size());
            longest = std::max(longest, s.size() + 1);
        }
        // Belongs after the last add(). Without the padding, copying a short last piece would read
        // past the text; a piece added later would take the padding in as its own.
        void close() { text.append(over_copy, '\0'); }
        // Returns the place after the piece, not after the bytes written. The target needs at
        // least 16 writable bytes even for a piece of one character.
        char* copy(char* to, std::size_t i) const {
            const char* from = text.data() + at[i];
            const std::size_t length = at[i + 1] - at[i];
            if (length <= over_copy)
                std::memcpy(to, from, over_copy);
            else
                std::memcpy(to, from, length);
            return to + length;
        }
    };

    Pieces _lemmas, _tags;
    std::size_t _longest_line;
    std::string _buffer;
};

}  // namespace

// The position comes as a byte but is written in digits, because _put_member takes it as unsigned.
// As in the other _print functions, the text reaches out when the local Block is destroyed, and
// out is not flushed.
void _print_member(std::ostream& out, unsigned char position, NGram::Member const* member,
                   const StringStores& strings) {
    Block block(out);
    _put_member(block, position, member, strings);
}

void _print_members(std::ostream& out, NGram const* ngram, const StringStores& strings) {
    Block block(out);
    _put_members(block, ngram, strings);
}

void _print_tables(std::ostream& out, EvaluationTables const& tables) {
    Block block(out);
    _put_tables(block, tables);
}

void _print_stats(std::ostream& out, std::vector<double> const& values) {
    Block block(out);
    _put_stats(block, values, settings::precision);
}

void _print_n_members(std::ostream& stream, NGram const* gram, const StringStores& strings) {
    Block block(stream);
    _put_n_members(block, gram, strings);
}

// Building ContextLines copies all lemmas and tags, which is done here for a single list;
// write_contexts builds it once for all its lists.
void _print_context(std::ostream& file, std::span<const PartOfContext> entries, bool narrow,
                    const StringStores& strings) {
    Block block(file);
    ContextLines(strings).put(block, entries, narrow);
}

namespace {

// The walk both outputs share: sieves, thresholds, then the block (when block and strings are
// given) and the observer (when given).
void _walk(const NGramStore& store, const StringStores* strings, Block* block, RowObserver* observer) {
    const ThresholdTest test;
    std::vector<double> values(test.size(), 0.0);
    const std::uint8_t full = store.layout().full_type;

    boost::progress_display bar(store.count(full) != 0 ? store.count(full) : 1, notifier::progress.stream(), "", "",
                                "");
    const std::size_t precision = settings::precision;

    EvaluationTables tables;
    auto put_block = [&](const NGram* ngram, const std::vector<std::uint64_t>& frequencies) {
        // Counted before the tests, so rejected N-grams move the bar too and it reaches its total.
        ++bar;
        // The tests go from raw frequencies to the tables made from them and then to the measures,
        // so a row rejected early costs none of the later work. The tables must be assigned before
        // the second test reads them.
        if (!passes_frequency_sieve(frequencies)) return;
        tables.assign(frequencies);
        if (!passes_estimated_frequency_sieve(tables)) return;
        if (!test.accept(tables, values)) return;

        // The tables and values are reused for the next row, so an observer has to copy what it
        // wants to keep.
        if (observer != nullptr) observer->row(*ngram, tables, values);
        // Without a block, strings may be null too, so nothing below may run.
        if (block == nullptr) return;
        _put_members(*block, ngram, *strings);
        _put_tables(*block, tables);
        _put_stats(*block, values, precision);
        block->put('\n');
        block->spill();
    };
    if (store.derived()) {
        // the cells were derived in walk order: no lookups
        const SubNGramCounts& cells = store.derived_counts();
        // Indexed by type: entry 0 is the header's frequency and stays the same for the whole
        // walk, entry full is the N-gram's own, and those between come from the derived cells.
        // With full = 3, entries 1 and 2 are cells.
        std::vector<std::uint64_t> frequencies(store.layout().types_count, 0);
        frequencies[0] = store.frequency(*store.header());
        std::size_t rank = 0;
        const NGramStore::Table& table = store.table(full);
        // the walk jumps about the pools: start loading records a few steps ahead
        constexpr std::size_t ahead = 8;
        auto coming = table.begin();
        // Starts 8 places ahead, or at the end of a shorter table. The loop moves both iterators
        // by one, so the distance holds until this one reaches the end.
        for (std::size_t k = 0; k < ahead && coming != table.end(); ++k) ++coming;
        for (const NGram* ngram : table) {
            if (coming != table.end()) {
                __builtin_prefetch(*coming);
                ++coming;
            }
            for (unsigned t = 1; t < full; ++t) frequencies[t] = cells.cell(t, rank);
            frequencies[full] = store.frequency(*ngram);
            put_block(ngram, frequencies);
            // Cells are addressed by place in the walk. A rejected row only returns from the
            // lambda, so the rank still advances; otherwise later N-grams would get the cells of
            // others.
            ++rank;
        }
    } else {
        NGramsProcessor walker(store);
        while (walker.next()) put_block(walker.current(), walker.frequencies());
    }
}

}  // namespace

void write(std::ostream& out, const NGramStore& store, const StringStores& strings, RowObserver* observer) {
    out.precision(static_cast<std::streamsize>(settings::precision));
    Block block(out);
    _walk(store, &strings, &block, observer);
    // Each N-gram already ends in an empty line; this adds one more, and it is the whole output
    // when no N-gram is accepted.
    block.put('\n');
    block.flush();
    out.flush();
}

void walk_rows(const NGramStore& store, RowObserver& observer) { _walk(store, nullptr, nullptr, &observer); }

void write_stats(std::ostream& file, const std::vector<NamedDataFileStats>& stats, const MultiRulesFilter& filter,
                 unsigned long lemmas, unsigned long tags, const NGramStore& store) {
    const bool filtering = filter.is_on();
    Block block(file);
    // "# of 2-grams"
    std::string grams = "# of ";
    grams += std::to_string(static_cast<unsigned>(settings::n));
    grams += "-grams ";

    // head may view a temporary such as a joined string, which lives until the call ends; its text
    // has been taken over by then.
    auto counter = [&](std::string_view head, std::uint64_t value) {
        block.put(head);
        block.put_unsigned(value);
        block.put('\n');
    };
    auto counters = [&](std::uint64_t words, std::uint64_t sentences, std::uint64_t extracted, std::uint64_t passed,
                        std::uint64_t filtered) {
        counter("# of words: ", words);
        counter("# of sentences: ", sentences);
        counter(grams + "extracted: ", extracted);
        if (filtering) {
            counter(grams + "passed: ", passed);
            counter(grams + "filtered: ", filtered);
        }
        block.put('\n');
    };

    // sums as wide as the counters: 64 bits in the 64-bit build, 32 in the 32-bit one
    std::size_t words = 0, sentences = 0, extracted = 0, passed = 0, filtered = 0;
    for (const NamedDataFileStats& record : stats) {
        block.put("Statistics for datafile ");
        block.put(record.name);
        block.put(":\n");
        counters(record.words, record.sentences, record.extracted, record.passed, record.filtered);
        // The overall figures are added up from the records, so an empty list gives zeros.
        words += record.words;
        sentences += record.sentences;
        extracted += record.extracted;
        passed += record.passed;
        filtered += record.filtered;
    }
    block.put("Overall datafiles statistics:\n");
    counters(words, sentences, extracted, passed, filtered);

    block.put("Strings storage statistics:\n");
    counter("# of unique lemmas: ", lemmas);
    counter("# of unique tags: ", tags);
    block.put('\n');

    const unsigned n = settings::n;
    block.put_unsigned(n);
    block.put("-grams storage statistics:\n");
    // One bit per position: n = 3 gives 7, so the lines run over types 0 to 7.
    const unsigned full = (1u << n) - 1;
    for (unsigned t = 0; t <= full; ++t) {
        block.put("# of unique ");
        block.put_unsigned(n);
        block.put("-grams of type ");
        block.put_unsigned(t);
        block.put(": ");
        // Type 0 is written as 1 without asking the store; _walk likewise takes its frequency from
        // the store's one header.
        block.put_unsigned(t == 0 ? 1 : store.count(static_cast<unsigned char>(t)));
        block.put('\n');
    }
    block.put('\n');
    block.flush();
    file.flush();
}

// Writes a section per file in the order of the map's keys, then the overall one, which comes from
// filter.run_stats and is not added up from the files.
void write_morphologic_filter_stats(std::ostream& file, const std::map<std::string, Filter::Stats>& file_stats,
                                    const MultiRulesFilter& filter) {
    Block block(file);
    const unsigned n = settings::n;
    auto rule_lines = [&](const Filter::Stats& stats) {
        for (std::size_t r = 0; r < filter.rules.size(); ++r) {
            for (const std::string& pattern : filter.rules[r]) {
                block.put(' ');
                block.put(pattern);
            }
            block.put('\t');
            // Counts belong to rules by index. Where there are fewer counts than rules, the rest
            // show 0: with three rules and two counts, the third does.
            block.put_unsigned(r < stats.rule_counts.size() ? stats.rule_counts[r] : 0);
            block.put('\n');
        }
    };
    for (const auto& [path, stats] : file_stats) {
        block.put("Passed ");
        block.put_unsigned(n);
        block.put("-grams statistics for datafile ");
        block.put(path);
        block.put(":\n");
        rule_lines(stats);
        block.put('\n');
    }
    block.put("Overall passed ");
    block.put_unsigned(n);
    block.put("-grams statistics:\n");
    rule_lines(filter.run_stats);
    block.put('\n');
    block.flush();
    file.flush();
}

// Goes from the full type down to type 1. Each N-gram gives its position lines, an empty line, its
// context lines and another empty line. Entries with the narrow flag are written for the full type
// only, as a group before the others.
void write_contexts(std::ostream& file, const NGramStore& store, const StringStores& strings) {
    const unsigned full = store.layout().full_type;
    std::size_t stored = 0;
    // Leaves out type 0 like the main loop, so the total matches the number of steps.
    for (unsigned t = 1; t <= full; ++t) stored += store.count(static_cast<unsigned char>(t));
    boost::progress_display bar(stored != 0 ? stored : 1, notifier::progress.stream(), "", "", "");

    ContextLines lines(strings);
    Block block(file);
    std::vector<PartOfContext> entries;  // one list at a time, in list order
    ContextSortSpace space;
    std::vector<const NGram*> grams;
    for (unsigned t = full; t >= 1; --t) {
        const auto& table = store.table(static_cast<unsigned char>(t));
        // The pointers are copied so that N-grams further on can be reached by index.
        grams.assign(table.begin(), table.end());
        // The lists lie scattered over the memory: each is three dependent loads away (record,
        // list, entries), started at three distances ahead of the N-gram being written.
        constexpr std::size_t ahead = 4;
        for (std::size_t i = 0; i < grams.size(); ++i) {
            // Each stage reads what an earlier one started to load: the list is found through the
            // record, the entries through the list. N-gram 20 has its record started at i = 8, its
            // list at 12 and its entries at 16, and is written at 20.
            if (i + 3 * ahead < grams.size()) grams[i + 3 * ahead]->prefetch(store.layout());
            if (i + 2 * ahead < grams.size())
                if (const ContextList* list = grams[i + 2 * ahead]->context_list(store.layout()))
                    __builtin_prefetch(list);
            if (i + ahead < grams.size())
                if (const ContextList* list = grams[i + ahead]->context_list(store.layout())) list->prefetch();
            const NGram* gram = grams[i];
            _put_n_members(block, gram, strings);
            block.put('\n');
            // entries is reused, so an N-gram without a list has to empty it; otherwise the
            // previous N-gram's lines would be written again.
            if (const ContextList* list = gram->context_list(store.layout()))
                list->sorted(entries, space);
            else
                entries.clear();
            // put() closes a group with a line feed even when nothing matches, so a full-type
            // N-gram has two groups and the others one, whatever their lists hold.
            if (t == full) lines.put(block, entries, true);
            lines.put(block, entries, false);
            block.put('\n');
            ++bar;
            block.spill();
        }
    }
    block.put('\n');
    block.flush();
    file.flush();
}

}  // namespace dgx
