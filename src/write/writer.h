// Output files of a run: the output datafile (N-gram blocks with their observed cells and
// association measures), the statistics file, the morphologic filter statistics file and the
// context file.
#pragma once

#include <fstream>
#include <map>
#include <ostream>
#include <span>
#include <string>
#include <vector>

#include "rate/evaluation.h"
#include "filter/filter.h"
#include "rate/ngrams_processor.h"
#include "read/datafile_stats.h"
#include "read/string_stores.h"
#include "store/context.h"
#include "store/ngram.h"
#include "store/ngram_store.h"

namespace dgx {

// Sees every N-gram that the output walk accepts, with its cells and its measure values (in the
// order of measure::Index), in the order of the output datafile.
class RowObserver {
public:
    virtual ~RowObserver() = default;
    virtual void row(const NGram& ngram, const EvaluationTables& tables, const std::vector<double>& values) = 0;
};

// Every full N-gram of the store that passes the frequency sieves and the thresholds, one block
// each, then one more line feed; lemmas and tags are spelled from strings. The observer, when
// given, sees the same N-grams in the same walk.
void write(std::ostream& out, const NGramStore& store, const StringStores& strings, RowObserver* observer = nullptr);
// The walk of write without the output datafile.
void walk_rows(const NGramStore& store, RowObserver& observer);
// Counters of every datafile and their sums, string store sizes, distinct N-grams per type.
void write_stats(std::ostream& file, const std::vector<NamedDataFileStats>& stats, const MultiRulesFilter& filter,
                 unsigned long lemmas, unsigned long tags, const NGramStore& store);
// Per datafile (in path order) and overall: every rule of the N-gram filter with its count.
void write_morphologic_filter_stats(std::ostream& file, const std::map<std::string, Filter::Stats>& file_stats,
                                    const MultiRulesFilter& filter);
// Every stored N-gram of types 2^n - 1 down to 1 with its context words, then one line feed.
void write_contexts(std::ostream& file, const NGramStore& store, const StringStores& strings);
// position, lemma, tag, parent position, dependency label; tab-separated, one line.
void _print_member(std::ostream& out, unsigned char position, NGram::Member const* member, const StringStores& strings);
// The member lines of a full N-gram, numbered from 1.
void _print_members(std::ostream& out, NGram const* ngram, const StringStores& strings);
// The observed cells, tab-separated, one line.
void _print_tables(std::ostream& out, EvaluationTables const& tables);
// The measure values (two, or six for bigrams), tab-separated, one line.
void _print_stats(std::ostream& out, std::vector<double> const& values);
// Member lines of an N-gram of any type: a member line for every position its type selects,
// the position and "*" for the others.
void _print_n_members(std::ostream& stream, NGram const* gram, const StringStores& strings);
// The entries whose narrow flag equals narrow (lemma, tag, count), in the order given, then a line feed.
void _print_context(std::ostream& file, std::span<const PartOfContext> entries, bool narrow,
                    const StringStores& strings);

}  // namespace dgx
