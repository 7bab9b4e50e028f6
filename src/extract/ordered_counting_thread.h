// Counting full N-grams on a thread of their own while the caller goes on reading and
// extracting: batches are handed over through a bounded queue and counted in the order given,
// so the store ends up as counting them on the caller's thread would leave it.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

#include "extract/batch_counter.h"
#include "extract/full_ngram_batch.h"
#include "read/datafile_stats.h"
#include "store/ngram_store.h"

namespace dgx {

class OrderedCountingThread : public BatchCounter {
public:
    // A batch is handed over once its records take this many bytes.
    static constexpr std::size_t batch_bytes = std::size_t{1} << 16;
    // Batches handed over and not yet taken by the worker; the caller waits beyond.
    static constexpr std::size_t queue_depth = 8;

    // Starts the worker over the store, which nobody else touches until drain(). Throws
    // std::system_error when no thread can be started.
    explicit OrderedCountingThread(NGramStore& store);
    OrderedCountingThread(const OrderedCountingThread&) = delete;
    OrderedCountingThread& operator=(const OrderedCountingThread&) = delete;
    // Stops the worker after the batch it is counting; batches still queued are dropped.
    ~OrderedCountingThread() override;

    // The batch to add the next sentences to.
    FullNGramBatch& filling() override { return _filling; }
    // Hands the filling batch over when it is big enough, waiting while the queue is full.
    // False once the worker has failed: reading on would be in vain.
    bool hand_over() override;
    // The sentences counted so far, in the order their batches were handed over.
    std::size_t counted() const override { return _counted.load(std::memory_order_acquire); }
    // Hands over the ended sentences of the filling batch and waits until every batch is
    // counted or the worker has failed; adds the worker's counters to stats. Returns the
    // worker's failure, or null.
    std::exception_ptr drain(DataFileStats& stats) override;

private:
    void _work();
    // Queues the filling batch and takes a spare one in its place; under the lock.
    void _queue_filling();

    NGramStore& _store;
    FullNGramBatch _filling;
    std::mutex _mutex;
    // the worker waits for batches, the caller for room in the queue or the end of counting
    std::condition_variable _batch_ready;
    std::condition_variable _batch_done;
    std::deque<FullNGramBatch> _queue;
    // emptied batches, kept for their space
    std::vector<FullNGramBatch> _spare;
    bool _counting = false;
    bool _stopping = false;
    std::exception_ptr _failure;
    // the worker's counters, read by the caller only once the queue is drained
    DataFileStats _stats;
    std::atomic<std::size_t> _counted{0};
    std::thread _worker;
};

}  // namespace dgx
