// Word buffer sliding over a datafile sentence by sentence, with the context window.
#pragma once

#include <cstddef>
#include <deque>
#include <list>
#include <utility>

#include "cli/config.h"
#include "read/datafile_stats.h"
#include "read/parser.h"

namespace dgx {

class Buffer {
public:
    using const_iterator = std::deque<Word>::const_iterator;
    using Range = std::pair<const_iterator, const_iterator>;

    Buffer(SentenceReader& parser, ContextWindow::Mode mode, unsigned long radius);

    bool empty() const { return _words.empty(); }
    Range current() const;
    bool next();
    Range context_range(const_iterator first, const_iterator last) const;
    Range range() const { return {_words.cbegin(), _words.cend()}; }
    const DataFileStats& stats() const { return _stats; }
    // The current sentence's details, when the reader keeps them (else null).
    const SentenceDetails* current_details() const { return _current->kept ? &_current->details : nullptr; }
    // The same, for a caller that takes them over (they are not read again).
    SentenceDetails* current_details() { return _current->kept ? &_current->details : nullptr; }

private:
    void _init();
    void _push(unsigned long count, ContextWindow::Mode mode);
    unsigned long _pop();

    SentenceReader& _parser;
    std::deque<Word> _words;
    // A buffered sentence: its first word, its length and, when the reader keeps them, its details.
    struct Span {
        Span(unsigned long first_word, unsigned long length) : first(first_word), second(length) {}
        unsigned long first, second;
        bool kept = false;
        SentenceDetails details;
    };
    std::list<Span> _sentences;
    std::list<Span>::iterator _current;
    ContextWindow::Mode _mode;
    unsigned long _radius;
    DataFileStats _stats;
};

}  // namespace dgx
