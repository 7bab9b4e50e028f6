// Which full N-grams keep example candidates while counting: the row selection in force then,
// as tests on a full N-gram's record that all must pass. Unlike RowSelection it reads the
// string stores while they grow, so it is asked on the reading thread only.
#pragma once

#include <memory>
#include <vector>

#include "cli/config.h"
#include "read/string_stores.h"
#include "store/ngram.h"
#include "store/ngram_layout.h"

namespace dgx {

// One condition on a full N-gram (members in member order, parents among them, relations).
class NGramTest {
public:
    virtual ~NGramTest() = default;
    virtual bool accepts(const NGram& ngram) = 0;
};

class TrackedSelection {
public:
    // With no test, every N-gram is tracked.
    void require(std::unique_ptr<NGramTest> test) { _tests.push_back(std::move(test)); }
    bool any() const { return !_tests.empty(); }
    bool accepts(const NGram& ngram) {
        for (const std::unique_ptr<NGramTest>& test : _tests)
            if (!test->accepts(ngram)) return false;
        return true;
    }

private:
    std::vector<std::unique_ptr<NGramTest>> _tests;
};

// The tests of --rel, --head-tag, --dep-tag and --lemma as RowSelection applies them; the
// lemmas and tags are those of strings as the run interns them (read: base relations, folding),
// the members those of the layout (default narrow).
TrackedSelection tracked_selection(const SelectionOptions& options, const ReadOptions& read,
                                   const StringStores& strings, const NGramLayout& layout = {});

}  // namespace dgx
