// The statistics file (-s): the counters of every datafile and their sums, the string store
// sizes and the distinct N-grams per type.
#pragma once

#include <ostream>
#include <vector>

#include "filter/filter.h"
#include "read/datafile_stats.h"
#include "store/ngram_store.h"

namespace dgx {

// The passed and filtered counters appear only while the filter has rules; n and the types come
// from the store's layout.
void write_stats(std::ostream& file, const std::vector<NamedDataFileStats>& stats, const MultiRulesFilter& filter,
                 unsigned long lemmas, unsigned long tags, const NGramStore& store);

}  // namespace dgx
