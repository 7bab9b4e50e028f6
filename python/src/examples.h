// Example sentences as Python values: what the sketch and the table put in their examples column.
#pragma once

#include <pybind11/pybind11.h>

#include <string>
#include <vector>

#include "bindings.h"
#include "write/examples_writer.h"

namespace depgram_py {

// The examples of one row, at most limit of them, as a list of dicts with the fields of the
// examples file: datafile, sentence, sent_id, text, positions (a list of int), left, kwic, right.
py::list example_dicts(const std::vector<dgx::Example>& examples, std::size_t limit);

// The examples a question may show per row: at most the number kept while counting. Raises
// ValueError naming the method's keyword otherwise.
void check_examples(const Counts& counts, const char* method, long long per_row);

}  // namespace depgram_py
