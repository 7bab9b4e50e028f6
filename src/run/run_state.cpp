#include "run/run_state.h"

#include <memory>

#include "cli/config.h"

namespace dgx {

namespace persistent {

RunState run;
StringStores& strings = run.strings;
StringStore<unsigned int>& lemmas = run.strings.lemmas;
StringStore<unsigned char>& tags = run.strings.tags;
NGramStore& ngrams = run.ngrams;
MultiRulesFilter& morphologic_filter = run.morphologic_filter;
UniRulesFilter& context_filter = run.context_filter;
std::vector<NamedDataFileStats>& overall_stats = run.overall_stats;
std::map<std::string, Filter::Stats>& morphologic_filter_file_stats = run.morphologic_filter_file_stats;

void reset(const StringStores::Limits& limits) {
    // Context lists hang off records in pool memory, which is released without visiting them.
    for (std::size_t t = 1; t < run.ngrams._tables.size(); ++t)
        for (NGram* gram : run.ngrams.table(static_cast<unsigned char>(t))) gram->release_context();
    std::destroy_at(&run);
    NGram::_overflows.clear();
    settings::reset();
    std::construct_at(&run, limits);
}

}  // namespace persistent
}  // namespace dgx
