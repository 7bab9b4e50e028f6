// The context list as it was kept before it had an index, the oracle for the indexed one: searched
// from the front, a counted entry moved up past the entries it then outnumbered. Its order is the
// order the context file shows.
#pragma once

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include "store/context.h"

namespace context_oracle {

struct MoveUpList {
    std::vector<dgx::PartOfContext> entries;

    void add(const dgx::PartOfContext& entry) {
        std::size_t k = 0;
        while (k < entries.size() && !(entries[k] == entry)) ++k;
        if (k == entries.size()) {
            entries.push_back(entry);
            return;
        }
        entries[k].inc();
        while (k > 0 && entries[k - 1].count() < entries[k].count()) {
            std::swap(entries[k - 1], entries[k]);
            --k;
        }
    }
};

// "lemma:count" with a trailing '*' for a narrow entry.
inline std::string describe(const dgx::PartOfContext& e) {
    return std::to_string(e.lemma()) + ':' + std::to_string(e.count()) + (e.narrow() ? "*" : "");
}

// Where two entry sequences first differ (word, kind or count), or "" when they are the same.
inline std::string first_difference(const std::vector<dgx::PartOfContext>& got,
                                    const std::vector<dgx::PartOfContext>& expected) {
    const std::size_t common = got.size() < expected.size() ? got.size() : expected.size();
    for (std::size_t k = 0; k < common; ++k) {
        if (got[k].frequency != expected[k].frequency || got[k].tagged_lemma.value != expected[k].tagged_lemma.value)
            return "at " + std::to_string(k) + ": " + describe(got[k]) + " instead of " + describe(expected[k]);
    }
    if (got.size() != expected.size())
        return std::to_string(got.size()) + " entries instead of " + std::to_string(expected.size());
    return "";
}

}  // namespace context_oracle
