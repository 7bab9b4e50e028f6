// A request from outside a run to stop it (Ctrl-C in the Python module): the long loops look at
// it between pieces of work and end the run with Cancelled.
#pragma once

#include <atomic>

#include "util/failure.h"

namespace dgx {

// What a loop throws once it sees the request; status 130, as a shell reports an interrupt.
class Cancelled : public Failure {
public:
    Cancelled() : Failure("Interrupted!", 130) {}
};

namespace detail {
inline std::atomic<bool> cancel_flag{false};
}

// Safe in a signal handler and on any thread.
inline void request_cancel() noexcept { detail::cancel_flag.store(true, std::memory_order_relaxed); }
inline bool cancel_requested() noexcept { return detail::cancel_flag.load(std::memory_order_relaxed); }
// Called before a run starts, so that an old request does not end it.
inline void clear_cancel() noexcept { detail::cancel_flag.store(false, std::memory_order_relaxed); }
// Throws Cancelled once the request is made.
inline void check_cancel() {
    if (cancel_requested()) throw Cancelled();
}

}  // namespace dgx
