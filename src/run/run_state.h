// The objects of one run: string stores, N-gram store, rule filters and per-datafile statistics.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "rate/filter.h"
#include "read/datafile_stats.h"
#include "store/ngram_store.h"
#include "util/string_store.h"

namespace dgx {

namespace persistent {
// Members keep 24 bits of a lemma index, so the lemma store stops short of 2^24 strings.
inline constexpr unsigned long lemmas_limit = 0xFFFFFFUL;

extern StringStore<unsigned int> lemmas;
extern StringStore<unsigned char> tags;
extern NGramStore ngrams;
extern MultiRulesFilter morphologic_filter;
extern UniRulesFilter context_filter;
// One entry per datafile processed completely, in processing order.
extern std::vector<NamedDataFileStats> overall_stats;
// The N-gram filter's statistics of each datafile, by path; the first pass of a path is kept.
extern std::map<std::string, Filter::Stats> morphologic_filter_file_stats;
}  // namespace persistent

}  // namespace dgx
