// The derivation's units on several threads, each with a workspace of its own.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace dgx::derivation {

// Runs run(i, workspace) for every unit i on up to threads threads (the calling thread one of
// them), taking them in order. An exception stops the others taking units; the first is thrown
// again once all are joined.
template <typename Workspace, typename Run>
void run_units(std::size_t count, unsigned threads, Run&& run) {
    const std::size_t workers = std::min<std::size_t>(std::max(threads, 1u), count);
    if (workers <= 1) {
        Workspace workspace;
        for (std::size_t i = 0; i < count; ++i) run(i, workspace);
        return;
    }
    std::atomic<std::size_t> next{0};
    std::atomic<bool> failed{false};
    std::exception_ptr first_error;
    std::mutex error_lock;
    auto work = [&]() {
        try {
            Workspace workspace;
            for (std::size_t i = next++; i < count && !failed; i = next++) run(i, workspace);
        } catch (...) {
            const std::lock_guard<std::mutex> lock(error_lock);
            if (!first_error) first_error = std::current_exception();
            failed = true;
        }
    };
    std::vector<std::thread> others;
    others.reserve(workers - 1);
    for (std::size_t w = 1; w < workers; ++w) {
        try {
            others.emplace_back(work);
        } catch (const std::system_error&) {
            break;  // fewer threads do the same units
        }
    }
    work();
    for (std::thread& thread : others) thread.join();
    if (first_error) std::rethrow_exception(first_error);
}

}  // namespace dgx::derivation
