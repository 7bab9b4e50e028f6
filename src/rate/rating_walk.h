// The rating walk: every full N-gram of a store through the sieves and the thresholds, in the
// order of the output datafile, once per run for all the outputs that list rated N-grams.
#pragma once

#include <cstddef>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "cli/config.h"
#include "rate/evaluation.h"
#include "rate/row_selection.h"
#include "store/ngram.h"
#include "store/ngram_store.h"

namespace dgx {

// Turns rated rows into an observer's text on a worker thread of a walk in pieces. It may read
// only what no thread changes during the walk (the string stores, the store), so that one per
// worker can run at the same time.
class RowFormatter {
public:
    virtual ~RowFormatter() = default;
    // Appends to text what the observer would write for this row.
    virtual void row(const NGram& ngram, const EvaluationTables& tables, const std::vector<double>& values,
                     std::string& text) = 0;
};

// Sees every N-gram that the rating walk accepts, with its cells and its measure values (in the
// order of measure::Index), in the order of the output datafile.
class RowObserver {
public:
    virtual ~RowObserver() = default;
    virtual void row(const NGram& ngram, const EvaluationTables& tables, const std::vector<double>& values) = 0;

    // For a walk in pieces: a formatter for one worker thread, asked for on the walk's own thread
    // before the workers start. Null (the default) when the observer must see every row itself,
    // as a ranked table must; the walk then stays on one thread.
    virtual std::unique_ptr<RowFormatter> formatter() const { return nullptr; }
    // The text that this observer's formatters made for a piece of `rows` rows, handed over on
    // the walk's own thread in walk order: written as row() would have written it.
    virtual void write_rows(std::string_view /*text*/, std::size_t /*rows*/) {}
    // False once the observer drops every further row (a table cut after its first rows), so
    // that the workers stop formatting for it. Asked on the walk's own thread.
    virtual bool takes_rows() const { return true; }
};

// How a walk is cut for several threads: the workers rate and format pieces of consecutive full
// N-grams, and at most threads * pieces_per_thread pieces are formatted ahead of the writing.
struct WalkPieces {
    unsigned threads = 1;
    std::size_t rows_per_piece = 4096;
    std::size_t pieces_per_thread = 3;
};

// Walks the full N-grams of the store (their derived cells when the store has them, the store's
// lookups otherwise) with a progress bar over all of them, and hands each N-gram that passes the
// rating's frequency sieves and thresholds, and the selection when one is given, to every observer
// in the order given; null observers are skipped.
void rate_rows(const NGramStore& store, const RatingOptions& rating, std::span<RowObserver* const> observers,
               const RowSelection* selection = nullptr, unsigned threads = 1);

// The same walk; with more than one thread, and when every observer has a formatter, worker
// threads rate and format pieces of the walk and this thread hands their text to the observers
// in walk order, so every observer gets the same text and the bar the same marks as on one
// thread. What a worker throws is thrown here once every worker has stopped. A cancel request
// ends the walk with Cancelled within a piece of rows_per_piece rows, on any number of threads.
void rate_rows(const NGramStore& store, const RatingOptions& rating, std::span<RowObserver* const> observers,
               const RowSelection* selection, const WalkPieces& pieces);

}  // namespace dgx
