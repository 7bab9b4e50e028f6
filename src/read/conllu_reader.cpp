/*
 * Reads CoNLL-U text block by block and hands its words to a SentenceBuilder. next() pulls lines
 * through _getline(), which calls _fill() when a block runs out; a blank line closes a sentence
 * through _complete(), which lists it or skips it if its heads form no tree. A malformed line
 * drops its sentence, and the lines after it are passed over up to the next blank one. Views of a
 * line point into the block or _carry, so they hold only until the next _getline().
 */
#include "read/conllu_reader.h"

#include <algorithm>
#include <cstring>

#include "cli/notifier.h"
#include "read/dependencies.h"
#include "read/ud_relations.h"
#include "util/number_format.h"

namespace dgx {

namespace {

constexpr std::size_t block_size = reader_block_size;
constexpr std::size_t columns = 10;

// An empty line counts as blank too, which is why next() can call line.front() once this has
// returned false.
bool _blank(std::string_view line) {
    return std::all_of(line.begin(), line.end(), [](char c) { return c == ' ' || c == '\t'; });
}

bool _digits(std::string_view field) {
    return !field.empty() && std::all_of(field.begin(), field.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Decimal value of a field of digits, held at the largest 32-bit value.
std::uint32_t _number(std::string_view field) {
    // value is at most 0xFFFFFFFF before each multiplication, so 64 bits cannot overflow however
    // long the field is: "4294967296" gives 4294967295.
    std::uint64_t value = 0;
    for (char c : field) {
        value = value * 10 + static_cast<unsigned>(c - '0');
        if (value > 0xFFFFFFFFULL) return 0xFFFFFFFFU;
    }
    return static_cast<std::uint32_t>(value);
}

// "3-4" (a multiword token) or "8.1" (an empty node): lines that are no word of the tree.
bool _not_a_word(std::string_view id) {
    // Both sides must be digits: "3-4" and "8.1" pass, while "3-" and "1-2-3" do not and are
    // reported as incorrect IDs.
    const std::size_t mark = id.find_first_of("-.");
    return mark != std::string_view::npos && _digits(id.substr(0, mark)) && _digits(id.substr(mark + 1));
}

}  // namespace

bool RelationWarnings::first(std::string_view label) {
    if (_labels.find(label) != _labels.end()) return false;
    _labels.emplace(label);
    return true;
}

ConlluReader::ConlluReader(std::istream& stream, StringStores& strings, const ReadOptions& options,
                           RelationWarnings& warned)
    : _stream(stream),
      _sentence(strings, options, sentence_lengths),
      _warned(warned),
      _block(new char[block_size]),
      _next(_block.get()),
      _last(_block.get()),
      _upos(options.tag_column == TagColumn::upos),
      _form(options.form),
      _base_relations(options.relation_set == RelationSet::base) {}

// Overwrites the block, so the caller must have used or carried every byte of the old one. Any
// positive count is accepted, even a short one; zero or less ends the input for good.
bool ConlluReader::_fill() {
    ++block_reads;
    std::streambuf* buf = _stream.rdbuf();
    std::streamsize got = 0;
    if (buf != nullptr && !_stream.fail()) {
        try {
            got = buf->sgetn(_block.get(), block_size);
        } catch (...) {
            // a read error (a directory, a failing disk): what it cut is not kept
            _stream.setstate(std::ios::badbit);
            _cut = true;
            notifier::input_warning("Read error after line " + unsigned2str(_line) +
                                    ". Skipping the rest of the datafile...");
            got = 0;
        }
    }
    if (got <= 0) {
        _eof = true;
        _cut = _cut || damaged(buf);
        // The bytes are taken from the stream buffer directly, so the stream does not notice the
        // end itself; StreamInput::at_end() asks it for this state.
        _stream.setstate(std::ios::eofbit);
        return false;
    }
    _next = _block.get();
    _last = _next + got;
    return true;
}

bool ConlluReader::_getline(std::string_view& line) {
    // Returns before _carry is cleared: a last line without a line feed stays there, and
    // ended_between_sentences() sees that the input stopped inside a line.
    if (_eof) return false;
    _carry.clear();
    for (;;) {
        if (_next == _last && !_fill()) {
            // a last line without its line feed still counts, unless damage may have cut it
            if (_carry.empty() || _cut) return false;
            line = _carry;
            break;
        }
        const void* lf = std::memchr(_next, '\n', static_cast<std::size_t>(_last - _next));
        if (lf == nullptr) {
            // The start of the line is saved because the next _fill() writes over the block.
            _carry.append(_next, _last);
            _next = _last;
            continue;
        }
        const char* end = static_cast<const char*>(lf);
        if (_carry.empty()) {
            line = std::string_view(_next, static_cast<std::size_t>(end - _next));
        } else {
            _carry.append(_next, end);
            line = _carry;
        }
        _next = end + 1;
        break;
    }
    ++_line;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    // _line counts on from start_at(), so a reader that starts further into a datafile does not
    // look for a byte order mark.
    if (_line == 1 && line.substr(0, 3) == "\xEF\xBB\xBF") line.remove_prefix(3);
    return true;
}

// An inexact label still yields a code, so the word is kept; only the warning depends on whether
// the label was met before by a reader sharing _warned.
unsigned char ConlluReader::_relation(std::string_view label) {
    const ud::Relation relation = ud::relation(label, _base_relations);
    if (relation.match == ud::Match::exact) return relation.code;
    if (_warned.first(label))
        notifier::keyed_warning(label, relation.match == ud::Match::folded
                                    ? "Relation subtype " + std::string(label) +
                                          " is not among the known subtypes. Counting it as " +
                                          dependency2cstring(relation.code) + "..."
                                    : "Unknown relation " + std::string(label) + ". Counting it as " +
                                          dependency2cstring(relation.code) + "...");
    return relation.code;
}

void ConlluReader::_complete() {
    if (const char* problem = _sentence.tree_problem())
        _sentence.skip(std::string(problem) + " detected in sentence ending at line " + unsigned2str(_line) +
                       ". Skipping current sentence...");
    else
        _sentence.complete(_line);
}

bool ConlluReader::next(unsigned long count, ContextWindow::Mode mode, std::deque<Word>& words) {
    _sentence.start(words);
    bool skipping = false;
    // Drops the sentence and the rest of its lines.
    auto skip = [&](const std::string& warning) {
        _sentence.skip(warning);
        skipping = true;
    };

    std::string_view line;
    while (_getline(line)) {
        // Recorded for every line, comments included, because ended_between_sentences() needs to
        // know what the last one was.
        _after_blank = _blank(line);
        if (_after_blank) {
            skipping = false;
            if (_sentence.size() > 0)
                _complete();
            else
                _sentence.forget_details();
            if (_sentence.satisfied(count, mode)) break;
            continue;
        }
        content_seen = true;
        if (skipping) continue;
        if (line.front() == '#') {
            if (_sentence.keeps_details()) _sentence.note_comment(line.substr(1));
            continue;
        }

        // Pieces past the tenth are counted but not stored, so the warning can give the true
        // number. Nine TABs make ten columns, and an empty piece counts as one.
        std::string_view field[columns];
        std::size_t n = 0;
        for (std::size_t start = 0;;) {
            const std::size_t tab = line.find('\t', start);
            const std::string_view piece = line.substr(start, tab == std::string_view::npos ? tab : tab - start);
            if (n < columns) field[n] = piece;
            ++n;
            if (tab == std::string_view::npos) break;
            start = tab + 1;
        }
        auto at = [&] { return " at line " + unsigned2str(_line); };
        if (n != columns) {
            skip("Wrong number of columns detected" + at() + ". Got " + unsigned2str(n) + ", while expecting " +
                 unsigned2str(columns) + ". Skipping current sentence...");
            continue;
        }
        // This comes before the HEAD check because ranges and empty nodes have "_" as their HEAD
        // and would otherwise cost the whole sentence.
        if (!_digits(field[0])) {
            if (_not_a_word(field[0])) continue;
            skip("Incorrect word ID detected" + at() + ". Skipping current sentence...");
            continue;
        }
        if (!_digits(field[6])) {
            skip("Incorrect HEAD detected" + at() + ". Skipping current sentence...");
            continue;
        }
        const std::uint32_t order = _number(field[0]);
        const std::uint32_t parent = _number(field[6]);
        // With LEMMA "_" and FORM "dogs" the word is "dogs"; when both are "_", the underscore is
        // itself the word.
        const std::string_view lemma = _form || (field[2] == "_" && field[1] != "_") ? field[1] : field[2];
        const std::string_view raw_tag = _upos || field[4] == "_" ? field[3] : field[4];
        // The order is checked first, and a refused one leaves fits() uncalled. No warning is
        // added here, only the rest of the sentence is passed over.
        if (!_sentence.accept_order(order, _line) || !_sentence.fits(lemma, raw_tag, _line)) {
            skipping = true;
            continue;
        }
        if (_sentence.keeps_details()) _sentence.note_form(field[1]);
        // _relation() runs only for accepted words, so a refused line does not use up the single
        // warning for its label.
        _sentence.add(order, parent, _relation(field[7]));
    }
    // damage cut the sentence under way: what was read of it may be only part of it
    if (_cut) _sentence.drop();
    // The last sentence may end with the input instead of a blank line.
    if (_sentence.size() > 0) _complete();
    return !sentence_lengths.empty();
}

}  // namespace dgx
