#include "read/parser.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "cli/notifier.h"
#include "read/dependencies.h"
#include "util/number_format.h"

namespace dgx {

namespace {

constexpr std::size_t block_size = reader_block_size;
// Longest run that one ignore of the sentence skip discards.
constexpr std::size_t skip_run = 100000;

enum : unsigned char { space = 1, cut = 2 };

// Whitespace as the classic locale has it, and the characters that end a lemma.
constexpr std::array<unsigned char, 256> classes = [] {
    std::array<unsigned char, 256> table{};
    for (const char c : {' ', '\t', '\n', '\r', '\v', '\f'}) table[static_cast<unsigned char>(c)] = space;
    for (const char c : {'\'', ':', ';', '^', '_'}) table[static_cast<unsigned char>(c)] = cut;
    return table;
}();

inline bool is(char c, unsigned char what) { return classes[static_cast<unsigned char>(c)] & what; }

// A number field of plain decimal digits that fits 32 bits; anything else (a sign, digits
// followed by other characters, a larger number) is left to the stream-like extraction.
bool _plain_number(std::string_view field, std::uint32_t& value) {
    if (field.size() > 10) return false;
    std::uint64_t v = 0;
    for (const char c : field) {
        const unsigned digit = static_cast<unsigned char>(c) - static_cast<unsigned>('0');
        if (digit > 9) return false;
        v = v * 10 + digit;
    }
    if (v > 0xFFFFFFFFULL) return false;
    value = static_cast<std::uint32_t>(v);
    return true;
}

}  // namespace

Parser::Parser(std::istream& stream, StringStores& strings, const ReadOptions& options)
    : _stream(stream),
      _sentence(strings, options, sentence_lengths),
      _line(0),
      _block(new char[block_size]),
      _next(_block.get()),
      _last(_block.get()),
      _eof(false),
      _fail(stream.fail()),
      _bad(false),
      _began(false),
      _damaged(false),
      _form(options.form),
      _order(0),
      _parent(0) {}

bool Parser::_fill() {
    ++block_reads;
    std::streambuf* buf = _stream.rdbuf();
    if (buf == nullptr) return false;
    std::streamsize got = 0;
    _bad = false;
    try {
        got = buf->sgetn(_block.get(), block_size);
    } catch (...) {
        // A file buffer throws on a read error (a directory, a failing disk); the stream's own
        // reading would catch it and go bad, and so does the parser (see _hit_end).
        _bad = true;
        return false;
    }
    if (got <= 0) return false;
    _next = _block.get();
    _last = _next + got;
    return true;
}

void Parser::_hit_end() {
    if (_bad) {
        // not the end of the input: the extraction under way fails, as on a bad stream
        _fail = true;
        _stream.setstate(std::ios::badbit);
        return;
    }
    _eof = true;
    _damaged = damaged(_stream.rdbuf());
    _stream.setstate(std::ios::eofbit);
}

// What an input sentry does with a stream that is not good.
bool Parser::_sentry() {
    if (_eof || _fail) {
        _fail = true;
        return false;
    }
    return true;
}

bool Parser::_skip_space() {
    if (!_sentry()) return false;
    for (;;) {
        while (_next < _last) {
            if (!is(*_next, space)) {
                _began = true;
                return true;
            }
            ++_next;
        }
        if (!_fill()) {
            _hit_end();
            _fail = true;
            return false;
        }
    }
}

// Unsigned 32-bit extraction: an optional sign ('-' negates modulo 2^32), decimal digits up to
// the first non-digit, which stays unread; no digit or a magnitude above 32 bits fails.
bool Parser::_read_number(std::uint32_t& value) {
    if (!_skip_space()) return false;
    bool negative = false;
    if (*_next == '-' || *_next == '+') {
        negative = *_next == '-';
        ++_next;
    }
    std::uint64_t magnitude = 0;
    bool digits = false;
    bool overflow = false;
    for (;;) {
        while (_next < _last) {
            unsigned digit = static_cast<unsigned char>(*_next) - static_cast<unsigned>('0');
            if (digit > 9) goto done;
            digits = true;
            if (!overflow) {
                magnitude = magnitude * 10 + digit;
                overflow = magnitude > 0xFFFFFFFFULL;
            }
            ++_next;
        }
        if (!_fill()) {
            _hit_end();
            // a read error fails the extraction, whatever digits came before it
            if (_bad) return false;
            break;
        }
    }
done:
    if (!digits) {
        value = 0;
        _fail = true;
        return false;
    }
    if (overflow) {
        value = 0xFFFFFFFFU;
        _fail = true;
        return false;
    }
    value = negative ? 0U - static_cast<std::uint32_t>(magnitude) : static_cast<std::uint32_t>(magnitude);
    return true;
}

// String extraction. Characters are kept in out (when given) up to the first of class stop;
// the rest of the token is consumed all the same.
bool Parser::_read_token(std::string* out, unsigned char stop) {
    if (!_skip_space()) return false;
    bool keep = out != nullptr;
    if (keep) out->clear();
    for (;;) {
        const char* p = _next;
        if (keep) {
            while (p < _last && !is(*p, stop)) ++p;
            out->append(_next, p);
            if (p < _last && !is(*p, space)) keep = false;
        }
        while (p < _last && !is(*p, space)) ++p;
        _next = p;
        if (p < _last) return true;
        if (!_fill()) {
            _hit_end();
            // the end of the input ends the token; a read error fails it
            return !_bad;
        }
    }
}

void Parser::_ignore_one() {
    if (!_sentry()) return;
    if (_next == _last && !_fill()) {
        _hit_end();
        return;
    }
    ++_next;
}

// ignore(skip_run, '\n'): stops after the line feed or after skip_run characters, whichever
// comes first; a line feed right behind a full run stays unread.
void Parser::_ignore_line() {
    if (!_sentry()) return;
    std::size_t left = skip_run;
    while (left > 0) {
        if (_next == _last && !_fill()) {
            _hit_end();
            return;
        }
        std::size_t run = std::min(left, static_cast<std::size_t>(_last - _next));
        if (const void* lf = std::memchr(_next, '\n', run)) {
            _next = static_cast<const char*>(lf) + 1;
            return;
        }
        _next += run;
        left -= run;
    }
}

int Parser::_get() {
    if (!_sentry()) return -1;
    if (_next == _last && !_fill()) {
        _hit_end();
        _fail = true;
        return -1;
    }
    return static_cast<unsigned char>(*_next++);
}

// The common word line, whole in the block: six fields, the last ending at the line feed, both
// numbers plain. Read at once, up to and including its line feed, with the same result as the
// field-by-field extraction; false, with nothing read, for any other line.
bool Parser::_quick_line(std::string_view& form, std::string_view& lemma, std::string_view& raw_tag,
                         std::string_view& label) {
    const void* found = std::memchr(_next, '\n', static_cast<std::size_t>(_last - _next));
    if (found == nullptr) return false;
    const char* const end = static_cast<const char*>(found);
    std::string_view fields[6];
    const char* p = _next;
    for (std::string_view& field : fields) {
        while (p < end && is(*p, space)) ++p;
        const char* start = p;
        while (p < end && !is(*p, space)) ++p;
        if (p == start) return false;
        field = std::string_view(start, static_cast<std::size_t>(p - start));
    }
    if (p != end || !_plain_number(fields[0], _order) || !_plain_number(fields[4], _parent)) return false;
    form = fields[1];
    lemma = fields[_form ? 1 : 2];
    if (!_form) {
        std::size_t cut_at = 0;
        while (cut_at < lemma.size() && !is(lemma[cut_at], cut)) ++cut_at;
        lemma = lemma.substr(0, cut_at);
    }
    raw_tag = fields[3];
    label = fields[5];
    _next = end + 1;
    return true;
}

// Drops lines up to and including the next empty line.
void Parser::_skip_sentence() {
    for (;;) {
        int c = _get();
        if (c < 0) return;
        ++_line;
        if (c == '\n') return;
        _ignore_line();
    }
}

bool Parser::next(unsigned long count, ContextWindow::Mode mode, std::deque<Word>& words) {
    _sentence.start(words);
    for (;;) {
        if (_fail) break;
        if (_next == _last && !_fill()) {
            _hit_end();
            _between = !_bad && _sentence.size() == 0;
            _fail = true;
            break;
        }
        ++_line;
        if (*_next == '\n') {
            ++_next;
            if (_sentence.size() > 0) _sentence.complete(_line);
            if (_sentence.satisfied(count, mode)) break;
            continue;
        }
        content_seen = true;

        std::string_view form;
        std::string_view lemma;
        std::string_view raw_tag;
        std::string_view label;
        if (!_quick_line(form, lemma, raw_tag, label)) {
            // Like chained extraction, the first field that fails leaves the rest unread.
            _began = false;
            // --form: the form is the word's string, whole; the lemma is then read past
            std::string* form_out = _form ? &_lemma : _sentence.keeps_details() ? &_form_text : nullptr;
            const bool complete_line = _read_number(_order) && _read_token(form_out, space) &&
                                       _read_token(_form ? nullptr : &_lemma, space | cut) &&
                                       _read_token(&_raw_tag, space) && _read_number(_parent) &&
                                       _read_token(&_label, space);
            if (!complete_line) {
                if (!_eof) {
                    _fail = false;
                    _ignore_one();
                    _sentence.skip("Incorrect input format detected at line " + unsigned2str(_line) +
                                   ". Skipping current sentence...");
                    _skip_sentence();
                    continue;
                }
                // The input ended inside the line: nothing of it becomes a word.
                if (_began && !_damaged)
                    notifier::input_warning("Incomplete word line at the end of input at line " + unsigned2str(_line) +
                                            ". Skipping it...");
                break;
            }
            _ignore_one();
            lemma = _lemma;
            raw_tag = _raw_tag;
            label = _label;
            if (form_out != nullptr) form = *form_out;
        }

        if (!_sentence.accept_order(_order, _line) || !_sentence.fits(lemma, raw_tag, _line)) {
            _skip_sentence();
            continue;
        }
        if (_sentence.keeps_details()) _sentence.note_form(form);
        _sentence.add(_order, _parent, string2dependency(label.data(), label.size()));
    }
    // damage cut the sentence: what was read of it may be only part of it
    if (_damaged) _sentence.drop();
    if (_sentence.size() > 0) _sentence.complete(_line);
    return !sentence_lengths.empty();
}

}  // namespace dgx
