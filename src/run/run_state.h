// The objects of one run: string stores, N-gram store, rule filters and per-datafile statistics.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cli/config.h"
#include "extract/counting_thread.h"
#include "extract/extractor.h"
#include "filter/filter.h"
#include "rate/tracked_selection.h"
#include "store/example_tracker.h"
#include "read/conllu_reader.h"
#include "read/datafile_stats.h"
#include "read/string_stores.h"
#include "store/ngram_store.h"

namespace dgx {

struct RunState {
    // Everything empty, shaped by the counting part of settings: the store's layout, the rule
    // filters' rules; the stores' limits are those of the layout unless given.
    explicit RunState(const Settings& settings, const std::optional<StringStores::Limits>& limits = std::nullopt);
    RunState(const RunState&) = delete;
    RunState& operator=(const RunState&) = delete;

    // What the extraction pass reads and counts into.
    ExtractionTarget extraction() {
        return {strings,
                ngrams,
                morphologic_filter,
                context_filter,
                order,
                examples.on() ? &examples : nullptr,
                example_selection.any() ? &example_selection : nullptr,
                counting.get()};
    }

    StringStores strings;
    NGramStore ngrams;
    MultiRulesFilter morphologic_filter;
    UniRulesFilter context_filter;
    // --order: the order the extraction gives an N-gram's members
    MemberOrder order;
    // --examples: the occurrences kept as examples, for the N-grams the selection tracks
    ExampleTracker examples;
    TrackedSelection example_selection;
    // One entry per datafile processed completely, in processing order.
    std::vector<NamedDataFileStats> overall_stats;
    // The N-gram filter's statistics of each datafile, by path; the first pass of a path is kept.
    std::map<std::string, Filter::Stats> morphologic_filter_file_stats;
    // The relation labels warned about, once per run over all datafiles.
    RelationWarnings relation_warnings;
    // While the datafiles are read with more threads: what counts the full N-grams in
    // partitions until they go into the store.
    std::unique_ptr<CountingThread> counting;
};

}  // namespace dgx
