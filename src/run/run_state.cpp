#include "run/run_state.h"

namespace dgx {
namespace persistent {

// Constructed in this order before main; later objects of the run go below.
StringStore<unsigned int> lemmas(65535, lemmas_limit);
StringStore<unsigned char> tags(65535);
NGramStore ngrams(0);
MultiRulesFilter morphologic_filter;
UniRulesFilter context_filter;
std::vector<NamedDataFileStats> overall_stats;
std::map<std::string, Filter::Stats> morphologic_filter_file_stats;

}  // namespace persistent
}  // namespace dgx
