#include "run/run_state.h"

#include <memory>

#include "cli/config.h"
#include "read/conllu_reader.h"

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
    std::destroy_at(&run);
    settings::reset();
    forget_relation_warnings();
    std::construct_at(&run, limits);
}

}  // namespace persistent
}  // namespace dgx
