// The pages of --html: a word sketch's tables, or an ordinary table's ranked rows, each row with
// its example sentences.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "rate/word_sketch.h"
#include "read/string_stores.h"
#include "store/example_tracker.h"
#include "store/ngram.h"
#include "store/ngram_store.h"
#include "write/examples_writer.h"
#include "write/html_page.h"

namespace dgx {

// What the header tells beside the rows.
struct PageFacts {
    std::uint64_t words = 0, sentences = 0;
    std::string command;
};

// An example as the page shows it: its words, the members highlighted.
PageExample page_example(const Example& example);

// The best examples of a sketch row, which may sum several pairs (one per tag of the lemma):
// their candidates merged by the tracker's rank, one per sentence, at most per_row.
std::vector<Example> sketch_row_examples(const ExampleTracker& tracker, const SketchRow& row);

// The sketch of lemma (as given; tag as given, if any) as a page, with the tracker's examples
// when it is given.
Page sketch_page(const WordSketch& sketch, const StringStores& strings, const std::string& lemma,
                 const std::optional<std::string>& tag, const ExampleTracker* tracker, const PageFacts& facts);

// The rows of a table in table order, gathered into one page table.
class TablePage {
public:
    TablePage(const NGramStore& store, const StringStores& strings, const ExampleTracker* tracker)
        : _store(store), _strings(strings), _tracker(tracker) {}
    void row(const NGram& ngram);
    Page page(const PageFacts& facts) const;

private:
    const NGramStore& _store;
    const StringStores& _strings;
    const ExampleTracker* _tracker;
    PageTable _table;
};

}  // namespace dgx
