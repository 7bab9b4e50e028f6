// The examples column of tables: each row's examples as the examples file lists them.
#include "examples.h"

#include <algorithm>

#include "store/example_tracker.h"

namespace depgram_py {

py::list example_dicts(const std::vector<dgx::Example>& examples, std::size_t limit) {
    py::list list;
    // The smaller of the two bounds the loop, so a row with fewer examples than asked for gives a
    // shorter list, and one with none an empty list.
    const std::size_t shown = std::min(limit, examples.size());
    for (std::size_t k = 0; k < shown; ++k) {
        const dgx::Example& example = examples[k];
        const dgx::KwicLine line = dgx::kwic_of(example);
        py::list positions;
        for (const std::uint16_t position : example.positions) positions.append(position);
        py::dict fields;
        // Built from pointer and length, so the text need not end in a zero byte.
        fields["datafile"] = py::str(example.datafile.data(), example.datafile.size());
        fields["sentence"] = example.sentence;
        fields["sent_id"] = py::str(example.sent_id.data(), example.sent_id.size());
        fields["text"] = example.text;
        fields["positions"] = positions;
        fields["left"] = line.left;
        fields["kwic"] = line.kwic;
        fields["right"] = line.right;
        list.append(std::move(fields));
    }
    return list;
}

// Checks by value, after the caller has made per_row a number. With 3 examples kept per row, 0 to
// 3 pass and 4 raises; with none kept only 0 passes, and the message then says how to count so
// that examples are kept.
void check_examples(const Counts& counts, const char* method, long long per_row) {
    if (per_row < 0) throw py::value_error(std::string(method) + "(): keyword examples takes a whole number from 0");
    const unsigned kept = counts.session->settings().counting.examples_per_row;
    if (per_row == 0 || per_row <= kept) return;
    if (kept == 0)
        throw py::value_error(std::string(method) + "(): keyword examples=" + std::to_string(per_row) +
                              " needs counts that keep examples: count(..., examples=K)");
    throw py::value_error(std::string(method) + "(): keyword examples=" + std::to_string(per_row) +
                          " is more than the " + std::to_string(kept) +
                          " kept per row by count(..., examples=" + std::to_string(kept) + ")");
}

namespace {

void add_examples_column(py::module_&, CountsClass&) {
    // Installs the hook the table calls for its examples. The lambda captures nothing and takes
    // the tracker from the counts of each call, so one hook serves every Counts object. The column
    // gets one entry per row, in row order, even when that entry is an empty list.
    set_examples_column([](const Counts& counts, const std::vector<const dgx::NGram*>& rows, unsigned per_row) {
        check_examples(counts, "table", per_row);
        const dgx::ExampleTracker& tracker = counts.session->state().examples;
        py::list column;
        // rows the tracked selection leaves out have no examples
        for (const dgx::NGram* row : rows) column.append(example_dicts(dgx::examples_of(tracker, *row), per_row));
        return py::object(std::move(column));
    });
}

// Constructing this object while the module is being loaded registers the function; nothing else
// in the source refers to it.
const Methods methods(&add_examples_column);

}  // namespace

}  // namespace depgram_py
