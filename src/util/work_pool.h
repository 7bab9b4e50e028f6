// One pool of worker threads for every parallel stage: jobs are queued and started in the order
// given, their results are taken in that order, and what they throw is handed to the caller, who
// alone reports it. Threads that the system refuses to start leave fewer workers; with none, the
// calling thread runs the jobs itself, so a run never depends on a thread being granted.
#pragma once

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <future>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

#include "util/cancel.h"

namespace dgx {

namespace detail {
// How many threads a pool made from now on may start before the next start fails as the
// system would fail it (the tests' hook; see ThreadStartLimit).
inline std::atomic<std::size_t> pool_thread_limit{std::numeric_limits<std::size_t>::max()};

// What a job leaves for its caller. The exception is moved out to the caller, so that it is let
// go on the caller's thread: a worker that ends a job holds no share of it any more.
template <typename T>
struct WorkState {
    std::mutex mutex;
    std::condition_variable ended;
    enum { pending, done, dropped } stage = pending;
    std::optional<std::conditional_t<std::is_void_v<T>, bool, T>> value;
    std::exception_ptr error;

    template <typename Value>
    void succeed(Value&& v) {
        {
            const std::lock_guard lock(mutex);
            value.emplace(std::forward<Value>(v));
            stage = done;
        }
        ended.notify_all();
    }
    void fail(std::exception_ptr e) {
        {
            const std::lock_guard lock(mutex);
            error = std::move(e);
            stage = done;
        }
        ended.notify_all();
    }
    void drop() {
        {
            const std::lock_guard lock(mutex);
            stage = dropped;
        }
        ended.notify_all();
    }
};
}  // namespace detail

// A job's result: get() waits for the job and gives its value or throws what it threw; once.
// The job of a pool destroyed or stopped before it started throws std::future_error.
template <typename T>
class WorkResult {
public:
    WorkResult() = default;
    explicit WorkResult(std::shared_ptr<detail::WorkState<T>> state) : _state(std::move(state)) {}

    // False for a result made empty or already taken.
    bool valid() const { return _state != nullptr; }
    T get() {
        const std::shared_ptr<detail::WorkState<T>> state = std::move(_state);
        if (state == nullptr) throw std::future_error(std::future_errc::no_state);
        std::unique_lock lock(state->mutex);
        state->ended.wait(lock, [&] { return state->stage != detail::WorkState<T>::pending; });
        if (state->stage == detail::WorkState<T>::dropped) throw std::future_error(std::future_errc::broken_promise);
        if (state->error) {
            std::exception_ptr error = std::move(state->error);
            state->error = nullptr;
            lock.unlock();
            std::rethrow_exception(std::move(error));
        }
        if constexpr (!std::is_void_v<T>) return std::move(*state->value);
    }

private:
    std::shared_ptr<detail::WorkState<T>> _state;
};

// For tests: while one lives, each pool made starts at most `threads` threads, the next start
// failing with the std::system_error that std::thread throws when the system refuses.
class ThreadStartLimit {
public:
    explicit ThreadStartLimit(std::size_t threads) : _before(detail::pool_thread_limit.exchange(threads)) {}
    ~ThreadStartLimit() { detail::pool_thread_limit.store(_before); }
    ThreadStartLimit(const ThreadStartLimit&) = delete;
    ThreadStartLimit& operator=(const ThreadStartLimit&) = delete;

private:
    std::size_t _before;
};

// Any thread may make a pool and use it, and several may use it at once; it is destroyed once
// none of them uses it any more.
class WorkPool {
public:
    template <typename T>
    using Result = WorkResult<T>;

    // Up to `threads` workers (none for 0 or 1: the calling thread then runs every job). Workers
    // that cannot be started are done without. At most `queue_limit` jobs wait to start, submit()
    // waiting beyond (0: no limit).
    explicit WorkPool(unsigned threads, std::size_t queue_limit = 0);
    // Tag of the constructor below.
    struct Beside {};
    // `threads` workers even for 1 (fewer, down to none, when starts are refused), for a caller
    // that goes on with work of its own while they run its jobs: a reader beside one counting
    // thread. With none started, runs_on_caller() tells the caller to do the work itself.
    WorkPool(Beside, unsigned threads, std::size_t queue_limit = 0);
    // Waits for the jobs already running; the queued ones are dropped.
    ~WorkPool();
    WorkPool(const WorkPool&) = delete;
    WorkPool& operator=(const WorkPool&) = delete;

    // The threads that run jobs, at least 1; a job's worker number is below it.
    unsigned size() const { return std::max<unsigned>(static_cast<unsigned>(_threads.size()), 1u); }
    // True when no worker started, so that jobs run on the calling thread, within submit() and
    // run_all().
    bool runs_on_caller() const { return _threads.empty(); }

    // Queues fn, which is called as fn() or fn(worker); returns its result. A cancel request
    // made before the job starts makes it throw Cancelled without running. Called on the pool's
    // own worker (a job submitting a job), the job runs there and then, so that it cannot wait
    // for a worker that waits for it. A caller that takes an exception from a result and leaves
    // has it go further only once the jobs have stopped when the pool is declared after what the
    // jobs use: its destructor waits for them.
    template <typename Fn>
    auto submit(Fn&& fn);
    // As submit(), but queued ahead of every job waiting to start (behind those queued ahead
    // before it, in their order), and never held by the queue limit: for a short job the caller
    // waits for before it takes the others' results.
    template <typename Fn>
    auto submit_first(Fn&& fn);

    // Runs fn(i, worker) for i in 0..count-1, taken in order by the workers (on the calling
    // thread when none started), and waits for all. After a job throws, no job of a higher index
    // starts, while the lower ones all run; once every job has stopped, the exception of the
    // lowest index is thrown here, so that it is the one a loop over the jobs on one thread would
    // throw. A cancel request stops further jobs and ends the same way with Cancelled.
    template <typename Fn>
    void run_all(std::size_t count, Fn&& fn);

    // Drops the jobs not yet started and waits until those running have ended; the pool takes
    // jobs again afterwards. For a caller that stops taking results after one has thrown.
    void stop();
    // Waits until every job submitted so far has ended.
    void wait();

private:
    struct Job {
        virtual ~Job() = default;
        virtual void run(unsigned worker) = 0;
    };
    template <typename Fn, typename T>
    struct SubmittedJob;
    template <typename Fn>
    auto _submit(Fn&& fn, bool first);
    struct RunAll;

    void _start(unsigned threads);
    void _work(unsigned worker);
    void _queue(std::unique_ptr<Job> job, bool limited);
    void _queue_first(std::unique_ptr<Job> job);
    // The worker number of this thread when it is one of this pool's workers.
    bool _own_worker(unsigned& worker) const;

    std::vector<std::thread> _threads;
    std::size_t _queue_limit;
    std::mutex _mutex;
    std::condition_variable _job_ready;  // to the workers
    std::condition_variable _job_done;   // to callers waiting for room, for stop() or for wait()
    std::deque<std::unique_ptr<Job>> _jobs;
    std::size_t _running = 0;
    // jobs at the queue's front that submit_first() put there
    std::size_t _first = 0;
    bool _stopping = false;
};

template <typename Fn, typename T>
struct WorkPool::SubmittedJob : WorkPool::Job {
    explicit SubmittedJob(Fn&& f) : fn(std::forward<Fn>(f)), state(std::make_shared<detail::WorkState<T>>()) {}
    ~SubmittedJob() override {
        if (!ran) state->drop();
    }
    void run(unsigned worker) override {
        ran = true;
        std::exception_ptr error;
        std::optional<std::conditional_t<std::is_void_v<T>, bool, T>> value;
        try {
            check_cancel();
            if constexpr (std::is_void_v<T>) {
                call(worker);
                value.emplace(true);
            } else {
                value.emplace(call(worker));
            }
        } catch (...) {
            error = std::current_exception();
        }
        // handed over outside the handler, so that ending it is not this thread's last touch
        if (error) {
            state->fail(std::move(error));
        } else {
            state->succeed(std::move(*value));
        }
    }
    T call(unsigned worker) {
        if constexpr (std::is_invocable_v<std::decay_t<Fn>&, unsigned>)
            return fn(worker);
        else
            return fn();
    }
    std::decay_t<Fn> fn;
    std::shared_ptr<detail::WorkState<T>> state;
    bool ran = false;
};

template <typename Fn>
auto WorkPool::submit(Fn&& fn) {
    return _submit(std::forward<Fn>(fn), false);
}

template <typename Fn>
auto WorkPool::submit_first(Fn&& fn) {
    return _submit(std::forward<Fn>(fn), true);
}

template <typename Fn>
auto WorkPool::_submit(Fn&& fn, bool first) {
    using F = std::decay_t<Fn>;
    using T = typename std::conditional_t<std::is_invocable_v<F&, unsigned>, std::invoke_result<F&, unsigned>,
                                          std::invoke_result<F&>>::type;
    auto job = std::make_unique<SubmittedJob<Fn, T>>(std::forward<Fn>(fn));
    Result<T> result(job->state);
    unsigned worker = 0;
    if (runs_on_caller() || _own_worker(worker)) {
        job->run(worker);
    } else if (first) {
        _queue_first(std::move(job));
    } else {
        _queue(std::move(job), true);
    }
    return result;
}

// What the workers of one run_all() share: the next index, the lowest failed index and its
// exception, and how many of its runners have not ended.
struct WorkPool::RunAll {
    std::size_t count;
    std::atomic<std::size_t> next{0};
    std::atomic<std::size_t> failed_at{std::numeric_limits<std::size_t>::max()};
    std::mutex mutex;
    std::exception_ptr error;  // under mutex
    std::size_t runners = 0;   // under mutex
    std::condition_variable ended;

    explicit RunAll(std::size_t n) : count(n) {}

    template <typename Fn>
    void take_jobs(Fn& fn, unsigned worker) {
        for (;;) {
            const std::size_t i = next.fetch_add(1, std::memory_order_relaxed);
            // the jobs below a failed one still run: one of them may fail first by index
            if (i >= count || i > failed_at.load(std::memory_order_acquire)) return;
            try {
                check_cancel();
                fn(i, worker);
            } catch (...) {
                const std::lock_guard lock(mutex);
                if (i < failed_at.load(std::memory_order_relaxed)) {
                    error = std::current_exception();
                    failed_at.store(i, std::memory_order_release);
                }
            }
        }
    }
};

template <typename Fn>
void WorkPool::run_all(std::size_t count, Fn&& fn) {
    if (count == 0) return;
    RunAll all(count);
    unsigned worker = 0;
    if (runs_on_caller() || _own_worker(worker)) {
        all.take_jobs(fn, worker);
    } else {
        struct Runner : Job {
            RunAll& all;
            Fn& fn;
            bool ran = false;
            Runner(RunAll& a, Fn& f) : all(a), fn(f) {}
            void run(unsigned w) override {
                ran = true;
                all.take_jobs(fn, w);
            }
            // the last touch of `all`, also for a runner dropped by stop() before it ran
            ~Runner() override {
                const std::lock_guard lock(all.mutex);
                if (!ran && all.failed_at.load(std::memory_order_relaxed) > all.count) {
                    all.error = std::make_exception_ptr(std::future_error(std::future_errc::broken_promise));
                    all.failed_at.store(all.count, std::memory_order_release);
                }
                if (--all.runners == 0) all.ended.notify_all();
            }
        };
        const std::size_t runners = std::min<std::size_t>(count, _threads.size());
        all.runners = runners;
        for (std::size_t r = 0; r < runners; ++r) _queue(std::make_unique<Runner>(all, fn), false);
        std::unique_lock lock(all.mutex);
        all.ended.wait(lock, [&] { return all.runners == 0; });
    }
    if (all.error) std::rethrow_exception(all.error);
}

}  // namespace dgx
