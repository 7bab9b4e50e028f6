/*
 * Builds a run's stores, filters and trackers from its counting settings.
 */
#include "run/run_state.h"

#include "store/ngram_layout.h"

namespace dgx {

// Members are initialized in their declared order, which matters here: examples and
// example_selection use the layout that ngrams already holds, and example_selection also uses
// strings. Declaring them earlier would read unbuilt objects.
RunState::RunState(const Settings& settings, const std::optional<StringStores::Limits>& limits)
    : strings(limits ? *limits : StringStores::Limits::of_layout(settings.counting.wide_members)),
      ngrams(NGramLayout(settings.counting.n, settings.counting.context_tracing, settings.counting.wide_members),
             constants::ngram_within_block, settings.tuning),
      order(settings.counting.order),
      examples(settings.counting.n, settings.counting.examples_per_row, ngrams.layout().member_size),
      example_selection(tracked_selection(settings.counting.example_selection, settings.counting.read, strings,
                                          ngrams.layout())) {
    for (const auto& rule : settings.counting.morphologic_rules) morphologic_filter.add_rule(rule);
    for (const auto& rule : settings.counting.context_rules) context_filter.add_rule(rule);
}

}  // namespace dgx
