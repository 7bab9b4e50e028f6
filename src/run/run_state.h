// The objects of one run: string stores, N-gram store, rule filters and per-datafile statistics.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "extract/extractor.h"
#include "filter/filter.h"
#include "read/datafile_stats.h"
#include "read/string_stores.h"
#include "store/ngram_store.h"

namespace dgx {

struct RunState {
    explicit RunState(const StringStores::Limits& limits = {}) : strings(limits) {}
    RunState(const RunState&) = delete;
    RunState& operator=(const RunState&) = delete;

    // What the extraction pass reads and counts into.
    ExtractionTarget extraction() { return {strings, ngrams, morphologic_filter, context_filter}; }

    StringStores strings;
    NGramStore ngrams;
    MultiRulesFilter morphologic_filter;
    UniRulesFilter context_filter;
    // One entry per datafile processed completely, in processing order.
    std::vector<NamedDataFileStats> overall_stats;
    // The N-gram filter's statistics of each datafile, by path; the first pass of a path is kept.
    std::map<std::string, Filter::Stats> morphologic_filter_file_stats;
};

namespace persistent {
inline constexpr unsigned long lemmas_limit = StringStores::lemmas_limit;

// The process's run. The names below refer into it and stay valid across reset().
extern RunState run;
extern StringStores& strings;
extern StringStore<unsigned int>& lemmas;
extern StringStore<unsigned char>& tags;
extern NGramStore& ngrams;
extern MultiRulesFilter& morphologic_filter;
extern UniRulesFilter& context_filter;
extern std::vector<NamedDataFileStats>& overall_stats;
extern std::map<std::string, Filter::Stats>& morphologic_filter_file_stats;

// Everything a run leaves behind back to its state at process start, the settings and the
// N-gram class-wide counters included; string stores with the given limits (tests and fuzzers
// run many runs in one process).
void reset(const StringStores::Limits& limits = {});
}  // namespace persistent

}  // namespace dgx
