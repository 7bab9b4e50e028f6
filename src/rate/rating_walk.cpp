#include "rate/rating_walk.h"

#include <algorithm>
#include <atomic>
#include <boost/progress.hpp>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <limits>
#include <mutex>
#include <system_error>
#include <thread>

#include "cli/notifier.h"
#include "rate/ngrams_processor.h"
#include "util/cancel.h"

namespace dgx {

namespace {

using Iterator = NGramStore::Table::const_iterator;

// What one thread rates rows with: the walk's shared test and options, read only, and tables,
// values and frequencies of its own.
class Rater {
public:
    Rater(const NGramStore& store, const RatingOptions& rating, const ThresholdTest& test,
          const RowSelection* selection)
        : _store(store),
          _rating(rating),
          _test(test),
          _selection(selection),
          _tables(ContingencyLayout::init(store.layout().n)),
          _values(test.size(), 0.0),
          _frequencies(store.layout().types_count, 0) {}

    // Rates the full N-grams from `from` up to `to`, the first of walk rank `rank`: walked() for
    // each of them, accepted(ngram, tables, values) for each that passes.
    template <typename Walked, typename Accepted>
    void walk(Iterator from, Iterator to, std::size_t rank, Walked&& walked, Accepted&& accepted);

private:
    const NGramStore& _store;
    const RatingOptions& _rating;
    const ThresholdTest& _test;
    const RowSelection* _selection;
    EvaluationTables _tables;
    std::vector<double> _values;
    std::vector<std::uint64_t> _frequencies;
};

template <typename Walked, typename Accepted>
void Rater::walk(Iterator from, Iterator to, std::size_t rank, Walked&& walked, Accepted&& accepted) {
    auto rate = [&](const NGram* ngram, const std::vector<std::uint64_t>& frequencies) {
        walked();
        if (_selection != nullptr && !_selection->accepts(*ngram)) return;
        if (!passes_frequency_sieve(frequencies, _rating)) return;
        _tables.assign(frequencies);
        if (!passes_estimated_frequency_sieve(_tables, _rating)) return;
        if (!_test.accept(_tables, _values)) return;
        accepted(*ngram, _tables, _values);
    };
    if (_store.derived()) {
        // the cells were derived in walk order: no lookups
        const SubNGramCounts& cells = _store.derived_counts();
        const std::uint8_t full = _store.layout().full_type;
        _frequencies[0] = _store.frequency(*_store.header());
        // the walk jumps about the pools: start loading records a few steps ahead
        constexpr std::size_t ahead = 8;
        Iterator coming = from;
        for (std::size_t k = 0; k < ahead && coming != to; ++k) ++coming;
        for (Iterator at = from; at != to; ++at) {
            const NGram* ngram = *at;
            if (coming != to) {
                __builtin_prefetch(*coming);
                ++coming;
            }
            for (unsigned t = 1; t < full; ++t) _frequencies[t] = cells.cell(t, rank);
            _frequencies[full] = _store.frequency(*ngram);
            rate(ngram, _frequencies);
            ++rank;
        }
    } else {
        NGramsProcessor walker(_store, from, to);
        while (walker.next()) rate(walker.current(), walker.frequencies());
    }
}

// A piece of the walk as a worker left it: each observer's text and rows, and how many full
// N-grams it walked.
struct Piece {
    std::vector<std::string> texts;
    std::vector<std::size_t> rows;
    std::size_t walked = 0;
    bool ready = false;
};

// The walk in pieces over the observers. False, with nothing done, when an observer has no
// formatter or not even one worker thread can be started.
bool _rate_in_pieces(const NGramStore& store, const RatingOptions& rating, const ThresholdTest& test,
                     const std::vector<RowObserver*>& observers, const RowSelection* selection,
                     const WalkPieces& pieces, boost::progress_display& bar) {
    const NGramStore::Table& table = store.table(store.layout().full_type);
    const std::size_t total = table.size();
    const std::size_t per_piece = std::max<std::size_t>(pieces.rows_per_piece, 1);
    const std::size_t piece_count = total / per_piece + (total % per_piece != 0 ? 1 : 0);
    const std::size_t workers = std::max<std::size_t>(std::min<std::size_t>(pieces.threads, piece_count), 1);
    const std::size_t slots = workers * std::max<std::size_t>(pieces.pieces_per_thread, 1);
    const std::size_t outputs = observers.size();

    // made here: an observer is asked only on this thread
    std::vector<std::vector<std::unique_ptr<RowFormatter>>> formatters(workers);
    for (auto& own : formatters) {
        for (RowObserver* observer : observers) {
            own.push_back(observer->formatter());
            if (own.back() == nullptr) return false;
        }
    }
    std::unique_ptr<std::atomic<bool>[]> open(new std::atomic<bool>[outputs]);
    for (std::size_t j = 0; j < outputs; ++j) open[j].store(observers[j]->takes_rows());
    std::vector<Piece> ring(slots);
    for (Piece& piece : ring) {
        piece.texts.resize(outputs);
        piece.rows.resize(outputs);
    }

    std::mutex mutex;
    std::condition_variable to_workers, to_writer;
    // guarded by mutex
    std::size_t claimed = 0, written = 0;
    Iterator cursor = table.begin();  // orders the walk once, before any worker reads it
    bool stop = false;
    std::exception_ptr error;
    std::size_t error_piece = std::numeric_limits<std::size_t>::max();

    auto work = [&](std::size_t w) {
        std::size_t k = 0;
        try {
            Rater rater(store, rating, test, selection);
            std::vector<std::unique_ptr<RowFormatter>>& own = formatters[w];
            std::vector<char> take(outputs);
            for (;;) {
                Iterator from, to;
                std::size_t rows = 0;
                {
                    std::unique_lock lock(mutex);
                    // a piece more only while the writer is no further behind than the ring holds
                    to_workers.wait(lock, [&] { return stop || claimed == piece_count || claimed < written + slots; });
                    if (stop || claimed == piece_count) return;
                    k = claimed++;
                    rows = std::min(per_piece, total - k * per_piece);
                    from = cursor;
                    for (std::size_t i = 0; i < rows; ++i) ++cursor;
                    to = cursor;
                }
                Piece& piece = ring[k % slots];
                piece.walked = rows;
                bool any = false;
                for (std::size_t j = 0; j < outputs; ++j) {
                    piece.texts[j].clear();
                    piece.rows[j] = 0;
                    take[j] = open[j].load(std::memory_order_relaxed);
                    any = any || take[j];
                }
                if (any)
                    rater.walk(
                        from, to, k * per_piece, [] {},
                        [&](const NGram& ngram, const EvaluationTables& tables, const std::vector<double>& values) {
                            for (std::size_t j = 0; j < outputs; ++j) {
                                if (!take[j]) continue;
                                own[j]->row(ngram, tables, values, piece.texts[j]);
                                ++piece.rows[j];
                            }
                        });
                {
                    const std::lock_guard lock(mutex);
                    piece.ready = true;
                }
                to_writer.notify_one();
            }
        } catch (...) {
            {
                const std::lock_guard lock(mutex);
                // the earliest piece's failure, whichever worker reports first
                if (!error || k < error_piece) {
                    error = std::current_exception();
                    error_piece = k;
                }
                stop = true;
            }
            to_writer.notify_one();
            to_workers.notify_all();
        }
    };

    {
        // stops and joins the workers however this block is left
        struct Joiner {
            std::vector<std::thread> started;
            std::mutex& mutex;
            bool& stop;
            std::condition_variable& to_workers;
            ~Joiner() {
                {
                    const std::lock_guard lock(mutex);
                    stop = true;
                }
                to_workers.notify_all();
                for (std::thread& thread : started) thread.join();
            }
        } joiner{{}, mutex, stop, to_workers};
        joiner.started.reserve(workers);
        for (std::size_t w = 0; w < workers; ++w) {
            try {
                joiner.started.emplace_back(work, w);
            } catch (const std::system_error&) {
                if (joiner.started.empty()) return false;
                break;  // the workers that did start take every piece
            }
        }

        for (std::size_t k = 0; k < piece_count; ++k) {
            // the workers stop with the writer, as the joiner below sees to
            check_cancel();
            Piece& piece = ring[k % slots];
            {
                std::unique_lock lock(mutex);
                to_writer.wait(lock, [&] { return piece.ready || error; });
                if (error) break;
            }
            for (std::size_t j = 0; j < outputs; ++j) {
                if (piece.rows[j] != 0) observers[j]->write_rows(piece.texts[j], piece.rows[j]);
                if (!observers[j]->takes_rows()) open[j].store(false, std::memory_order_relaxed);
            }
            // the marks depend only on the count so far, so a piece at a time gives the same bar
            bar += piece.walked;
            {
                const std::lock_guard lock(mutex);
                piece.ready = false;
                ++written;
            }
            to_workers.notify_all();
        }
    }
    if (error) std::rethrow_exception(error);
    return true;
}

}  // namespace

void rate_rows(const NGramStore& store, const RatingOptions& rating, std::span<RowObserver* const> observers,
               const RowSelection* selection, unsigned threads) {
    WalkPieces pieces;
    pieces.threads = threads;
    rate_rows(store, rating, observers, selection, pieces);
}

void rate_rows(const NGramStore& store, const RatingOptions& rating, std::span<RowObserver* const> observers,
               const RowSelection* selection, const WalkPieces& pieces) {
    const NGramLayout& layout = store.layout();
    const ThresholdTest test(layout.n, rating);
    const std::uint8_t full = layout.full_type;

    boost::progress_display bar(store.count(full) != 0 ? store.count(full) : 1, notifier::progress.stream(), "", "",
                                "");

    std::vector<RowObserver*> present;
    for (RowObserver* observer : observers)
        if (observer != nullptr) present.push_back(observer);
    if (pieces.threads > 1 && _rate_in_pieces(store, rating, test, present, selection, pieces, bar)) return;

    Rater rater(store, rating, test, selection);
    const NGramStore::Table& table = store.table(full);
    std::size_t walked = 0;
    rater.walk(
        table.begin(), table.end(), 0,
        [&bar, &walked] {
            ++bar;
            if ((++walked & 4095) == 0) check_cancel();
        },
        [&present](const NGram& ngram, const EvaluationTables& tables, const std::vector<double>& values) {
            for (RowObserver* observer : present) observer->row(ngram, tables, values);
        });
}

}  // namespace dgx
