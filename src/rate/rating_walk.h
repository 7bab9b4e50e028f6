// The rating walk: every full N-gram of a store through the sieves and the thresholds, in the
// order of the output datafile, once per run for all the outputs that list rated N-grams.
#pragma once

#include <span>
#include <vector>

#include "cli/config.h"
#include "rate/evaluation.h"
#include "rate/row_selection.h"
#include "store/ngram.h"
#include "store/ngram_store.h"

namespace dgx {

// Sees every N-gram that the rating walk accepts, with its cells and its measure values (in the
// order of measure::Index), in the order of the output datafile.
class RowObserver {
public:
    virtual ~RowObserver() = default;
    virtual void row(const NGram& ngram, const EvaluationTables& tables, const std::vector<double>& values) = 0;
};

// Walks the full N-grams of the store (their derived cells when the store has them, the store's
// lookups otherwise) with a progress bar over all of them, and hands each N-gram that passes the
// rating's frequency sieves and thresholds, and the selection when one is given, to every observer
// in the order given; null observers are skipped.
void rate_rows(const NGramStore& store, const RatingOptions& rating, std::span<RowObserver* const> observers,
               const RowSelection* selection = nullptr);

}  // namespace dgx
