#include "read/parser.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "cli/notifier.h"
#include "read/dependencies.h"
#include "util/number_format.h"

namespace dgx {

namespace {

constexpr std::size_t block_size = 1 << 16;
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

// The stores take C strings, so a NUL byte inside a field ends what is stored.
bool _too_long(const std::string& s, unsigned long longest) {
    return s.size() > longest && std::strlen(s.c_str()) > longest;
}

}  // namespace

Parser::Parser(std::istream& stream, StringStores& strings)
    : _stream(stream),
      _strings(strings),
      _line(0),
      _block(new char[block_size]),
      _next(_block.get()),
      _last(_block.get()),
      _eof(false),
      _fail(stream.fail()),
      _bad(false),
      _began(false),
      _order(0),
      _parent(0) {}

bool Parser::_fill() {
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

void Parser::_drop(unsigned long k, std::deque<Word>& words) {
    words.erase(words.end() - static_cast<std::ptrdiff_t>(k), words.end());
}

void Parser::_mask_tag() {
    const char* mask = settings::morphologic_tag_mask;
    _tag.clear();
    if (mask == nullptr) return;
    for (std::size_t i = 0; mask[i] != '\0'; ++i)
        _tag.push_back(i < _raw_tag.size() && mask[i] == constants::significant_position_mark
                           ? _raw_tag[i]
                           : constants::insignificant_position_mark);
}

bool Parser::next(unsigned long count, ContextWindow::Mode mode, std::deque<Word>& words) {
    sentence_lengths.clear();
    unsigned long k = 0;
    unsigned long completed = 0;
    std::uint32_t max_parent = 0;

    // Lists the sentence just ended, unless a parent points past its end.
    auto complete = [&] {
        if (max_parent > k) {
            notifier::error.warning("Parent order out of range detected in sentence ending at line " +
                                    unsigned2str(_line) + ". Got parent ordered as " + unsigned2str(max_parent) +
                                    ", while sentence has only " + unsigned2str(k) +
                                    " words. Skipping current sentence...");
            _drop(k, words);
        } else {
            sentence_lengths.push_back(k);
            completed += k;
        }
        k = 0;
        max_parent = 0;
    };
    auto skip = [&](const std::string& warning) {
        notifier::error.warning(warning);
        _drop(k, words);
        k = 0;
        max_parent = 0;
        _skip_sentence();
    };

    for (;;) {
        if (_fail) break;
        if (_next == _last && !_fill()) {
            _hit_end();
            _fail = true;
            break;
        }
        ++_line;
        if (*_next == '\n') {
            ++_next;
            if (k > 0) complete();
            if (mode == ContextWindow::sentences ? sentence_lengths.size() >= count : completed >= count) break;
            continue;
        }

        // Like chained extraction, the first field that fails leaves the rest unread.
        _began = false;
        const bool complete_line = _read_number(_order) && _read_token(nullptr, space) &&
                                   _read_token(&_lemma, space | cut) && _read_token(&_raw_tag, space) &&
                                   _read_number(_parent) && _read_token(&_label, space);
        if (!complete_line) {
            if (!_eof) {
                _fail = false;
                _ignore_one();
                skip("Incorrect input format detected at line " + unsigned2str(_line) +
                     ". Skipping current sentence...");
                continue;
            }
            // The input ended inside the line: nothing of it becomes a word.
            if (_began)
                notifier::error.warning("Incomplete word line at the end of input at line " + unsigned2str(_line) +
                                        ". Skipping it...");
            break;
        }
        _ignore_one();

        if (k == constants::max_sentence_length) {
            skip("Word order overflow detected at line " + unsigned2str(_line) + ". Got word ordered as " +
                 unsigned2str(k + 1) + ", while maximum allowed value for word order is " + unsigned2str(k) +
                 ". Skipping current sentence...");
            continue;
        }
        if (_order != k + 1) {
            skip("Word order mismatch detected at line " + unsigned2str(_line) + ". Got word ordered as " +
                 unsigned2str(_order) + ", while expecting " + unsigned2str(k + 1) + ". Skipping current sentence...");
            continue;
        }

        _mask_tag();
        // The stores' pools cannot hold a longer string.
        if (_too_long(_lemma, _strings.lemmas.longest()) || _too_long(_tag, _strings.tags.longest())) {
            skip("String too long at line " + unsigned2str(_line) + ". Skipping current sentence...");
            continue;
        }
        unsigned char dependency = string2dependency(_label.data(), _label.size());
        unsigned char tag = _strings.tags.store(_tag.c_str());
        unsigned int lemma = _strings.lemmas.store(_lemma.c_str());
        words.push_back(
            Word{lemma, tag, static_cast<std::uint16_t>(_order), static_cast<std::uint16_t>(_parent), dependency});
        max_parent = std::max(max_parent, _parent);
        ++k;
    }
    if (k > 0) complete();
    return !sentence_lengths.empty();
}

}  // namespace dgx
