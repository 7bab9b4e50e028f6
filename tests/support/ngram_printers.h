// The line printers of the output datafile and the context file, each on a stream of its own,
// so that tests can look at single lines.
#pragma once

#include <cstddef>
#include <ostream>
#include <span>
#include <vector>

#include "rate/evaluation.h"
#include "read/string_stores.h"
#include "store/context.h"
#include "store/ngram.h"
#include "util/block.h"
#include "write/context_writer.h"
#include "write/ngram_lines.h"

namespace testutil {

inline void print_member(std::ostream& out, unsigned char position, const dgx::NGram& ngram, std::size_t k,
                         const dgx::StringStores& strings, const dgx::NGramLayout& layout = {}) {
    dgx::Block block(out);
    dgx::put_member(block, position, ngram, k, layout, strings);
}

inline void print_members(std::ostream& out, const dgx::NGram* ngram, const dgx::StringStores& strings,
                          const dgx::NGramLayout& layout = {}) {
    dgx::Block block(out);
    dgx::put_members(block, ngram, layout, strings);
}

inline void print_tables(std::ostream& out, const dgx::EvaluationTables& tables) {
    dgx::Block block(out);
    dgx::put_tables(block, tables);
}

inline void print_stats(std::ostream& out, const std::vector<double>& values, std::size_t precision) {
    dgx::Block block(out);
    dgx::put_stats(block, values, precision);
}

inline void print_n_members(std::ostream& out, const dgx::NGram* gram, unsigned n, const dgx::StringStores& strings) {
    dgx::Block block(out);
    dgx::put_n_members(block, gram, dgx::NGramLayout(n, false), strings);
}

// The entries whose narrow flag equals narrow (lemma, tag, count), in the order given, then a line feed.
inline void print_context(std::ostream& out, std::span<const dgx::PartOfContext> entries, bool narrow,
                          const dgx::StringStores& strings) {
    dgx::Block block(out);
    dgx::ContextLines(strings).put(block, entries, narrow);
}

}  // namespace testutil
