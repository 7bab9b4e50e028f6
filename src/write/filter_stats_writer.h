// The morphologic filter statistics file (-fs).
#pragma once

#include <map>
#include <ostream>
#include <string>

#include "filter/filter.h"

namespace dgx {

// Per datafile (in path order) and overall: every rule of the N-gram filter of n members with
// its count.
void write_morphologic_filter_stats(std::ostream& file, const std::map<std::string, Filter::Stats>& file_stats,
                                    const MultiRulesFilter& filter, unsigned n);

}  // namespace dgx
