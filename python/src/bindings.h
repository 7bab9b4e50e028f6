// What the sources of the Python module share: the Counts object, the way each source adds its
// methods to the module, the translation of failures and messages, and counting with the GIL
// released.
#pragma once

#include <pybind11/pybind11.h>

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "run/session.h"
#include "store/ngram.h"
#include "util/failure.h"

namespace depgram_py {

namespace py = pybind11;

// One count: the session and what it was counted with.
struct Counts {
    std::unique_ptr<dgx::Session> session;
    // the keywords as count() took them, their defaults filled in
    py::dict settings;
    // progress=True: messages and bars of later work on standard error too
    bool progress = false;
    // the Python strings of the lemmas, tags and relation labels by index, made when first asked for
    std::vector<py::object> lemma_strings, tag_strings, relation_strings;
};

using CountsClass = py::class_<Counts, std::shared_ptr<Counts>>;

// A source's methods: called once when the module is imported, with the module and its Counts
// class. A source registers its function with a static Methods object:
//   static const depgram_py::Methods methods(&add_my_methods);
using AddMethods = void (*)(py::module_& module, CountsClass& counts);
struct Methods {
    explicit Methods(AddMethods add);
};
// Every registered function, in registration order.
const std::vector<AddMethods>& registered_methods();

// The module's exceptions (set up at import): depgram.Error, depgram.OptionError (also a
// ValueError) and depgram.InputWarning.
py::object error_type();
py::object option_error_type();
py::object input_warning_type();

// Raises the Python form of what ended the work: KeyboardInterrupt for a cancel, depgram.Error
// (depgram.OptionError for a refused option) with the messages and the status, MemoryError.
// keyword names the argument an option failure is about, when the caller knows it.
[[noreturn]] void raise_failure(const dgx::Failure& failure, const std::string& keyword = {});
[[noreturn]] void raise_current(const std::string& keyword = {});

// While alive, the library's warnings are collected (and its progress is dropped, or shown on
// standard error with progress=true); one at a time in the process, since the library's message
// sinks are the process's. warn() turns the collected warnings into depgram.InputWarning, in
// order, with the GIL held.
class Messages {
public:
    explicit Messages(bool progress);
    ~Messages();
    Messages(const Messages&) = delete;
    Messages& operator=(const Messages&) = delete;
    void warn();

private:
    struct Sinks;
    std::unique_ptr<Sinks> _sinks;
};

// Runs work on a thread of its own with the GIL released; the calling thread looks at Python's
// signals every 50 ms and, on KeyboardInterrupt, asks the work to stop, waits for it and raises
// the interrupt. What the work throws is rethrown here. Called with the GIL held.
void run_interruptible(const std::function<void()>& work);

// The examples column of Counts.table(examples=k): the rows of the table in order (after the
// selection, sort and top); the value is the column's list, one entry per row. Unset, asking
// for examples raises.
using ExamplesColumn = std::function<py::object(const Counts& counts, const std::vector<const dgx::NGram*>& rows,
                                                unsigned per_row)>;
void set_examples_column(ExamplesColumn column);

}  // namespace depgram_py
