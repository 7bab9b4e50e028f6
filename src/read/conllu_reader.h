// CoNLL-U datafiles (Universal Dependencies): ten TAB-separated columns per word line, comment
// lines starting with '#', a blank line after every sentence.
#pragma once

#include <cstdint>
#include <deque>
#include <istream>
#include <memory>
#include <set>
#include <string>
#include <string_view>

#include "cli/config.h"
#include "read/sentence_builder.h"
#include "read/sentence_reader.h"
#include "read/string_stores.h"

namespace dgx {

// The relation labels a run has warned about: each unknown label or subtype is warned about once
// per run, however many datafiles it turns up in.
class RelationWarnings {
public:
    // True the first time label is met.
    bool first(std::string_view label);

private:
    std::set<std::string, std::less<>> _labels;
};

// A word is ID, LEMMA (FORM when LEMMA is "_" and FORM is not, or with --form), the tag (XPOS, or UPOS where
// XPOS is "_" or ReadOptions::tag_column asks for it; masked by -m), HEAD and DEPREL (UD codes, see
// read/ud_relations.h). Multiword-token ranges and empty nodes are skipped. A malformed sentence
// is dropped with a warning that names the line, and reading goes on after its blank line; so is
// a sentence whose heads do not form one tree (a cycle, no root, more than one root).
// Carriage returns before line feeds and a UTF-8 byte order mark at the start are ignored.
class ConlluReader final : public SentenceReader {
public:
    // Unknown relations are warned about once for all readers sharing warned.
    ConlluReader(std::istream& stream, StringStores& strings, const ReadOptions& options, RelationWarnings& warned);
    ConlluReader(const ConlluReader&) = delete;
    ConlluReader& operator=(const ConlluReader&) = delete;

    bool next(unsigned long count, ContextWindow::Mode mode, std::deque<Word>& words) override;
    bool eof() const override { return _eof; }
    void keep_details() override { _sentence.keep_details(sentence_details); }
    void start_at(unsigned long lines) override { _line = lines; }
    unsigned long lines() const override { return _line; }
    unsigned long sentences_ended() const override { return _sentence.sentences_ended(); }
    bool ended_between_sentences() const override { return _eof && !_cut && _after_blank && _carry.empty(); }

private:
    // The next line without its line end; false at the end of the input.
    bool _getline(std::string_view& line);
    bool _fill();
    unsigned char _relation(std::string_view label);
    // Lists the sentence under way, or skips it with a warning when its heads form no tree.
    void _complete();

    std::istream& _stream;
    SentenceBuilder _sentence;
    RelationWarnings& _warned;
    unsigned long _line = 0;
    bool _eof = false;
    // The input ended through damage or a read error: the sentence under way is dropped.
    bool _cut = false;

    std::unique_ptr<char[]> _block;
    const char* _next;
    const char* _last;
    // A line that crosses blocks.
    std::string _carry;
    // The last line read was blank (or none was read).
    bool _after_blank = true;

    bool _upos;
    bool _form;
    bool _base_relations;
};

}  // namespace dgx
