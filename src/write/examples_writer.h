// The example sentences of the table's rows (--examples): for each row in table order, its
// examples as a tab-separated table with the row's rank and members, where the sentence comes
// from, its text, the members' word numbers and a KWIC line.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "read/string_stores.h"
#include "store/example_tracker.h"
#include "store/ngram.h"
#include "store/ngram_layout.h"

namespace dgx {

// One example of a rated row, as pages and tables show it; the views point into the tracker.
struct Example {
    std::string_view datafile;
    // from 1, counting every sentence of the datafile
    std::uint32_t sentence = 0;
    std::string_view sent_id;
    // the "# text =" line, else the forms joined by spaces
    std::string text;
    // the members' word numbers (from 1) in member order
    std::vector<std::uint16_t> positions;
    // the sentence's forms, word k at k - 1
    std::vector<std::string_view> forms;
};

// The KWIC line of an example: the words from its first member to its last with the members
// marked "[[...]]", and up to kwic_radius words either side.
struct KwicLine {
    std::string left, kwic, right;
};
inline constexpr std::size_t kwic_radius = 8;

// The examples the tracker keeps for a full N-gram record of the run, best first; empty when
// the N-gram was not tracked.
std::vector<Example> examples_of(const ExampleTracker& tracker, const NGram& record);
KwicLine kwic_of(const Example& example);

class ExamplesWriter {
public:
    // The rows are records of the layout.
    ExamplesWriter(std::ostream& out, unsigned n, const ExampleTracker& tracker, const StringStores& strings,
                   const NGramLayout& layout = {});
    // The table's next row (ranks count from 1 in call order).
    void row(const NGram& record);
    // Writes what is left; called once, after the last row.
    void finish();

private:
    std::ostream& _out;
    const ExampleTracker& _tracker;
    const StringStores& _strings;
    NGramLayout _layout;
    std::size_t _rank = 0;
    std::string _text;
};

}  // namespace dgx
