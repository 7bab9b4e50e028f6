// The word sketch as a table (--tsv with --sketch): one row per relation, direction, collocate
// and collocate tag, groups in the sketch's order.
#pragma once

#include <cstddef>
#include <ostream>

#include "rate/word_sketch.h"
#include "read/string_stores.h"
#include "store/example_tracker.h"

namespace dgx {

// Writes the header line and every row; numbers as the table writes them (precision significant
// digits, "nan" for NaN), text fields quoted where a reader would split them.
void write_sketch_table(std::ostream& out, const WordSketch& sketch, const StringStores& strings,
                        std::size_t precision);

// The examples of every row as --examples writes them, with the row's rank (from 1, in the
// table's order) and its relation, direction, collocate and collocate tag in place of members.
void write_sketch_examples(std::ostream& out, const WordSketch& sketch, const StringStores& strings,
                           const ExampleTracker& tracker);

}  // namespace dgx
