// The output datafile: one block per rated N-gram (its members, observed cells and measure
// values), then one more line feed.
#pragma once

#include <cstddef>
#include <memory>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "cli/config.h"
#include "rate/evaluation.h"
#include "rate/rating_walk.h"
#include "read/string_stores.h"
#include "store/ngram.h"
#include "store/ngram_store.h"
#include "util/block.h"

namespace dgx {

// Writes the block of every row the rating walk hands it: members of records of the layout,
// lemmas and tags spelled from strings, measure values at the precision.
class OutputDatafileWriter : public RowObserver {
public:
    // Leaves the stream at the precision.
    OutputDatafileWriter(std::ostream& out, const StringStores& strings, std::size_t precision,
                         const NGramLayout& layout = {});

    void row(const NGram& ngram, const EvaluationTables& tables, const std::vector<double>& values) override;
    // Blocks made on worker threads, written in walk order.
    std::unique_ptr<RowFormatter> formatter() const override;
    void write_rows(std::string_view text, std::size_t rows) override;

    // The closing line feed; flushes the stream. Called once, after the walk.
    void finish();

private:
    std::ostream& _out;
    const StringStores& _strings;
    std::size_t _precision;
    NGramLayout _layout;
    Block _block;
};

// The whole output datafile of the store, in one rating walk of its own (in pieces on that many
// threads).
void write(std::ostream& out, const NGramStore& store, const StringStores& strings, const RatingOptions& rating,
           std::size_t precision, unsigned threads = 1);

}  // namespace dgx
