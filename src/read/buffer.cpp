/*
 * Keeps a sliding stretch of the input's words around one current sentence, with the words in one
 * flat store and each sentence as a start and length into it. The constructor reads the first
 * sentence and what follows it; next() then fetches ahead, steps on and drops what lies too far
 * behind. _current is kept across both, so _sentences needs iterators that survive adding at the
 * back and removing at the front.
 */
#include "read/buffer.h"

namespace dgx {

Buffer::Buffer(SentenceReader& parser, ContextWindow::Mode mode, unsigned long radius)
    : _parser(parser), _mode(mode), _radius(radius) {
    _init();
}

void Buffer::_push(unsigned long count, ContextWindow::Mode mode) {
    unsigned long first = _words.size();
    if (!_parser.next(count, mode, _words)) return;
    const bool kept = !_parser.sentence_details.empty();
    for (std::size_t i = 0; i < _parser.sentence_lengths.size(); ++i) {
        const unsigned long length = _parser.sentence_lengths[i];
        _sentences.emplace_back(first, length);
        if (kept) {
            _sentences.back().kept = true;
            _sentences.back().details = std::move(_parser.sentence_details[i]);
        }
        first += length;
        _stats.sentences += 1;
        _stats.words += length;
    }
}

void Buffer::_init() {
    _push(1, ContextWindow::sentences);
    if (_radius != 0) _push(_radius, _mode);
    _current = _sentences.begin();
}

unsigned long Buffer::_pop() {
    unsigned long length = _sentences.front().second;
    _words.erase(_words.begin(), _words.begin() + static_cast<std::ptrdiff_t>(length));
    _sentences.pop_front();
    // Starts are indices into _words, so they shift with the words erased in front.
    for (auto& span : _sentences) span.first -= length;
    return length;
}

Buffer::Range Buffer::current() const {
    auto first = _words.cbegin() + static_cast<std::ptrdiff_t>(_current->first);
    return {first, first + static_cast<std::ptrdiff_t>(_current->second)};
}

bool Buffer::next() {
    if (_words.empty() || _current == _sentences.end()) return false;
    if (!_parser.eof()) {
        if (_mode == ContextWindow::sentences) {
            _push(1, ContextWindow::sentences);
        } else {
            auto following = std::next(_current);
            // With radius 0 nothing need follow the next sentence, so the current one may be
            // the last buffered: fetch one more so that every sentence becomes current.
            if (following == _sentences.end()) {
                _push(1, ContextWindow::sentences);
                following = std::next(_current);
            }
            if (following != _sentences.end()) {
                unsigned long after = _words.size() - following->first - following->second;
                // Only the shortfall is fetched: radius 5 with 3 words after the next sentence
                // asks for 2 more.
                if (after < _radius) _push(_radius - after, ContextWindow::words);
            }
        }
    }
    ++_current;
    if (_current == _sentences.end()) return false;
    if (_mode == ContextWindow::sentences) {
        _pop();
        return true;
    }
    unsigned long before = _current->first;
    if (before > _radius) {
        // With 12 words before and radius 5 the excess is 7; a front sentence of 4 goes, leaving
        // 3, and one of 5 then stays, so at least 5 words remain before the current sentence.
        unsigned long excess = before - _radius;
        while (excess > _sentences.front().second) excess -= _pop();
    }
    return true;
}

Buffer::Range Buffer::context_range(const_iterator first, const_iterator last) const {
    auto begin = _words.cbegin();
    auto end = _words.cend();
    auto from = static_cast<unsigned long>(first - begin);
    // last is included, hence the + 1. Distances are compared before moving, so no iterator leaves
    // the store: radius 3 around word 1 of 10 gives words 0 to 4.
    auto to = static_cast<unsigned long>(last - begin) + 1;
    auto remaining = static_cast<unsigned long>(end - (begin + static_cast<std::ptrdiff_t>(to)));
    return {from < _radius ? begin : first - static_cast<std::ptrdiff_t>(_radius),
            remaining < _radius ? end : begin + static_cast<std::ptrdiff_t>(to + _radius)};
}

}  // namespace dgx
