// The library's messages and failures, the Python way, and work that Ctrl-C can stop.
#include <pybind11/pybind11.h>

#include <chrono>
#include <cstdlib>
#include <condition_variable>
#include <exception>
#include <iostream>
#include <new>
#include <ostream>
#include <streambuf>
#include <thread>

#include "bindings.h"
#include "cli/notifier.h"
#include "util/cancel.h"

namespace depgram_py {

namespace {

// Collects what is written, from any thread.
class CollectingBuffer : public std::streambuf {
public:
    // Emptying the text under the same lock as the writes means that a piece of output is handed
    // out once, and a second call gets just what came after the first.
    std::string take() {
        const std::lock_guard lock(_mutex);
        return std::exchange(_text, {});
    }

protected:
    // With no put area set, single characters arrive here and blocks in xsputn. A return of
    // not_eof tells the stream that the write succeeded, even when c is eof and nothing is stored.
    int_type overflow(int_type c) override {
        if (c != traits_type::eof()) {
            const std::lock_guard lock(_mutex);
            _text.push_back(traits_type::to_char_type(c));
        }
        return traits_type::not_eof(c);
    }
    // One lock covers the whole block, so another thread's text cannot land in the middle of it.
    std::streamsize xsputn(const char* s, std::streamsize count) override {
        const std::lock_guard lock(_mutex);
        _text.append(s, static_cast<std::size_t>(count));
        return count;
    }

private:
    std::mutex _mutex;
    std::string _text;
};

// The library's sinks are the process's: one user at a time.
std::mutex sinks_mutex;

}  // namespace

// The order of members matters: warnings keeps the address of warnings_buffer, so the buffer comes
// first. The lock comes before both and is therefore destroyed last, when the streams are gone.
struct Messages::Sinks {
    std::unique_lock<std::mutex> lock;
    CollectingBuffer warnings_buffer;
    std::ostream warnings{&warnings_buffer};
    std::ostream dropped{nullptr};  // a stream without a buffer writes nothing
    std::ostream* previous_error = nullptr;
    std::ostream* previous_progress = nullptr;
};

Messages::Messages(bool progress) : _sinks(std::make_unique<Sinks>()) {
    {
        // another thread holding the sinks may need the GIL to let go of them
        const py::gil_scoped_release release;
        // The GIL is taken back at the end of this block, with the mutex already held.
        _sinks->lock = std::unique_lock(sinks_mutex);
    }
    // Read after the lock is taken; earlier, these could be the streams of another Messages, which
    // are gone once it ends.
    _sinks->previous_error = &dgx::notifier::error.stream();
    _sinks->previous_progress = &dgx::notifier::progress.stream();
    dgx::notifier::error.redirect(_sinks->warnings);
    dgx::notifier::progress.redirect(progress ? std::cerr : _sinks->dropped);
}

// The old streams go back before _sinks is destroyed. That destruction unlocks sinks_mutex, so the
// next Messages finds the restored streams and not pointers into this one.
Messages::~Messages() {
    dgx::notifier::error.redirect(*_sinks->previous_error);
    dgx::notifier::progress.redirect(*_sinks->previous_progress);
    std::cerr.flush();
}

// Needs the GIL. For example, "WARNING: a\nb\nWARNING: c\n" gives two warnings, "a\nb" and "c";
// text before the first mark becomes a warning of its own.
void Messages::warn() {
    const std::string text = _sinks->warnings_buffer.take();
    // "WARNING: " starts a warning; the lines after it until the next belong to it
    static constexpr std::string_view mark = "WARNING: ";
    std::vector<std::string> warnings;
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t end = text.find('\n', at);
        // A last line without a newline ends at the text's end; at then becomes size() + 1, which
        // ends the loop.
        if (end == std::string::npos) end = text.size();
        const std::string_view line(text.data() + at, end - at);
        // substr cuts its count to the line's length, so a line shorter than the mark just
        // compares unequal.
        if (line.substr(0, mark.size()) == mark)
            warnings.emplace_back(line.substr(mark.size()));
        else if (!warnings.empty())
            warnings.back().append("\n").append(line);
        else
            warnings.emplace_back(line);
        at = end + 1;
    }
    // PyErr_WarnEx gives nonzero when Python's warning filters turn the warning into an exception;
    // that one is thrown and the warnings after it are not issued.
    for (const std::string& warning : warnings)
        if (PyErr_WarnEx(input_warning_type().ptr(), warning.c_str(), 1) != 0) throw py::error_already_set();
}

namespace {

// The slots are 0 for Error, 1 for OptionError and 2 for InputWarning. They hold pointers that are
// not deleted, so no destructor touches a Python object after the interpreter is gone.
py::object& _type(int which) {
    // made at import and kept for the life of the process, past the interpreter's clean-up
    static py::object* types[3] = {nullptr, nullptr, nullptr};
    if (types[which] == nullptr) types[which] = new py::object();
    return *types[which];
}

void _add_types(py::module_& module, CountsClass&) {
    py::object error = py::reinterpret_steal<py::object>(PyErr_NewExceptionWithDoc(
        "depgram.Error",
        "What ended a count or a question: the program's message (its lines joined), with .status (the "
        "exit status the command line would end with) and .messages (the lines).",
        PyExc_Exception, nullptr));
    if (!error) throw py::error_already_set();
    // Error has to exist by now to serve as a base. With both bases, "except ValueError" catches
    // an OptionError as well as "except depgram.Error" does.
    py::tuple bases = py::make_tuple(error, py::handle(PyExc_ValueError));
    py::object option_error = py::reinterpret_steal<py::object>(PyErr_NewExceptionWithDoc(
        "depgram.OptionError",
        "A keyword's value that the program refuses: a depgram.Error and a ValueError, with .keyword naming the "
        "keyword (None when no one keyword is to blame).",
        bases.ptr(), nullptr));
    if (!option_error) throw py::error_already_set();
    py::object warning = py::reinterpret_steal<py::object>(PyErr_NewExceptionWithDoc(
        "depgram.InputWarning", "A warning of the program's: about input dropped, or an option without effect.",
        PyExc_UserWarning, nullptr));
    if (!warning) throw py::error_already_set();
    // the run timer of the command line reports at exit on standard output, which belongs to Python
    // here; handlers registered now run before the timer goes
    std::atexit([] {
        // Flushing comes first because a stream with badbit set no longer writes out what it
        // holds.
        std::cout.flush();
        std::cout.setstate(std::ios::badbit);
    });
    // Raising uses these references, so code that rebinds the module's attributes does not change
    // what is raised.
    _type(0) = error;
    _type(1) = option_error;
    _type(2) = warning;
    module.attr("Error") = error;
    module.attr("OptionError") = option_error;
    module.attr("InputWarning") = warning;
}

const Methods types_methods(&_add_types);

}  // namespace

// This and the two below give an empty object until _add_types has run at import.
py::object error_type() { return _type(0); }
py::object option_error_type() { return _type(1); }
py::object input_warning_type() { return _type(2); }

// Does not return: it sets a Python error and throws error_already_set, so it needs the GIL. An
// empty keyword shows in Python as None.
void raise_failure(const dgx::Failure& failure, const std::string& keyword) {
    if (dynamic_cast<const dgx::Cancelled*>(&failure) != nullptr) {
        PyErr_SetNone(PyExc_KeyboardInterrupt);
        throw py::error_already_set();
    }
    const auto* option = dynamic_cast<const dgx::OptionFailure*>(&failure);
    std::string text;
    py::list lines;
    // Messages "a" and "b" give the text "a\nb" and the list ["a", "b"].
    for (const std::string& message : failure.messages()) {
        if (!text.empty()) text += '\n';
        text += message;
        lines.append(message);
    }
    py::object type = option != nullptr ? option_error_type() : error_type();
    // The instance is made here, not by PyErr_SetObject, so that the attributes can be set on it
    // before it is raised.
    py::object error = type(text);
    error.attr("status") = failure.status();
    error.attr("messages") = lines;
    if (option != nullptr) error.attr("keyword") = keyword.empty() ? py::none() : py::object(py::str(keyword));
    PyErr_SetObject(type.ptr(), error.ptr());
    throw py::error_already_set();
}

// Call it from within a catch block: the bare throw picks up the exception being handled, and
// without one the process terminates.
void raise_current(const std::string& keyword) {
    try {
        throw;
    } catch (const dgx::Failure& failure) {
        raise_failure(failure, keyword);
    } catch (const std::bad_alloc&) {
        // bad_alloc and error_already_set derive from std::exception, so their handlers must stand
        // before the general one.
        PyErr_NoMemory();
        throw py::error_already_set();
    } catch (const py::error_already_set&) {
        throw;
    } catch (const std::exception& e) {
        raise_failure(dgx::Failure(e.what()));
    }
}

// Call it with the GIL held. The work runs without the GIL, on a thread of its own, while the
// calling thread looks for signals in between.
void run_interruptible(const std::function<void()>& work) {
    struct Shared {
        std::mutex mutex;
        std::condition_variable done_changed;
        bool done = false;
        std::exception_ptr error;
    };
    auto shared = std::make_shared<Shared>();
    // Taking work by reference is sound because each way out of the function first waits for the
    // body to end.
    auto body = [shared, &work] {
        try {
            work();
        } catch (...) {
            // An exception leaving a thread's function would end the process, so it is kept for
            // the calling thread to rethrow.
            shared->error = std::current_exception();
        }
        const std::lock_guard lock(shared->mutex);
        shared->done = true;
        shared->done_changed.notify_all();
    };
    std::thread thread;
    try {
        thread = std::thread(body);
    } catch (const std::system_error&) {
        // no thread to spare: the work runs here, where Ctrl-C waits for its end
        const py::gil_scoped_release release;
        body();
    }
    if (thread.joinable()) {
        for (;;) {
            bool done = false;
            {
                // Declared before the lock and so destroyed after it: the mutex is let go before
                // this thread waits for the GIL again.
                const py::gil_scoped_release release;
                std::unique_lock lock(shared->mutex);
                // The timeout bounds how long a Ctrl-C goes unnoticed, about 50 ms; the predicate
                // covers work that ended before the wait began.
                done = shared->done_changed.wait_for(lock, std::chrono::milliseconds(50),
                                                     [&] { return shared->done; });
            }
            if (done) break;
            // Nonzero means that a signal handler raised, by default KeyboardInterrupt; that error
            // stays set and is thrown below.
            if (PyErr_CheckSignals() != 0) {
                dgx::request_cancel();
                {
                    const py::gil_scoped_release release;
                    thread.join();
                }
                // Cleared after the join: sooner, the work might miss the request; left set, it
                // would reach the next run.
                dgx::clear_cancel();
                throw py::error_already_set();
            }
        }
        const py::gil_scoped_release release;
        thread.join();
    }
    // Reached with the GIL held again and the thread joined, so reading error needs no lock.
    if (shared->error) std::rethrow_exception(shared->error);
}

}  // namespace depgram_py
