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

// Ranges point into _words, so none may be kept across next(), which adds and removes words. Call
// current() only when the buffer was not empty at the start and the latest next(), if any,
// returned true.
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

private:
    void _init();
    void _push(unsigned long count, ContextWindow::Mode mode);
    unsigned long _pop();

    SentenceReader& _parser;
    std::deque<Word> _words;
    // Offset of the first word in _words, and length, of each buffered sentence. List iterators
    // survive additions and the removal of other elements, which keeps _current valid.
    std::list<std::pair<unsigned long, unsigned long>> _sentences;
    std::list<std::pair<unsigned long, unsigned long>>::iterator _current;
    ContextWindow::Mode _mode;
    unsigned long _radius;
    DataFileStats _stats;
};

}  // namespace dgx
