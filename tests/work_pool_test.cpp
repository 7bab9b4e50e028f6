// The worker pool on its own: results in submission order, exceptions of the lowest index once
// every job has stopped, fewer threads when starts fail (none: the caller runs the jobs), cancel
// requests, queued jobs dropped, and per-worker scratch never shared by two jobs at once.
#include "util/work_pool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <future>
#include <memory>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "util/cancel.h"

namespace {

using dgx::WorkPool;

// A pool's requested threads and how many starts the system grants.
struct Shape {
    unsigned threads;
    std::size_t granted;  // starts before the next one fails
    unsigned size;        // expected size()
    bool on_caller;       // expected runs_on_caller()
};

const Shape shapes[] = {
    {0, SIZE_MAX, 1, true}, {1, SIZE_MAX, 1, true}, {2, SIZE_MAX, 2, false}, {4, SIZE_MAX, 4, false},
    {8, SIZE_MAX, 8, false},
    // fewer threads than asked for
    {4, 3, 3, false}, {4, 1, 1, false}, {8, 2, 2, false},
    // none at all: the caller runs every job
    {4, 0, 1, true}, {2, 0, 1, true},
};

std::string name(const Shape& s) {
    return std::to_string(s.threads) + " threads asked, " +
           (s.granted == SIZE_MAX ? std::string("all") : std::to_string(s.granted)) + " granted";
}

// Spreads the jobs' ends about so that they finish out of their order.
void jitter(std::size_t i) {
    if (i % 7 == 3) std::this_thread::sleep_for(std::chrono::microseconds(200 + 50 * (i % 5)));
}

class WorkPoolTest : public ::testing::Test {
protected:
    void TearDown() override { dgx::clear_cancel(); }
};

TEST_F(WorkPoolTest, SizeAndWhereJobsRun) {
    for (const Shape& shape : shapes) {
        SCOPED_TRACE(name(shape));
        const dgx::ThreadStartLimit limit(shape.granted);
        WorkPool pool(shape.threads);
        EXPECT_EQ(pool.size(), shape.size);
        EXPECT_EQ(pool.runs_on_caller(), shape.on_caller);

        std::mutex mutex;
        std::set<std::thread::id> ran_on;
        std::set<unsigned> workers;
        pool.run_all(64, [&](std::size_t i, unsigned worker) {
            jitter(i);
            const std::lock_guard lock(mutex);
            ran_on.insert(std::this_thread::get_id());
            workers.insert(worker);
        });
        std::vector<WorkPool::Result<std::thread::id>> ids;
        for (int i = 0; i < 16; ++i) ids.push_back(pool.submit([] { return std::this_thread::get_id(); }));
        for (auto& id : ids) ran_on.insert(id.get());

        const bool caller_ran = ran_on.count(std::this_thread::get_id()) != 0;
        EXPECT_EQ(caller_ran, shape.on_caller);
        if (shape.on_caller) {
            EXPECT_EQ(ran_on.size(), 1u);
        }
        EXPECT_LE(ran_on.size(), shape.size);
        ASSERT_FALSE(workers.empty());
        EXPECT_LT(*workers.rbegin(), pool.size());
    }
}

// Workers beside a caller that works on: one is a thread of its own, none when refused.
TEST_F(WorkPoolTest, WorkersBesideTheCaller) {
    struct Case {
        unsigned threads;
        std::size_t granted;
        unsigned size;
        bool on_caller;
    };
    const Case cases[] = {{1, SIZE_MAX, 1, false}, {3, SIZE_MAX, 3, false}, {1, 0, 1, true},
                          {3, 2, 2, false},        {0, SIZE_MAX, 1, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.threads) + " beside, " + std::to_string(c.granted) + " granted");
        const dgx::ThreadStartLimit limit(c.granted);
        WorkPool pool(WorkPool::Beside{}, c.threads, 2);
        EXPECT_EQ(pool.size(), c.size);
        EXPECT_EQ(pool.runs_on_caller(), c.on_caller);
        if (c.on_caller) continue;
        // the caller goes on while its job runs: the job waits for word from it
        std::promise<int> word;
        auto job = pool.submit([heard = word.get_future()]() mutable { return heard.get() + 1; });
        word.set_value(41);
        EXPECT_EQ(job.get(), 42);
    }
}

TEST_F(WorkPoolTest, ThreadStartLimitGivesBackTheOneBefore) {
    {
        const dgx::ThreadStartLimit outer(3);
        {
            const dgx::ThreadStartLimit inner(0);
            EXPECT_TRUE(WorkPool(4).runs_on_caller());
        }
        EXPECT_EQ(WorkPool(8).size(), 3u);
    }
    EXPECT_EQ(WorkPool(5).size(), 5u);
}

TEST_F(WorkPoolTest, ResultsInSubmissionOrder) {
    for (const Shape& shape : shapes) {
        for (std::size_t queue_limit : {std::size_t{0}, std::size_t{1}, std::size_t{3}}) {
            SCOPED_TRACE(name(shape) + ", queue of " + std::to_string(queue_limit));
            const dgx::ThreadStartLimit limit(shape.granted);
            WorkPool pool(shape.threads, queue_limit);
            std::vector<std::atomic<bool>> busy(pool.size());
            constexpr std::size_t jobs = 300;
            std::vector<WorkPool::Result<std::string>> texts;
            std::vector<WorkPool::Result<std::unique_ptr<std::size_t>>> boxes;  // a value that only moves
            std::atomic<std::size_t> side{0};
            std::vector<WorkPool::Result<void>> nothing;
            for (std::size_t i = 0; i < jobs; ++i) {
                texts.push_back(pool.submit([i] {
                    jitter(i);
                    return std::to_string(i * i);
                }));
                boxes.push_back(pool.submit([i, &busy](unsigned worker) {
                    EXPECT_LT(worker, busy.size());
                    if (worker >= busy.size()) return std::unique_ptr<std::size_t>();
                    // the worker's scratch is its own while the job runs
                    EXPECT_FALSE(busy[worker].exchange(true)) << "worker " << worker << " given two jobs at once";
                    jitter(i);
                    auto box = std::make_unique<std::size_t>(i);
                    busy[worker].store(false);
                    return box;
                }));
                nothing.push_back(pool.submit([&side] { side.fetch_add(1); }));
            }
            for (std::size_t i = 0; i < jobs; ++i) {
                EXPECT_EQ(texts[i].get(), std::to_string(i * i));
                const std::unique_ptr<std::size_t> box = boxes[i].get();
                ASSERT_NE(box, nullptr);
                EXPECT_EQ(*box, i);
                nothing[i].get();
            }
            EXPECT_EQ(side.load(), jobs);
        }
    }
}

// Each job's exception comes out of its own result and nobody else's.
TEST_F(WorkPoolTest, SubmittedJobsThrowAtTheirOwnGet) {
    for (const Shape& shape : shapes) {
        SCOPED_TRACE(name(shape));
        const dgx::ThreadStartLimit limit(shape.granted);
        WorkPool pool(shape.threads);
        std::vector<WorkPool::Result<int>> results;
        for (int i = 0; i < 40; ++i)
            results.push_back(pool.submit([i]() -> int {
                jitter(static_cast<std::size_t>(i));
                if (i % 9 == 4) throw std::runtime_error("job " + std::to_string(i));
                return -i;
            }));
        for (int i = 0; i < 40; ++i) {
            if (i % 9 == 4) {
                try {
                    results[static_cast<std::size_t>(i)].get();
                    ADD_FAILURE() << "job " << i << " did not throw";
                } catch (const std::runtime_error& e) {
                    EXPECT_EQ(std::string(e.what()), "job " + std::to_string(i));
                }
            } else {
                EXPECT_EQ(results[static_cast<std::size_t>(i)].get(), -i);
            }
        }
    }
}

TEST_F(WorkPoolTest, RunAllRunsEveryIndexOnceWithScratchOfItsOwn) {
    for (const Shape& shape : shapes) {
        for (std::size_t count : {std::size_t{1}, std::size_t{3}, std::size_t{500}}) {
            SCOPED_TRACE(name(shape) + ", " + std::to_string(count) + " jobs");
            const dgx::ThreadStartLimit limit(shape.granted);
            WorkPool pool(shape.threads);
            std::vector<std::atomic<int>> runs(count);
            // a worker's scratch: busy while one of its jobs runs
            std::vector<std::atomic<bool>> busy(pool.size());
            std::atomic<int> shared{0};
            pool.run_all(count, [&](std::size_t i, unsigned worker) {
                ASSERT_LT(worker, busy.size());
                EXPECT_FALSE(busy[worker].exchange(true)) << "worker " << worker << " given two jobs at once";
                runs[i].fetch_add(1);
                jitter(i);
                shared.fetch_add(1);
                busy[worker].store(false);
            });
            for (std::size_t i = 0; i < count; ++i) EXPECT_EQ(runs[i].load(), 1) << "job " << i;
            EXPECT_EQ(shared.load(), static_cast<int>(count));
        }
    }
}

TEST_F(WorkPoolTest, RunAllOfNoJobs) {
    WorkPool pool(3);
    bool called = false;
    pool.run_all(0, [&](std::size_t, unsigned) { called = true; });
    EXPECT_FALSE(called);
}

// Failing jobs: the lowest index's exception, even when a higher one fails first; every job
// below it has run, none above it starts after it, and nothing still runs when run_all throws.
TEST_F(WorkPoolTest, RunAllThrowsTheLowestIndexOnceAllStopped) {
    struct Case {
        std::vector<std::size_t> failing;
        std::size_t slow;  // a job that takes a while before it ends (or fails)
    };
    const Case cases[] = {
        {{0}, 99},
        {{17}, 99},
        {{499}, 3},
        {{40, 41, 42}, 99},
        // the low one fails late, the high one at once
        {{5, 6}, 5},
        {{2, 30, 90}, 2},
    };
    for (const Shape& shape : shapes) {
        for (const Case& c : cases) {
            SCOPED_TRACE(name(shape) + ", first failing " + std::to_string(c.failing.front()));
            const dgx::ThreadStartLimit limit(shape.granted);
            WorkPool pool(shape.threads);
            constexpr std::size_t count = 500;
            std::vector<std::atomic<bool>> started(count), ended(count);
            std::atomic<int> running{0};
            const std::size_t first = c.failing.front();
            try {
                pool.run_all(count, [&](std::size_t i, unsigned) {
                    started[i] = true;
                    running.fetch_add(1);
                    struct End {
                        std::atomic<bool>& ended;
                        std::atomic<int>& running;
                        ~End() {
                            ended = true;
                            running.fetch_sub(1);
                        }
                    } end{ended[i], running};
                    if (i == c.slow) std::this_thread::sleep_for(std::chrono::milliseconds(30));
                    // so that the jobs started beyond the failure stay few when the pool stops them
                    if (i > first) std::this_thread::sleep_for(std::chrono::milliseconds(1));
                    for (std::size_t f : c.failing)
                        if (f == i) throw std::runtime_error(std::to_string(i));
                });
                ADD_FAILURE() << "no exception";
            } catch (const std::runtime_error& e) {
                EXPECT_EQ(std::string(e.what()), std::to_string(first));
                EXPECT_EQ(running.load(), 0) << "a job still ran when the exception came";
            }
            for (std::size_t i = 0; i < count; ++i) {
                EXPECT_EQ(started[i].load(), ended[i].load()) << "job " << i;
                if (i <= first) {
                    EXPECT_TRUE(ended[i].load()) << "job " << i << " below the failure did not run";
                }
            }
            // one thread stops at once; more threads may have started a few beyond it while the
            // failure was on its way, no more
            std::size_t beyond = 0;
            for (std::size_t i = first + 1; i < count; ++i) beyond += started[i].load();
            EXPECT_LE(beyond, shape.size == 1 ? 0u : count / 2);
        }
    }
}

TEST_F(WorkPoolTest, CancelStopsJobsFromStarting) {
    for (const Shape& shape : shapes) {
        SCOPED_TRACE(name(shape));
        const dgx::ThreadStartLimit limit(shape.granted);
        WorkPool pool(shape.threads);

        // asked for before: nothing runs
        dgx::request_cancel();
        std::atomic<int> ran{0};
        EXPECT_THROW(pool.run_all(50, [&](std::size_t, unsigned) { ran.fetch_add(1); }), dgx::Cancelled);
        auto queued = pool.submit([&] { ran.fetch_add(1); });
        EXPECT_THROW(queued.get(), dgx::Cancelled);
        EXPECT_EQ(ran.load(), 0);
        dgx::clear_cancel();

        // asked for by a job: the jobs that start later throw, those running end
        constexpr std::size_t count = 400;
        std::vector<std::atomic<bool>> done(count);
        try {
            pool.run_all(count, [&](std::size_t i, unsigned) {
                if (i == 10) dgx::request_cancel();
                done[i] = true;
            });
            ADD_FAILURE() << "not cancelled";
        } catch (const dgx::Cancelled& e) {
            EXPECT_EQ(e.status(), 130);
        }
        // on one thread every job before the request has run; on more, one taken but not yet
        // started when it came is stopped as well
        EXPECT_TRUE(done[10].load());
        if (pool.size() == 1) {
            for (std::size_t i = 0; i < 10; ++i) EXPECT_TRUE(done[i].load()) << "job " << i;
        }
        std::size_t later = 0;
        for (std::size_t i = 11; i < count; ++i) later += done[i].load();
        EXPECT_LT(later, count / 2);
        dgx::clear_cancel();

        // and the pool works on once the request is cleared
        std::atomic<std::size_t> sum{0};
        pool.run_all(100, [&](std::size_t i, unsigned) { sum.fetch_add(i); });
        EXPECT_EQ(sum.load(), 4950u);
    }
}

// An exception below a cancel request wins, as on one thread where it would have come first.
TEST_F(WorkPoolTest, FailureBeforeACancelWins) {
    for (const Shape& shape : shapes) {
        SCOPED_TRACE(name(shape));
        const dgx::ThreadStartLimit limit(shape.granted);
        WorkPool pool(shape.threads);
        try {
            pool.run_all(200, [&](std::size_t i, unsigned) {
                if (i == 3) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(20));
                    throw std::logic_error("three");
                }
                if (i == 4) dgx::request_cancel();
            });
            ADD_FAILURE() << "no exception";
        } catch (const std::logic_error& e) {
            EXPECT_EQ(std::string(e.what()), "three");
        }
        dgx::clear_cancel();
    }
}

// The pool taken up again and again, by both kinds of use, and pools made one after another.
TEST_F(WorkPoolTest, UsedManyTimesInARow) {
    for (const Shape& shape : shapes) {
        SCOPED_TRACE(name(shape));
        const dgx::ThreadStartLimit limit(shape.granted);
        WorkPool pool(shape.threads);
        for (std::size_t round = 0; round < 60; ++round) {
            std::vector<std::size_t> values(round + 1, 0);
            pool.run_all(values.size(), [&](std::size_t i, unsigned) { values[i] = i + round; });
            for (std::size_t i = 0; i < values.size(); ++i) ASSERT_EQ(values[i], i + round) << "round " << round;
            auto result = pool.submit([round] { return round * 3; });
            if (round % 5 == 0) {
                EXPECT_THROW(pool.run_all(4, [](std::size_t i, unsigned) {
                    if (i == 2) throw std::runtime_error("two");
                }),
                             std::runtime_error);
            }
            ASSERT_EQ(result.get(), round * 3);
        }
        pool.wait();
    }
    for (int k = 0; k < 40; ++k) {
        WorkPool pool(static_cast<unsigned>(2 + k % 4));
        std::atomic<int> n{0};
        pool.run_all(8, [&](std::size_t, unsigned) { n.fetch_add(1); });
        auto last = pool.submit([&] { return n.load(); });
        EXPECT_EQ(last.get(), 8);
    }
}

// A value whose destruction, when its job is dropped unrun, lets the running job end: so the
// job is surely still running when the queue is dropped.
struct OnDrop {
    std::promise<void>* release;
    bool* ran;
    explicit OnDrop(std::promise<void>* r, bool* flag) : release(r), ran(flag) {}
    OnDrop(OnDrop&& other) noexcept : release(std::exchange(other.release, nullptr)), ran(other.ran) {}
    ~OnDrop() {
        if (release != nullptr && !*ran) release->set_value();
    }
};

// stop() and the destructor drop the queued jobs and wait for the running one.
TEST_F(WorkPoolTest, QueuedJobsDroppedRunningOnesEnded) {
    for (bool by_destructor : {false, true}) {
        SCOPED_TRACE(by_destructor ? "destructor" : "stop()");
        const dgx::ThreadStartLimit limit(1);
        std::promise<void> release;
        std::atomic<bool> first_started{false}, first_ended{false};
        bool dropped_ran = false;
        std::atomic<int> later_ran{0};
        std::vector<WorkPool::Result<void>> later;
        {
            auto pool = std::make_unique<WorkPool>(2);
            ASSERT_EQ(pool->size(), 1u);
            auto first = pool->submit([&, wait = release.get_future()]() mutable {
                first_started = true;
                wait.get();
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
                first_ended = true;
            });
            while (!first_started.load()) std::this_thread::yield();
            auto dropped = pool->submit([&dropped_ran, guard = OnDrop(&release, &dropped_ran)] { dropped_ran = true; });
            for (int i = 0; i < 5; ++i) later.push_back(pool->submit([&] { later_ran.fetch_add(1); }));
            if (by_destructor) {
                pool.reset();
            } else {
                pool->stop();
                EXPECT_TRUE(first_ended.load());
                EXPECT_THROW(dropped.get(), std::future_error);
                // taken up again after a stop
                EXPECT_EQ(pool->submit([] { return 7; }).get(), 7);
            }
            EXPECT_TRUE(first_started.load());
            EXPECT_TRUE(first_ended.load());
            first.get();
        }
        EXPECT_FALSE(dropped_ran);
        EXPECT_EQ(later_ran.load(), 0);
        for (auto& result : later) EXPECT_THROW(result.get(), std::future_error);
    }
}

// With a queue limit, submit() waits while that many jobs wait to start.
TEST_F(WorkPoolTest, BoundedQueueHoldsTheSubmitter) {
    constexpr std::size_t queue_limit = 2;
    WorkPool pool(2, queue_limit);
    ASSERT_EQ(pool.size(), 2u);
    std::promise<void> open;
    std::shared_future<void> gate = open.get_future().share();
    std::atomic<std::size_t> submitted{0};
    std::vector<WorkPool::Result<void>> results;
    std::thread submitter([&] {
        for (int i = 0; i < 20; ++i) {
            results.push_back(pool.submit([gate] { gate.wait(); }));
            submitted.fetch_add(1);
        }
    });
    // two running, two queued, and the fifth waits for room
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (submitted.load() < pool.size() + queue_limit && std::chrono::steady_clock::now() < give_up)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(submitted.load(), pool.size() + queue_limit);
    open.set_value();
    submitter.join();
    for (auto& result : results) result.get();
    EXPECT_EQ(submitted.load(), 20u);
}

// The one worker of a pool held by a job until the promise is kept.
struct HeldWorker {
    std::shared_ptr<std::promise<void>> open = std::make_shared<std::promise<void>>();
    WorkPool::Result<void> job;

    explicit HeldWorker(WorkPool& pool) {
        std::atomic<bool> running{false};
        job = pool.submit([&running, gate = open->get_future()]() mutable {
            running = true;
            gate.wait();
        });
        while (!running.load()) std::this_thread::yield();
    }
    void release() {
        open->set_value();
        job.get();
    }
};

// submit_first() puts a job ahead of those waiting, behind the ones put first before it, also
// after a stop() has dropped some of them; a full queue does not hold it.
TEST_F(WorkPoolTest, JobsSubmittedFirstStartFirst) {
    struct Step {
        char kind;  // 'n': submit(), 'f': submit_first(), 's': stop() while the worker is held
        char name;
    };
    struct Case {
        const char* what;
        std::vector<Step> steps;
        std::string started;  // the names in the order their jobs start
    };
    const std::vector<Case> cases = {
        {"first jobs in their order, ahead of the others",
         {{'n', 'a'}, {'n', 'b'}, {'f', 'X'}, {'f', 'Y'}, {'n', 'c'}, {'f', 'Z'}},
         "XYZabc"},
        {"none put first", {{'n', 'a'}, {'n', 'b'}}, "ab"},
        {"a stop drops the first jobs with the others",
         {{'f', 'X'}, {'f', 'Y'}, {'n', 'a'}, {'s', ' '}, {'n', 'b'}, {'f', 'Z'}, {'n', 'c'}},
         "Zbc"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const dgx::ThreadStartLimit limit(1);
        WorkPool pool(2);
        ASSERT_EQ(pool.size(), 1u);
        std::mutex mutex;
        std::string started;
        std::vector<WorkPool::Result<void>> results;
        auto held = std::make_unique<HeldWorker>(pool);
        // held by every queued job: gone once the stop has dropped them
        auto queued = std::make_shared<int>(0);
        for (const Step& step : c.steps) {
            if (step.kind == 's') {
                std::thread stopper([&pool] { pool.stop(); });
                while (queued.use_count() > 1) std::this_thread::yield();
                held->release();
                stopper.join();
                held = std::make_unique<HeldWorker>(pool);
                continue;
            }
            auto job = [&mutex, &started, name = step.name, queued] {
                const std::lock_guard lock(mutex);
                started += name;
            };
            results.push_back(step.kind == 'f' ? pool.submit_first(job) : pool.submit(job));
        }
        held->release();
        pool.wait();
        for (WorkPool::Result<void>& result : results) {
            try {
                result.get();
            } catch (const std::future_error&) {
                // dropped by the stop
            }
        }
        EXPECT_EQ(started, c.started);
    }
    // a queue of one, full: the first job goes in all the same and runs before the other
    std::string started;
    {
        const dgx::ThreadStartLimit one(1);
        WorkPool single(2, 1);
        ASSERT_EQ(single.size(), 1u);
        HeldWorker held(single);
        auto waiting = single.submit([&started] { started += 'a'; });
        auto first = single.submit_first([&started] { started += 'X'; });
        held.release();
        waiting.get();
        first.get();
    }
    EXPECT_EQ(started, "Xa");
}

// A job that uses its own pool gets its jobs run in place instead of waiting on itself.
TEST_F(WorkPoolTest, JobsUsingTheirOwnPool) {
    for (const Shape& shape : shapes) {
        SCOPED_TRACE(name(shape));
        const dgx::ThreadStartLimit limit(shape.granted);
        WorkPool pool(shape.threads);
        std::vector<std::atomic<int>> inner(16 * 8);
        pool.run_all(16, [&](std::size_t i, unsigned worker) {
            pool.run_all(8, [&](std::size_t k, unsigned inner_worker) {
                EXPECT_EQ(inner_worker, worker);
                inner[i * 8 + k].fetch_add(1);
            });
            EXPECT_EQ(pool.submit([i] { return i; }).get(), i);
        });
        for (std::size_t k = 0; k < inner.size(); ++k) EXPECT_EQ(inner[k].load(), 1) << k;
    }
}

// Made, used and destroyed on a thread that is not the program's main thread, as by a host
// language's own thread.
TEST_F(WorkPoolTest, OwnedByAnotherThread) {
    for (const Shape& shape : shapes) {
        SCOPED_TRACE(name(shape));
        const dgx::ThreadStartLimit limit(shape.granted);
        std::size_t sum = 0;
        bool caller_ran = false;
        std::thread owner([&] {
            WorkPool pool(shape.threads);
            std::vector<std::size_t> parts(100);
            pool.run_all(parts.size(), [&](std::size_t i, unsigned) { parts[i] = i; });
            auto where = pool.submit([] { return std::this_thread::get_id(); });
            caller_ran = where.get() == std::this_thread::get_id();
            for (std::size_t p : parts) sum += p;
        });
        owner.join();
        EXPECT_EQ(sum, 4950u);
        EXPECT_EQ(caller_ran, shape.on_caller);
    }
}

// Two threads using one pool at once each get their own jobs' results and exceptions.
TEST_F(WorkPoolTest, UsedByTwoThreadsAtOnce) {
    for (const Shape& shape : shapes) {
        SCOPED_TRACE(name(shape));
        const dgx::ThreadStartLimit limit(shape.granted);
        WorkPool pool(shape.threads);
        auto use = [&pool](std::size_t salt, bool& right) {
            right = true;
            for (int round = 0; round < 20; ++round) {
                std::vector<std::size_t> values(50);
                pool.run_all(values.size(), [&](std::size_t i, unsigned) { values[i] = i * salt; });
                for (std::size_t i = 0; i < values.size(); ++i) right = right && values[i] == i * salt;
                std::vector<WorkPool::Result<std::size_t>> results;
                for (std::size_t i = 0; i < 10; ++i) results.push_back(pool.submit([i, salt] { return i + salt; }));
                for (std::size_t i = 0; i < results.size(); ++i) right = right && results[i].get() == i + salt;
                try {
                    pool.run_all(10, [salt](std::size_t i, unsigned) {
                        if (i == salt % 10) throw std::runtime_error(std::to_string(salt));
                    });
                    right = false;
                } catch (const std::runtime_error& e) {
                    right = right && std::string(e.what()) == std::to_string(salt);
                }
            }
        };
        bool first = false, second = false;
        std::thread other([&] { use(7, second); });
        use(3, first);
        other.join();
        EXPECT_TRUE(first);
        EXPECT_TRUE(second);
    }
}

}  // namespace
