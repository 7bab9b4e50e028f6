#include "rate/rating_walk.h"

#include <boost/progress.hpp>
#include <cstddef>
#include <cstdint>

#include "cli/notifier.h"
#include "rate/ngrams_processor.h"

namespace dgx {

void rate_rows(const NGramStore& store, const RatingOptions& rating, std::span<RowObserver* const> observers,
               const RowSelection* selection) {
    const NGramLayout& layout = store.layout();
    const ThresholdTest test(layout.n, rating);
    std::vector<double> values(test.size(), 0.0);
    const std::uint8_t full = layout.full_type;

    boost::progress_display bar(store.count(full) != 0 ? store.count(full) : 1, notifier::progress.stream(), "", "",
                                "");

    EvaluationTables tables(ContingencyLayout::init(layout.n));
    auto rate = [&](const NGram* ngram, const std::vector<std::uint64_t>& frequencies) {
        ++bar;
        if (selection != nullptr && !selection->accepts(*ngram)) return;
        if (!passes_frequency_sieve(frequencies, rating)) return;
        tables.assign(frequencies);
        if (!passes_estimated_frequency_sieve(tables, rating)) return;
        if (!test.accept(tables, values)) return;
        for (RowObserver* observer : observers)
            if (observer != nullptr) observer->row(*ngram, tables, values);
    };
    if (store.derived()) {
        // the cells were derived in walk order: no lookups
        const SubNGramCounts& cells = store.derived_counts();
        std::vector<std::uint64_t> frequencies(layout.types_count, 0);
        frequencies[0] = store.frequency(*store.header());
        std::size_t rank = 0;
        const NGramStore::Table& table = store.table(full);
        // the walk jumps about the pools: start loading records a few steps ahead
        constexpr std::size_t ahead = 8;
        auto coming = table.begin();
        for (std::size_t k = 0; k < ahead && coming != table.end(); ++k) ++coming;
        for (const NGram* ngram : table) {
            if (coming != table.end()) {
                __builtin_prefetch(*coming);
                ++coming;
            }
            for (unsigned t = 1; t < full; ++t) frequencies[t] = cells.cell(t, rank);
            frequencies[full] = store.frequency(*ngram);
            rate(ngram, frequencies);
            ++rank;
        }
    } else {
        NGramsProcessor walker(store);
        while (walker.next()) rate(walker.current(), walker.frequencies());
    }
}

}  // namespace dgx
