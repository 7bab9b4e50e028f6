// The lines that describe an N-gram in the output datafile and in the context file: its members,
// its observed cells and its measure values.
#pragma once

#include <cstddef>
#include <vector>

#include "rate/evaluation.h"
#include "read/string_stores.h"
#include "store/ngram.h"
#include "util/block.h"

namespace dgx {

// position, lemma, tag, parent position, dependency label; tab-separated, one line.
void put_member(Block& block, unsigned position, const NGram::Member* member, const StringStores& strings);
// The member lines of a full N-gram, numbered from 1.
void put_members(Block& block, const NGram* ngram, const StringStores& strings);
// The observed cells, tab-separated, one line.
void put_tables(Block& block, const EvaluationTables& tables);
// The measure values (two, or six for bigrams) at the precision, tab-separated, one line.
void put_stats(Block& block, const std::vector<double>& values, std::size_t precision);
// Member lines of an N-gram of any type of n members: a member line for every position its type
// selects, the position and "*" for the others.
void put_n_members(Block& block, const NGram* gram, unsigned n, const StringStores& strings);

}  // namespace dgx
