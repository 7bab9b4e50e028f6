// Counting the full N-grams of a whole run in partitions on the pool's threads while the caller
// reads on: the batches handed over, in corpus order, are gathered into rounds; a round's records
// are sorted out by partition, then every partition counts its share of the round on one thread.
// Each record keeps the ordinal of its first occurrence, and finish() puts the partitions into
// the store in that order, so that the store is the one counting on the caller's thread leaves.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <exception>
#include <memory>
#include <vector>

#include "extract/batch_counter.h"
#include "extract/full_ngram_batch.h"
#include "read/datafile_stats.h"
#include "store/full_partitions.h"
#include "store/ngram_store.h"
#include "util/work_pool.h"

namespace dgx {

// Whether full N-grams are counted in partitions with three threads or more (the 64-bit build);
// with two, and in the 32-bit build, they are counted in order on one thread of their own
// (OrderedCountingThread).
inline constexpr bool partitioned_counting = sizeof(void*) >= 8;

class CountingThread : public BatchCounter {
public:
    // A batch is handed over once its records take this many bytes.
    static constexpr std::size_t batch_bytes = std::size_t{1} << 16;

    // Counts for the store on up to threads threads, in as many partitions; round_batches
    // batches make a round (0: as many as suit the partitions). Nothing touches the store's full
    // tables until finish(); the caller keeps counting the header.
    CountingThread(NGramStore& store, unsigned threads, std::size_t round_batches = 0);
    CountingThread(const CountingThread&) = delete;
    CountingThread& operator=(const CountingThread&) = delete;
    // Waits for the jobs under way; what is not counted is dropped.
    ~CountingThread() override;

    FullNGramBatch& filling() override { return _filling; }
    bool hand_over() override;
    std::size_t counted() const override { return _counted; }
    std::exception_ptr drain(DataFileStats& stats) override;
    // After the last drain(): every record counted goes into the store, in first-seen order.
    // Throws std::bad_alloc.
    void finish();

    unsigned partitions() const { return _partitions.size(); }
    // Room for records more in the partitions, made on the pool's threads at once, for a caller
    // that knows how many may come (a count file's): a partition that grows its lookup while
    // counting keeps the others waiting for the round. Throws std::bad_alloc.
    void reserve(std::size_t records);

private:
    // A batch handed over, the ordinal of its first record and its first sentence's number,
    // and its records sorted out by partition: order[starts[p]] to order[starts[p + 1]] are
    // partition p's, with their digests beside them.
    struct Handed {
        FullNGramBatch batch;
        std::uint64_t first_ordinal = 0;
        std::size_t first_sentence = 0;
        std::vector<std::uint32_t> order;
        std::vector<std::uint64_t> digests;
        std::vector<std::uint32_t> starts;
    };
    using Round = std::vector<std::unique_ptr<Handed>>;

    // Puts the filling batch's ended sentences into the round being gathered.
    void _hand_filling();
    // Waits for the jobs under way, takes stock of the round they counted, and starts the next
    // jobs: the first round gathered sorted out, the round sorted out before counted.
    void _advance();
    // Waits for the jobs under way; the first failure is kept.
    void _wait();
    // What the counted round leaves: the sentences counted, or the failure and where it is.
    void _take_stock();
    // The sentences before the one holding the record of the ordinal, in the round counted.
    std::size_t _sentences_before(std::uint64_t ordinal) const;
    void _sort_out(Handed& handed) const;
    void _count(unsigned p);
    void _recycle(Round& round);

    NGramStore& _store;
    NGramLayout _layout;
    FullPartitions _partitions;
    std::size_t _round_batches;
    FullNGramBatch _filling;
    Round _gathering;
    // rounds gathered while the jobs before were under way, waiting to be sorted out
    std::deque<Round> _gathered;
    Round _sorting;
    Round _counting;
    // jobs submitted and not ended: the next start without the caller waiting once it is 0
    std::atomic<std::size_t> _running{0};
    std::vector<std::unique_ptr<Handed>> _spare;
    // each partition's size before it counted the round being counted, and its failure then
    std::vector<std::uint32_t> _marks;
    std::vector<std::exception_ptr> _failures;
    std::vector<std::uint64_t> _failed_at;
    std::vector<WorkPool::Result<void>> _jobs;
    std::uint64_t _ordinals = 0;
    std::size_t _sentences = 0;
    std::size_t _counted = 0;
    // records the store may still make (its test limit), less those the partitions made
    std::size_t _records_left;
    DataFileStats _stats;
    std::exception_ptr _failure;
    // last: its threads go before what their jobs use
    WorkPool _pool;
};

}  // namespace dgx
