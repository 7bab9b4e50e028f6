// The known name nearest to a mistyped one, for "did you mean" hints.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace dgx {

// Edits (insertion, deletion, substitution, swap of two neighbours) that turn a into b.
std::size_t edit_distance(std::string_view a, std::string_view b);

// Collects candidates and keeps the one nearest to word: fewest edits when ASCII case is
// ignored, then fewest edits, then the first offered.
class ClosestName {
public:
    explicit ClosestName(std::string_view word);
    void offer(std::string_view candidate);
    // The nearest candidate, or nothing when none was offered.
    const std::optional<std::string>& best() const { return _best; }
    // The nearest candidate differs from the word only in case.
    bool case_only() const { return _best && _folded_distance == 0; }
    // The nearest candidate is near enough to be a likely typo: at most a third of the word's
    // letters edited (at least one), case ignored.
    bool close() const;

private:
    std::string _word, _folded;
    std::optional<std::string> _best;
    std::size_t _folded_distance = 0, _distance = 0;
};

}  // namespace dgx
