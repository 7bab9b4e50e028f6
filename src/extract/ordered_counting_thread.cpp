/*
 * Runs one worker thread that counts batches of sentences into the store while the caller fills
 * the next batch. A batch moves from _filling to _queue, then to a local of the worker, then to
 * _spare, and from there back to _filling. The mutex guards the queue, the spares and the flags;
 * the worker updates _stats without it, but only while _counting is set.
 */
#include "extract/ordered_counting_thread.h"

#include <utility>

namespace dgx {

OrderedCountingThread::OrderedCountingThread(NGramStore& store) : _store(store) {
    // every batch there can be, so that the worker never allocates to give one back
    _spare.reserve(queue_depth + 4);
    _worker = std::thread([this] { _work(); });
}

OrderedCountingThread::~OrderedCountingThread() {
    {
        const std::lock_guard lock(_mutex);
        _stopping = true;
        _queue.clear();
    }
    _batch_ready.notify_one();
    _worker.join();
}

void OrderedCountingThread::_queue_filling() {
    _queue.push_back(std::move(_filling));
    if (_spare.empty()) {
        _filling = FullNGramBatch();
    } else {
        _filling = std::move(_spare.back());
        _spare.pop_back();
    }
}

bool OrderedCountingThread::hand_over() {
    if (_filling.bytes(_store.layout()) < batch_bytes) return true;
    {
        std::unique_lock lock(_mutex);
        _batch_done.wait(lock, [this] { return _queue.size() < queue_depth || _failure; });
        if (_failure) return false;
        _queue_filling();
    }
    _batch_ready.notify_one();
    return true;
}

std::exception_ptr OrderedCountingThread::drain(DataFileStats& stats) {
    _filling.drop_unfinished();
    std::unique_lock lock(_mutex);
    if (_filling.sentences() != 0 && !_failure) {
        // Queues without waiting for room, so up to 9 batches can be queued, with one being
        // counted and one filling: 11 in all, within the 12 places reserved in _spare.
        _queue_filling();
        _batch_ready.notify_one();
    }
    // a failed worker has stopped counting before it tells
    _batch_done.wait(lock, [this] { return (_queue.empty() && !_counting) || _failure; });
    stats.extracted += _stats.extracted;
    stats.passed += _stats.passed;
    stats.filtered += _stats.filtered;
    // Zeroed so that a later drain() adds only what was counted since this one.
    _stats = DataFileStats();
    return _failure;
}

void OrderedCountingThread::_work() {
    std::unique_lock lock(_mutex);
    for (;;) {
        _batch_ready.wait(lock, [this] { return _stopping || !_queue.empty(); });
        if (_stopping) return;
        FullNGramBatch batch = std::move(_queue.front());
        _queue.pop_front();
        // Set under the same lock as the pop; otherwise drain() could find the queue empty and
        // return while this batch is still being counted.
        _counting = true;
        lock.unlock();
        // anything the store throws ends counting; the caller reports it as if thrown on its thread
        std::exception_ptr failure;
        try {
            batch.store_sentences(_store, _stats, [this] { _counted.fetch_add(1, std::memory_order_release); });
        } catch (...) {
            failure = std::current_exception();
        }
        batch.clear();
        lock.lock();
        _counting = false;
        _spare.push_back(std::move(batch));
        if (failure) {
            _failure = failure;
            _queue.clear();
        }
        _batch_done.notify_all();
        if (failure) {
            // wait for the end without taking further batches
            _batch_ready.wait(lock, [this] { return _stopping; });
            return;
        }
    }
}

}  // namespace dgx
