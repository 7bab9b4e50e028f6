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

// Each line goes into a Block (a stream's buffer) or a StringBlock (a piece of text made on a
// worker thread) alike.

// Member k of a record of the layout: position, lemma, tag, parent position, dependency label;
// tab-separated, one line.
template <typename Out>
void put_member(Out& block, unsigned position, const NGram& ngram, std::size_t k, const NGramLayout& layout,
                const StringStores& strings);
// The member lines of a full N-gram, numbered from 1.
template <typename Out>
void put_members(Out& block, const NGram* ngram, const NGramLayout& layout, const StringStores& strings);
// The observed cells, tab-separated, one line.
template <typename Out>
void put_tables(Out& block, const EvaluationTables& tables);
// The measure values (two, or six for bigrams) at the precision, tab-separated, one line.
template <typename Out>
void put_stats(Out& block, const std::vector<double>& values, std::size_t precision);
// Member lines of an N-gram of any type of the layout's n members: a member line for every
// position its type selects, the position and "*" for the others.
template <typename Out>
void put_n_members(Out& block, const NGram* gram, const NGramLayout& layout, const StringStores& strings);

}  // namespace dgx
