// Datafile format: one word per line (order, form, lemma, tag, parent, label), empty line
// between sentences.
#pragma once

#include <cstdint>
#include <deque>
#include <istream>
#include <vector>

#include "config.h"

namespace dgx {

struct Word {
    std::uint32_t lemma;
    std::uint8_t tag;
    std::uint16_t order;
    std::uint16_t parent;
    std::uint8_t dependency;
};

class Parser {
public:
    explicit Parser(std::istream& stream);

    // Appends whole sentences to the back of words until the request is met or the input ends.
    bool next(unsigned long count, ContextWindow::Mode mode, std::deque<Word>& words);

    // True once the input is exhausted (the buffer stops reading ahead then).
    bool eof() const;

    std::vector<unsigned long> sentence_lengths;

private:
    std::istream& _stream;
    unsigned long _line;
};

}  // namespace dgx
