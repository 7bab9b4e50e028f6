#include "persistent.h"

namespace dgx {
namespace persistent {

// Constructed in this order before main; later objects of the run go below.
StringStore<unsigned int> lemmas(65535, lemmas_limit);
StringStore<unsigned char> tags(65535);
NGramStore ngrams(0);
MultiRulesFilter morphologic_filter;
UniRulesFilter context_filter;

}  // namespace persistent
}  // namespace dgx
