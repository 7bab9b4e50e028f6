#include "run/run_state.h"

#include "store/ngram_layout.h"

namespace dgx {

RunState::RunState(const Settings& settings, const StringStores::Limits& limits)
    : strings(limits),
      ngrams(NGramLayout(settings.counting.n, settings.counting.context_tracing), constants::ngram_within_block,
             settings.tuning),
      order(settings.counting.order),
      examples(settings.counting.n, settings.counting.examples_per_row),
      example_selection(tracked_selection(settings.counting.example_selection, settings.counting.read, strings)) {
    for (const auto& rule : settings.counting.morphologic_rules) morphologic_filter.add_rule(rule);
    for (const auto& rule : settings.counting.context_rules) context_filter.add_rule(rule);
}

}  // namespace dgx
