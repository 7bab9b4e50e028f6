/*
 * Ranks offered candidates by edit distance to a word and keeps the best with its two distances.
 * Each is measured on lower-cased copies first, then on the raw text to settle ties. The distances
 * mean nothing until a first offer sets _best, so each test checks that first.
 */
#include "util/closest_name.h"

#include <algorithm>
#include <vector>

namespace dgx {

namespace {

std::string _ascii_lower(std::string_view text) {
    std::string lower(text);
    for (char& c : lower)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return lower;
}

}  // namespace

std::size_t edit_distance(std::string_view a, std::string_view b) {
    // three rows of the optimal string alignment table: two back, one back, this one
    std::vector<std::size_t> before(b.size() + 1), last(b.size() + 1), row(b.size() + 1);
    for (std::size_t j = 0; j <= b.size(); ++j) last[j] = j;
    for (std::size_t i = 1; i <= a.size(); ++i) {
        row[0] = i;
        for (std::size_t j = 1; j <= b.size(); ++j) {
            const std::size_t cost = a[i - 1] == b[j - 1] ? 0 : 1;
            row[j] = std::min({last[j] + 1, row[j - 1] + 1, last[j - 1] + cost});
            // A swap of neighbours builds on the row two back: "ab" to "ba" takes before[0] + 1 =
            // 1 instead of 2.
            if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1])
                row[j] = std::min(row[j], before[j - 2] + 1);
        }
        // Rotates the buffers without copying; row gets the oldest, whose cells are overwritten
        // before they are read.
        std::swap(before, last);
        std::swap(last, row);
    }
    return last[b.size()];
}

ClosestName::ClosestName(std::string_view word) : _word(word), _folded(_ascii_lower(word)) {}

void ClosestName::offer(std::string_view candidate) {
    const std::size_t length_gap =
        candidate.size() > _word.size() ? candidate.size() - _word.size() : _word.size() - candidate.size();
    // the distance is at least the difference in length: most candidates of a large store end here
    if (_best && length_gap > _folded_distance) return;
    const std::size_t folded = edit_distance(_folded, _ascii_lower(candidate));
    if (_best && folded > _folded_distance) return;
    const std::size_t exact = edit_distance(_word, candidate);
    if (_best && folded == _folded_distance && exact >= _distance) return;
    _best = std::string(candidate);
    _folded_distance = folded;
    _distance = exact;
}

// The division rounds down: 8 letters allow 2 edits, while 2 letters give 0, raised to 1.
bool ClosestName::close() const { return _best && _folded_distance <= std::max<std::size_t>(1, _word.size() / 3); }

}  // namespace dgx
