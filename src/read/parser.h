// Datafile format: one word per line (order, form, lemma, tag, parent, label), empty line
// between sentences.
#pragma once

#include <cstdint>
#include <deque>
#include <istream>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "cli/config.h"
#include "read/sentence_builder.h"
#include "read/sentence_reader.h"
#include "read/string_stores.h"
#include "read/word.h"

namespace dgx {

// Reads a datafile sentence by sentence. The bytes come in large blocks straight from the
// stream's buffer; the parser keeps its own copy of the stream's eof/fail state so that it
// behaves exactly like formatted extraction from the stream, while the stream's own position
// runs ahead by up to one block. The stream gets its eofbit once the parser hits the end.
// When the input ends through damage (see DamageReport), the sentence under way is dropped
// without a warning of its own.
class Parser final : public SentenceReader {
public:
    // Lemmas (or forms) and tags are interned in strings, shaped as options say.
    Parser(std::istream& stream, StringStores& strings, const ReadOptions& options);
    Parser(const Parser&) = delete;
    Parser& operator=(const Parser&) = delete;

    bool next(unsigned long count, ContextWindow::Mode mode, std::deque<Word>& words) override;
    bool eof() const override { return _eof; }
    void keep_details() override { _sentence.keep_details(sentence_details); }
    void start_at(unsigned long lines) override { _line = lines; }
    unsigned long lines() const override { return _line; }
    unsigned long sentences_ended() const override { return _sentence.sentences_ended(); }
    bool ended_between_sentences() const override { return _between; }

private:
    bool _fill();
    void _hit_end();
    bool _sentry();
    bool _skip_space();
    bool _read_number(std::uint32_t& value);
    bool _read_token(std::string* out, unsigned char stop);
    void _ignore_one();
    void _ignore_line();
    int _get();
    void _skip_sentence();
    bool _quick_line(std::string_view& form, std::string_view& lemma, std::string_view& raw_tag, std::string_view& label);

    std::istream& _stream;
    SentenceBuilder _sentence;
    unsigned long _line;

    std::unique_ptr<char[]> _block;
    const char* _next;
    const char* _last;
    // Mirrors of the stream's eofbit and failbit as formatted extraction would leave them.
    bool _eof;
    bool _fail;
    // The last block read ended in a read error rather than at the end of the input.
    bool _bad;
    // A field of the word line being read has begun.
    bool _began;
    // The input ended through damage.
    bool _damaged;
    // --form: the form column is kept in place of the lemma
    bool _form;
    // The input ended at the start of a line with no sentence under way.
    bool _between = false;

    // Field buffers, reused for every line.
    std::uint32_t _order;
    std::uint32_t _parent;
    std::string _lemma;
    std::string _raw_tag;
    std::string _label;
    // the form, read only while details are kept
    std::string _form_text;
};

}  // namespace dgx
