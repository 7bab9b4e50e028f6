/*
 * Callers and workers share one deque under one mutex: _queue() and _queue_first() put jobs in,
 * and each worker loops in _work(), running the front job with the mutex released. _running counts
 * jobs taken but not yet finished, so an empty deque with _running at 0 means the pool is idle.
 * stop() and the destructor swap the deque out under the mutex and destroy its jobs outside it.
 */
#include "util/work_pool.h"

#include <algorithm>
#include <cstddef>
#include <system_error>

namespace dgx {

namespace {
// Which pool's worker this thread is, and its number: a job that uses its own pool runs what it
// asks for in place.
thread_local const WorkPool* this_pool = nullptr;
thread_local unsigned this_worker = 0;
}  // namespace

WorkPool::WorkPool(unsigned threads, std::size_t queue_limit) : _queue_limit(queue_limit) {
    // one worker would only take turns with a caller that waits for it
    if (threads > 1) _start(threads);
}

WorkPool::WorkPool(Beside, unsigned threads, std::size_t queue_limit) : _queue_limit(queue_limit) {
    _start(threads);
}

void WorkPool::_start(unsigned threads) {
    const std::size_t limit = detail::pool_thread_limit.load();
    _threads.reserve(threads);
    for (unsigned w = 0; w < threads; ++w) {
        try {
            // With a limit of 2 and 4 threads asked for, w = 2 throws here and the pool keeps two
            // workers.
            if (w >= limit) throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
            _threads.emplace_back([this, w] { _work(w); });
        } catch (const std::system_error&) {
            break;  // the workers that did start take every job
        }
    }
}

WorkPool::~WorkPool() {
    std::deque<std::unique_ptr<Job>> dropped;
    {
        const std::lock_guard lock(_mutex);
        _stopping = true;
        dropped.swap(_jobs);
    }
    _job_ready.notify_all();
    _job_done.notify_all();
    // Destroyed before the joins: a running job that waits for a dropped job's result is woken
    // with broken_promise instead of blocking its join.
    dropped.clear();
    for (std::thread& thread : _threads) thread.join();
}

bool WorkPool::_own_worker(unsigned& worker) const {
    if (this_pool != this) return false;
    worker = this_worker;
    return true;
}

void WorkPool::_queue(std::unique_ptr<Job> job, bool limited) {
    {
        std::unique_lock lock(_mutex);
        if (limited && _queue_limit != 0)
            _job_done.wait(lock, [this] { return _jobs.size() < _queue_limit || _stopping; });
        _jobs.push_back(std::move(job));
    }
    _job_ready.notify_one();
}

void WorkPool::_queue_first(std::unique_ptr<Job> job) {
    {
        const std::lock_guard lock(_mutex);
        // With _first at 2 and a, b, c queued, the new job lands before c.
        _jobs.insert(_jobs.begin() + static_cast<std::ptrdiff_t>(std::min(_first, _jobs.size())), std::move(job));
        ++_first;
    }
    _job_ready.notify_one();
}

void WorkPool::_work(unsigned worker) {
    this_pool = this;
    this_worker = worker;
    std::unique_lock lock(_mutex);
    for (;;) {
        _job_ready.wait(lock, [this] { return _stopping || !_jobs.empty(); });
        if (_stopping) return;
        std::unique_ptr<Job> job = std::move(_jobs.front());
        _jobs.pop_front();
        // While _first is not 0, the job just popped was one of those queued ahead.
        if (_first != 0) --_first;
        ++_running;
        lock.unlock();
        // room in the queue for a waiting submit()
        if (_queue_limit != 0) _job_done.notify_all();
        job->run(worker);
        // The job and what it captured are gone before _running falls, so stop() and wait() return
        // only after that.
        job.reset();
        lock.lock();
        --_running;
        _job_done.notify_all();
    }
}

void WorkPool::stop() {
    std::deque<std::unique_ptr<Job>> dropped;
    {
        const std::lock_guard lock(_mutex);
        dropped.swap(_jobs);
        _first = 0;
    }
    _job_done.notify_all();
    dropped.clear();
    std::unique_lock lock(_mutex);
    // A worker raises _running under the same mutex that guards the pop, so no job slips between
    // the swap and this count.
    _job_done.wait(lock, [this] { return _running == 0; });
}

void WorkPool::wait() {
    std::unique_lock lock(_mutex);
    _job_done.wait(lock, [this] { return _jobs.empty() && _running == 0; });
}

}  // namespace dgx
