// Asking the library from Python: its messages become warnings, its failures exceptions, and
// Ctrl-C stops the work.
#pragma once

#include <pybind11/pybind11.h>

#include <string>

#include "bindings.h"
#include "run/session.h"
#include "util/failure.h"

namespace depgram_py {

// Raises, as its Python exception, the library exception being handled, after the messages
// given so far; keyword names the argument an option failure is about.
[[noreturn]] inline void raise_handled(Messages& messages, std::string (*keyword)(const dgx::Failure&)) {
    try {
        throw;
    } catch (const dgx::OptionFailure& failure) {
        messages.warn();
        raise_failure(failure, keyword(failure));
    } catch (const dgx::Failure& failure) {
        messages.warn();
        raise_failure(failure);
    } catch (const py::error_already_set&) {
        throw;
    } catch (...) {
        messages.warn();
        raise_current();
    }
}

// Runs the work off the GIL (it must not touch Python objects), its progress on standard error
// when asked for; keyword names the argument an option failure is about.
template <typename Work>
void ask(bool progress, std::string (*keyword)(const dgx::Failure&), Work&& work) {
    Messages messages(progress);
    try {
        run_interruptible(work);
    } catch (...) {
        raise_handled(messages, keyword);
    }
    messages.warn();
}

}  // namespace depgram_py
