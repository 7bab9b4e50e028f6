#include "run/run_state.h"

#include "store/ngram.h"

namespace dgx {

namespace {
// Until the store owns its layout: the class-wide values from the settings of this run.
int _prepare(const Settings& settings) {
    settings::install(settings);
    NGram::_overflows.clear();
    NGram::init();
    NGramToken::init();
    return 0;
}
}  // namespace

RunState::RunState(const Settings& settings, const StringStores::Limits& limits)
    : strings((_prepare(settings), limits)), ngrams(constants::ngram_within_block) {
    for (const auto& rule : settings.counting.morphologic_rules) morphologic_filter.add_rule(rule);
    for (const auto& rule : settings.counting.context_rules) context_filter.add_rule(rule);
}

RunState::~RunState() {
    // Context lists hang off records in pool memory, which is released without visiting them.
    // Without contexts there are none, and the walk's order would need memory a run may lack.
    if (!ngrams.layout().context_tracing) return;
    for (std::size_t t = 1; t < ngrams._tables.size(); ++t)
        for (NGram* gram : ngrams.table(static_cast<unsigned char>(t))) gram->release_context();
}

}  // namespace dgx
