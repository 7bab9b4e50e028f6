#include "extract/counting_thread.h"

#include <algorithm>
#include <cstdlib>
#ifdef __GLIBC__
#include <malloc.h>
#endif
#include <new>
#include <utility>

#include "util/cancel.h"

namespace dgx {

namespace {

// Partitions past this many gain nothing but smaller shares.
constexpr unsigned most_partitions = 256;
// Rounds gathered beyond this many while the jobs are under way make the caller wait for them.
constexpr std::size_t rounds_waiting = 4;

}  // namespace

CountingThread::CountingThread(NGramStore& store, unsigned threads, std::size_t round_batches)
    : _store(store),
      _layout(store.layout()),
      _partitions(store.layout(), std::clamp(threads, 1u, most_partitions)),
      // a share of a round large enough that starting its job costs little beside counting it
      _round_batches(round_batches != 0 ? round_batches : std::max<std::size_t>(8, 4 * _partitions.size())),
      _marks(_partitions.size(), 0),
      _failures(_partitions.size()),
      _failed_at(_partitions.size(), UINT64_MAX),
      _records_left(store.records_left()),
      // more threads than partitions would find no share to count
      _pool(std::clamp(threads, 1u, most_partitions)) {}

CountingThread::~CountingThread() {
    for (WorkPool::Result<void>& job : _jobs) {
        if (!job.valid()) continue;
        try {
            job.get();
        } catch (...) {
            // a failure no caller waits for any more
        }
    }
}

void CountingThread::_hand_filling() {
    std::unique_ptr<Handed> handed;
    if (_spare.empty()) {
        handed = std::make_unique<Handed>();
    } else {
        handed = std::move(_spare.back());
        _spare.pop_back();
    }
    std::swap(handed->batch, _filling);
    FullNGramBatch& batch = handed->batch;
    const std::size_t records = batch.records();
    if (batch.occurrences()) {
        // the header and the datafile's counters are the caller's, counted as the batch goes
        for (std::size_t k = 0; k < records; ++k) ++(batch.accepted(k) ? _stats.passed : _stats.filtered);
        _stats.extracted += records;
        _store.header()->add(_store.overflows(), records);
    }
    handed->first_ordinal = _ordinals;
    handed->first_sentence = _sentences;
    _ordinals += records;
    _sentences += batch.sentences();
    _gathering.push_back(std::move(handed));
}

bool CountingThread::hand_over() {
    if (_filling.bytes(_layout) < batch_bytes) return true;
    if (_failure) return false;
    check_cancel();
    _hand_filling();
    if (_gathering.size() >= _round_batches) {
        _gathered.push_back(std::move(_gathering));
        _gathering.clear();
    }
    // the caller waits only while the threads fall behind by several rounds
    if (!_gathered.empty() && (_running.load(std::memory_order_acquire) == 0 || _gathered.size() > rounds_waiting))
        _advance();
    return !_failure;
}

std::exception_ptr CountingThread::drain(DataFileStats& stats) {
    _filling.drop_unfinished();
    if (_filling.sentences() != 0 && !_failure) _hand_filling();
    _filling.clear();
    if (!_gathering.empty()) {
        _gathered.push_back(std::move(_gathering));
        _gathering.clear();
    }
    while (!_failure && (!_gathered.empty() || !_sorting.empty() || !_counting.empty())) _advance();
    _wait();
    stats.extracted += _stats.extracted;
    stats.passed += _stats.passed;
    stats.filtered += _stats.filtered;
    _stats = DataFileStats();
    return _failure;
}

void CountingThread::finish() {
    _wait();
    if (_failure) std::rethrow_exception(_failure);
    _partitions.move_into(_store, _pool);
#ifdef __GLIBC__
    // the partitions' memory, freed on many threads, goes back to the system rather than stay
    // with the threads' arenas while the derivation needs its own
    malloc_trim(0);
#endif
}

void CountingThread::reserve(std::size_t records) {
    _wait();
    if (_failure) return;
    // a partition's share, with room for the spread of the digests
    const std::size_t share = records / _partitions.size();
    _pool.run_all(_partitions.size(), [&](std::size_t p, unsigned) {
        FullPartition& partition = _partitions[static_cast<unsigned>(p)];
        partition.reserve(partition.size() + share + share / 16 + 1024);
    });
}

void CountingThread::_wait() {
    for (WorkPool::Result<void>& job : _jobs) {
        try {
            job.get();
        } catch (...) {
            if (!_failure) _failure = std::current_exception();
        }
    }
    _jobs.clear();
    // a job the pool dropped before it started did not count itself off
    _running.store(0, std::memory_order_relaxed);
}

std::size_t CountingThread::_sentences_before(std::uint64_t ordinal) const {
    for (const std::unique_ptr<Handed>& handed : _counting) {
        const std::uint64_t records = handed->batch.records();
        if (ordinal >= handed->first_ordinal + records) continue;
        const std::vector<std::size_t>& ends = handed->batch.ends();
        // the sentence holding the record is the first to end after it
        const auto holding = std::upper_bound(ends.begin(), ends.end(), ordinal - handed->first_ordinal);
        return handed->first_sentence + static_cast<std::size_t>(holding - ends.begin());
    }
    return _sentences;
}

void CountingThread::_take_stock() {
    if (_counting.empty()) return;
    // the earliest failure by first-seen place is the one counting on one thread meets
    std::uint64_t failed_at = UINT64_MAX;
    std::exception_ptr failure;
    for (unsigned p = 0; p < _partitions.size(); ++p) {
        if (_failures[p] && _failed_at[p] < failed_at) {
            failed_at = _failed_at[p];
            failure = _failures[p];
        }
        _failures[p] = nullptr;
        _failed_at[p] = UINT64_MAX;
    }
    std::size_t made = 0;
    for (unsigned p = 0; p < _partitions.size(); ++p) made += _partitions[p].size() - _marks[p];
    if (made > _records_left) {
        // the store's limit on records, met at the first record past it
        const std::uint64_t limit_at = _partitions.nth_ordinal_since(_marks, _records_left);
        if (limit_at < failed_at) {
            failed_at = limit_at;
            failure = std::make_exception_ptr(std::bad_alloc());
        }
    }
    if (failure) {
        _failure = failure;
        _counted = _sentences_before(failed_at);
        return;
    }
    _records_left -= made;
    const Handed& last = *_counting.back();
    _counted = last.first_sentence + last.batch.sentences();
}

void CountingThread::_recycle(Round& round) {
    for (std::unique_ptr<Handed>& handed : round) {
        handed->batch.clear();
        _spare.push_back(std::move(handed));
    }
    round.clear();
}

void CountingThread::_advance() {
    _wait();
    if (!_failure) _take_stock();
    _recycle(_counting);
    if (_failure) {
        _recycle(_sorting);
        _recycle(_gathering);
        for (Round& round : _gathered) _recycle(round);
        _gathered.clear();
        return;
    }
    _counting = std::move(_sorting);
    _sorting.clear();
    if (!_gathered.empty()) {
        _sorting = std::move(_gathered.front());
        _gathered.pop_front();
    }
    for (unsigned p = 0; p < _partitions.size(); ++p) _marks[p] = _partitions[p].size();
    // each job counts itself off as it ends, on whichever thread
    struct Ending {
        std::atomic<std::size_t>& running;
        ~Ending() { running.fetch_sub(1, std::memory_order_release); }
    };
    // a round is sorted out while the one before is counted: neither touches the other
    for (const std::unique_ptr<Handed>& handed : _sorting) {
        Handed* h = handed.get();
        _running.fetch_add(1, std::memory_order_relaxed);
        _jobs.push_back(_pool.submit([this, h] {
            const Ending ending{_running};
            _sort_out(*h);
        }));
    }
    if (!_counting.empty())
        for (unsigned p = 0; p < _partitions.size(); ++p) {
            _running.fetch_add(1, std::memory_order_relaxed);
            _jobs.push_back(_pool.submit([this, p] {
                const Ending ending{_running};
                _count(p);
            }));
        }
}

void CountingThread::_sort_out(Handed& handed) const {
    const FullNGramBatch& batch = handed.batch;
    const std::size_t records = batch.records();
    const unsigned count = _partitions.size();
    handed.starts.assign(count + 1, 0);
    handed.order.resize(records);
    handed.digests.resize(records);
    // the digests first, kept in the order's place until they are sorted out
    std::vector<std::uint64_t>& digests = handed.digests;
    std::vector<std::uint32_t> partition(records);
    for (std::size_t k = 0; k < records; ++k) {
        const std::uint64_t digest = _partitions.digest(batch.record(k, _layout));
        partition[k] = _partitions.partition_of(digest);
        ++handed.starts[partition[k] + 1];
        handed.order[k] = static_cast<std::uint32_t>(k);
        digests[k] = digest;
    }
    for (unsigned p = 0; p < count; ++p) handed.starts[p + 1] += handed.starts[p];
    std::vector<std::uint32_t> next(handed.starts.begin(), handed.starts.end() - 1);
    std::vector<std::uint64_t> sorted(records);
    for (std::size_t k = 0; k < records; ++k) {
        const std::uint32_t at = next[partition[k]]++;
        handed.order[at] = static_cast<std::uint32_t>(k);
        sorted[at] = digests[k];
    }
    digests.swap(sorted);
}

void CountingThread::_count(unsigned p) {
    FullPartition& partition = _partitions[p];
    std::uint64_t ordinal = 0;
    try {
        for (const std::unique_ptr<Handed>& handed : _counting) {
            const FullNGramBatch& batch = handed->batch;
            const std::uint32_t begin = handed->starts[p];
            const std::uint32_t end = handed->starts[p + 1];
            const std::uint32_t* order = handed->order.data();
            const std::uint64_t* digests = handed->digests.data();
            // as on one thread: the slot some records ahead, then the record it points to
            constexpr std::uint32_t slot_ahead = 16;
            constexpr std::uint32_t record_ahead = 8;
            for (std::uint32_t k = begin; k < end && k < begin + slot_ahead; ++k) partition.prefetch_slot(digests[k]);
            for (std::uint32_t k = begin; k < end && k < begin + record_ahead; ++k)
                partition.prefetch_record(digests[k]);
            for (std::uint32_t k = begin; k < end; ++k) {
                if (k + slot_ahead < end) partition.prefetch_slot(digests[k + slot_ahead]);
                if (k + record_ahead < end) partition.prefetch_record(digests[k + record_ahead]);
                const std::uint32_t i = order[k];
                ordinal = handed->first_ordinal + i;
                partition.count(batch.record(i, _layout), batch.accepted(i), digests[k], ordinal, batch.times(i));
            }
        }
    } catch (...) {
        _failures[p] = std::current_exception();
        _failed_at[p] = ordinal;
    }
}

}  // namespace dgx
