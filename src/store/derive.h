// What NGramStore::derive (derive.cpp) works out from the full N-grams: the sub-N-gram counts'
// columns. The pieces of the work are derive_plan (which types come from which), sub_ngram_deriver
// (one type's projections grouped), derive_grouping and derive_filter.
#pragma once

#include "store/derive_columns.h"
