// CoNLL-U datafiles (Universal Dependencies): ten TAB-separated columns per word line, comment
// lines starting with '#', a blank line after every sentence.
#pragma once

#include <cstdint>
#include <deque>
#include <istream>
#include <memory>
#include <string>
#include <string_view>

#include "cli/config.h"
#include "read/sentence_reader.h"
#include "read/string_stores.h"

namespace dgx {

// A word is ID, LEMMA (FORM when LEMMA is "_" and FORM is not), the tag (XPOS, or UPOS where
// XPOS is "_" or settings::tag_column asks for it; masked by -m), HEAD and DEPREL (UD codes, see
// read/ud_relations.h). Multiword-token ranges and empty nodes are skipped. A malformed sentence
// is dropped with a warning that names the line, and reading goes on after its blank line.
// Carriage returns before line feeds and a UTF-8 byte order mark at the start are ignored.
class ConlluReader final : public SentenceReader {
public:
    ConlluReader(std::istream& stream, StringStores& strings);
    ConlluReader(const ConlluReader&) = delete;
    ConlluReader& operator=(const ConlluReader&) = delete;

    bool next(unsigned long count, ContextWindow::Mode mode, std::deque<Word>& words) override;
    bool eof() const override { return _eof; }

private:
    // The next line without its line end; false at the end of the input.
    bool _getline(std::string_view& line);
    bool _fill();
    unsigned char _relation(std::string_view label);

    std::istream& _stream;
    StringStores& _strings;
    unsigned long _line = 0;
    bool _eof = false;
    // The input ended through damage or a read error: the sentence under way is dropped.
    bool _cut = false;

    std::unique_ptr<char[]> _block;
    const char* _next;
    const char* _last;
    // A line that crosses blocks.
    std::string _carry;

    std::string _lemma;
    std::string _tag;
    bool _upos;
    bool _base_relations;
};

// Forgets which relation labels have been warned about (once per label and run).
void forget_relation_warnings();

}  // namespace dgx
