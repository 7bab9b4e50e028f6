// The rating walk cut into pieces for worker threads: the output datafile, the unranked table and
// the progress bar get the same bytes for any number of threads and any piece size, also when
// fewer threads can be started, and what a worker throws or a cancel request reaches the caller.
#include "rate/rating_walk.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <filesystem>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "cli/params.h"
#include "run/datafile_list.h"
#include "run/datafile_loop.h"
#include "run/run_state.h"
#include "run/startup.h"
#include "support/capture_stderr.h"
#include "support/test_util.h"
#include "util/cancel.h"
#include "util/work_pool.h"
#include "write/output_datafile.h"
#include "write/table_writer.h"

namespace {

namespace fs = std::filesystem;
using dgx_test::CaptureStdout;

const fs::path treebank = fs::path(DEPGRAM_SOURCE_DIR) / "tests" / "data" / "treebank";

// The datafiles of the arguments counted as a run counts them; by default the treebank fixture,
// with the options given after its list.
class Counted {
public:
    explicit Counted(const std::vector<std::string>& options, std::vector<std::string> args = {}) {
        if (args.empty()) args = {"-i", (treebank / "list.txt").string(), "-d", treebank.string() + "/"};
        args.insert(args.begin(), "depgram");
        args.insert(args.end(), options.begin(), options.end());
        std::vector<char*> argv;
        for (std::string& arg : args) argv.push_back(arg.data());
        dgx::ParamsResult params = dgx::parse_params(static_cast<int>(argv.size()), argv.data());
        if (!params.ok()) throw std::runtime_error(params.error);
        settings = params.settings;
        CaptureStdout quiet;
        dgx_test::CaptureStderr warnings;
        dgx::startup_init(settings);
        dgx::Datafiles datafiles = dgx::read_and_check_input_datafiles(settings);
        state = std::make_unique<dgx::RunState>(settings);
        dgx::process(settings, *state, datafiles.paths, datafiles.total);
    }

    std::size_t full_ngrams() const { return state->ngrams.table(state->ngrams.layout().full_type).size(); }

    dgx::Settings settings;
    std::unique_ptr<dgx::RunState> state;
};

// What one walk wrote: the output datafile, the table and the progress bar.
struct Written {
    std::string datafile, table, progress;
};

// One walk feeding the output datafile and the table (unranked unless the run sorts), as a run
// writes them, with the pieces given.
Written walk(const Counted& counted, const dgx::WalkPieces& pieces, bool with_table = true) {
    const dgx::OutputOptions& options = counted.settings.output;
    const dgx::RunState& run = *counted.state;
    std::ostringstream datafile, table;
    CaptureStdout progress;
    {
        std::optional<dgx::TableWriter> tsv;
        if (with_table)
            tsv.emplace(table, counted.settings.counting.n, options.table_sort_column, options.table_top_rows,
                        options.precision, &run.strings);
        dgx::OutputDatafileWriter writer(datafile, run.strings, options.precision);
        const std::array<dgx::RowObserver*, 2> observers{tsv ? &*tsv : nullptr, &writer};
        const dgx::RowSelection selection(counted.settings.rating.selection, counted.settings.counting.read,
                                          run.strings);
        dgx::rate_rows(run.ngrams, counted.settings.rating, observers, selection.active() ? &selection : nullptr,
                       pieces);
        writer.finish();
        if (tsv) tsv->finish();
    }
    return {datafile.str(), table.str(), progress.text()};
}

dgx::WalkPieces pieces_of(unsigned threads, std::size_t rows, std::size_t per_thread = 2) {
    dgx::WalkPieces pieces;
    pieces.threads = threads;
    pieces.rows_per_piece = rows;
    pieces.pieces_per_thread = per_thread;
    return pieces;
}

// Every option group that decides which rows are written and how: sieves, thresholds under both
// rules, selections, precision, contexts (whose store is walked by lookups, not derived cells),
// the table cut after its first rows; and n from 2 to 4.
TEST(RatingWalkPieces, SameBytesForEveryThreadCountAndPieceSize) {
    const std::vector<std::vector<std::string>> cases = {
        {"-n", "2", "-m", "**"},
        {"-n", "2", "-m", "**", "-p", "3", "-tm", "2", "-tp", "0.1", "-tt", "1", "-tz", "1", "-to"},
        {"-n", "2", "-m", "**", "-tf", "2", "-te", "0.5", "--top=40"},
        {"-n", "2", "-m", "**", "--rel=Atr,Adv", "--head-tag=N-"},
        {"-n", "2", "-m", "**", "-c", "contexts.txt", "-cs", "1"},
        {"-n", "3", "-m", "*-", "-tc", "5", "-tl", "3", "-ta"},
        {"-n", "3", "-m", "**", "-c", "contexts.txt", "-tc", "1", "-to", "-p", "4"},
        {"-n", "4", "-m", "*", "-tc", "2"},
    };
    for (const std::vector<std::string>& options : cases) {
        std::string name;
        for (const std::string& option : options) name += option + " ";
        SCOPED_TRACE(name);
        std::vector<std::string> with_table = options;
        with_table.insert(with_table.end(), {"-o", "out.txt", "--tsv=table.tsv"});
        const Counted counted(with_table);
        const std::size_t rows = counted.full_ngrams();
        ASSERT_GT(rows, 100u);
        const Written one = walk(counted, pieces_of(1, rows));
        ASSERT_NE(one.datafile, "\n");
        for (unsigned threads = 2; threads <= 4; ++threads) {
            // a few rows, a piece size that does not divide the walk, one piece for all
            for (std::size_t per_piece : {std::size_t{5}, std::size_t{97}, rows}) {
                SCOPED_TRACE(std::to_string(threads) + " threads, pieces of " + std::to_string(per_piece));
                const Written more = walk(counted, pieces_of(threads, per_piece, per_piece == 5 ? 1 : 3));
                EXPECT_EQ(more.datafile, one.datafile);
                EXPECT_EQ(more.table, one.table);
                EXPECT_EQ(more.progress, one.progress);
            }
        }
    }
}

// No row passes, no N-gram at all, fewer rows than pieces and threads: the outputs still match
// one thread's, down to the file of a single line feed.
TEST(RatingWalkPieces, EmptyResultsAndFewerRowsThanPieces) {
    struct Case {
        const char* name;
        std::vector<std::string> options;
        std::size_t per_piece;
        bool empty;  // no block is written
    };
    const std::vector<Case> cases = {
        {"every row rejected", {"-n", "2", "-m", "**", "-tc", "1e300"}, 50, true},
        {"nothing selected", {"-n", "3", "-m", "**", "--lemma=nosuchlemma"}, 50, true},
        {"n = 4, every row below the frequency sieve", {"-n", "4", "-m", "*", "-tf", "1000"}, 4, true},
        {"few rows", {"-n", "2", "-m", "**", "-tf", "30"}, 50, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> options = c.options;
        options.insert(options.end(), {"-o", "out.txt", "--tsv=table.tsv"});
        const Counted counted(options);
        const std::size_t rows = counted.full_ngrams();
        const Written one = walk(counted, pieces_of(1, c.per_piece));
        EXPECT_EQ(one.datafile == "\n", c.empty);
        // one piece, two pieces for four threads
        for (std::size_t per_piece : {c.per_piece, rows, rows / 2 + 1}) {
            const Written four = walk(counted, pieces_of(4, per_piece));
            EXPECT_EQ(four.datafile, one.datafile);
            EXPECT_EQ(four.table, one.table);
            EXPECT_EQ(four.progress, one.progress);
        }
    }
}

// A store without a single full N-gram: the bar runs against a count of 1, the file is one line
// feed.
TEST(RatingWalkPieces, StoreWithoutFullNGramsWritesOneLineFeed) {
    // one-word sentences have no pair
    dgx_test::TempDir dir;
    const fs::path single = dir.write("single.dep", "1\tf\tl\tNN\t0\tPred\n\n1\tg\tm\tVB\t0\tPred\n\n");
    const Counted counted({"-n", "2", "-m", "**", "-o", "out.txt", "--tsv=t.tsv"}, {single.string()});
    ASSERT_EQ(counted.full_ngrams(), 0u);
    const Written one = walk(counted, pieces_of(1, 8));
    const Written three = walk(counted, pieces_of(3, 8));
    EXPECT_EQ(one.datafile, "\n");
    EXPECT_EQ(three.datafile, one.datafile);
    EXPECT_EQ(three.table, one.table);
    EXPECT_EQ(three.progress, one.progress);
}

// Writes the address of each accepted row's record, one line each, and notes which threads
// formatted and wrote; its formatters can be made to run out of memory at a given row.
class RecordObserver : public dgx::RowObserver {
public:
    explicit RecordObserver(std::size_t throw_at = 0) : _throw_at(throw_at) {}

    void row(const dgx::NGram& ngram, const dgx::EvaluationTables&, const std::vector<double>&) override {
        text += _line(ngram);
        ++serial_rows;
    }
    std::unique_ptr<dgx::RowFormatter> formatter() const override { return std::make_unique<Formatter>(*this); }
    void write_rows(std::string_view piece, std::size_t rows) override {
        writers.insert(std::this_thread::get_id());
        text += piece;
        written_rows += rows;
        ++pieces;
    }

    std::string text;
    std::size_t serial_rows = 0, written_rows = 0, pieces = 0;
    std::set<std::thread::id> writers;
    mutable std::mutex mutex;
    std::set<std::thread::id> formatters;  // under mutex
    mutable std::atomic<std::size_t> formatted{0};

private:
    static std::string _line(const dgx::NGram& ngram) {
        return std::to_string(reinterpret_cast<std::uintptr_t>(&ngram)) + "\n";
    }
    class Formatter : public dgx::RowFormatter {
    public:
        explicit Formatter(const RecordObserver& owner) : _owner(owner) {}
        void row(const dgx::NGram& ngram, const dgx::EvaluationTables&, const std::vector<double>&,
                 std::string& text) override {
            if (_owner._throw_at != 0 && ++_owner.formatted == _owner._throw_at) throw std::bad_alloc();
            {
                const std::lock_guard lock(_owner.mutex);
                const_cast<RecordObserver&>(_owner).formatters.insert(std::this_thread::get_id());
            }
            text += _line(ngram);
        }

    private:
        const RecordObserver& _owner;
    };
    std::size_t _throw_at;
};

// With more threads the rows are formatted away from the calling thread, which alone writes
// them, piece by piece in walk order; with one thread every row goes to row() as before.
TEST(RatingWalkPieces, WorkersFormatAndTheCallingThreadWritesInWalkOrder) {
    const Counted counted({"-n", "2", "-m", "**", "-o", "out.txt"});
    const dgx::RunState& run = *counted.state;
    const std::size_t rows = counted.full_ngrams();

    RecordObserver serial;
    {
        CaptureStdout quiet;
        const std::array<dgx::RowObserver*, 1> observers{&serial};
        dgx::rate_rows(run.ngrams, counted.settings.rating, observers, nullptr, pieces_of(1, 10));
    }
    EXPECT_EQ(serial.serial_rows, rows);
    EXPECT_EQ(serial.pieces, 0u);

    RecordObserver pieces;
    {
        CaptureStdout quiet;
        const std::array<dgx::RowObserver*, 1> observers{&pieces};
        dgx::rate_rows(run.ngrams, counted.settings.rating, observers, nullptr, pieces_of(3, 10));
    }
    EXPECT_EQ(pieces.serial_rows, 0u);
    EXPECT_EQ(pieces.written_rows, rows);
    EXPECT_EQ(pieces.pieces, (rows + 9) / 10);
    EXPECT_EQ(pieces.text, serial.text);
    EXPECT_EQ(pieces.writers, std::set<std::thread::id>{std::this_thread::get_id()});
    EXPECT_FALSE(pieces.formatters.empty());
    EXPECT_EQ(pieces.formatters.count(std::this_thread::get_id()), 0u);
}

// An observer without a formatter (a ranked table) keeps the whole walk on the calling thread,
// for the other observers too.
TEST(RatingWalkPieces, RankedTableKeepsTheWalkOnOneThread) {
    const Counted counted({"-n", "2", "-m", "**", "-o", "out.txt", "--tsv=t.tsv", "--sort=ll", "--top=30"});
    const dgx::OutputOptions& options = counted.settings.output;
    const dgx::RunState& run = *counted.state;
    std::ostringstream table;
    RecordObserver ranks;
    {
        CaptureStdout quiet;
        dgx::TableWriter tsv(table, 2, options.table_sort_column, options.table_top_rows, options.precision,
                             &run.strings);
        const std::array<dgx::RowObserver*, 2> observers{&tsv, &ranks};
        dgx::rate_rows(run.ngrams, counted.settings.rating, observers, nullptr, pieces_of(4, 10));
        tsv.finish();
    }
    EXPECT_EQ(ranks.serial_rows, counted.full_ngrams());
    EXPECT_EQ(ranks.pieces, 0u);
    EXPECT_EQ(walk(counted, pieces_of(4, 10)).table, table.str());
}

// Memory running out on a worker, early, in the middle or at the last row, ends the walk with the
// same exception on the calling thread once every worker has stopped; so does a failure of the
// writing on the calling thread.
TEST(RatingWalkPieces, ExceptionInAWorkerReachesTheCaller) {
    const Counted counted({"-n", "2", "-m", "**", "-o", "out.txt"});
    const dgx::RunState& run = *counted.state;
    const std::size_t rows = counted.full_ngrams();
    for (std::size_t throw_at : {std::size_t{1}, rows / 2, rows}) {
        for (unsigned threads : {2u, 4u}) {
            SCOPED_TRACE(std::to_string(threads) + " threads, failing at row " + std::to_string(throw_at));
            RecordObserver failing(throw_at);
            CaptureStdout quiet;
            const std::array<dgx::RowObserver*, 1> observers{&failing};
            EXPECT_THROW(
                dgx::rate_rows(run.ngrams, counted.settings.rating, observers, nullptr, pieces_of(threads, 16)),
                std::bad_alloc);
            EXPECT_LT(failing.written_rows, rows);
        }
    }

    class FailingWriter : public RecordObserver {
    public:
        void write_rows(std::string_view, std::size_t) override {
            if (++calls == 3) throw std::runtime_error("disk full");
        }
        int calls = 0;
    } failing_writer;
    CaptureStdout quiet;
    const std::array<dgx::RowObserver*, 1> observers{&failing_writer};
    EXPECT_THROW(dgx::rate_rows(run.ngrams, counted.settings.rating, observers, nullptr, pieces_of(2, 16)),
                 std::runtime_error);
    EXPECT_EQ(failing_writer.calls, 3);
}

// Threads the system refuses: the workers that start, down to none (the calling thread walks
// alone), write what one thread writes.
TEST(RatingWalkPieces, FewerThreadsThanAskedForWriteTheSameBytes) {
    const Counted counted({"-n", "2", "-m", "**", "-o", "out.txt", "--tsv=table.tsv"});
    const Written one = walk(counted, pieces_of(1, 16));
    for (std::size_t granted : {0u, 1u, 2u}) {
        SCOPED_TRACE(std::to_string(granted) + " threads granted of 4");
        const dgx::ThreadStartLimit limit(granted);
        const Written four = walk(counted, pieces_of(4, 16));
        EXPECT_EQ(four.datafile, one.datafile);
        EXPECT_EQ(four.table, one.table);
        EXPECT_EQ(four.progress, one.progress);

        RecordObserver records;
        {
            CaptureStdout quiet;
            const std::array<dgx::RowObserver*, 1> observers{&records};
            dgx::rate_rows(counted.state->ngrams, counted.settings.rating, observers, nullptr, pieces_of(4, 16));
        }
        // with no worker the rows go to row() on this thread, as with one thread
        EXPECT_EQ(records.serial_rows != 0, granted == 0);
        EXPECT_EQ(records.formatters.count(std::this_thread::get_id()), 0u);
    }
}

// A cancel request, made before the walk or by a formatter half-way, ends it with Cancelled on
// one thread and on several, the rows after it unwritten; cleared, the walk runs whole again.
TEST(RatingWalkPieces, CancelRequestEndsTheWalk) {
    const Counted counted({"-n", "2", "-m", "**", "-o", "out.txt"});
    const dgx::RunState& run = *counted.state;
    const std::size_t rows = counted.full_ngrams();
    ASSERT_GT(rows, 200u);

    class CancellingObserver : public RecordObserver {
    public:
        explicit CancellingObserver(std::size_t at) : _at(at) {}
        void row(const dgx::NGram& ngram, const dgx::EvaluationTables& tables,
                 const std::vector<double>& values) override {
            if (++_seen == _at) dgx::request_cancel();
            RecordObserver::row(ngram, tables, values);
        }
        void write_rows(std::string_view piece, std::size_t rows_written) override {
            RecordObserver::write_rows(piece, rows_written);
            if (written_rows >= _at) dgx::request_cancel();
        }

    private:
        std::size_t _at, _seen = 0;
    };
    for (unsigned threads : {1u, 3u}) {
        for (std::size_t at : {std::size_t{0}, rows / 3}) {
            SCOPED_TRACE(std::to_string(threads) + " threads, cancelled at row " + std::to_string(at));
            if (at == 0) dgx::request_cancel();
            CancellingObserver observer(at);
            {
                CaptureStdout quiet;
                const std::array<dgx::RowObserver*, 1> observers{&observer};
                EXPECT_THROW(dgx::rate_rows(run.ngrams, counted.settings.rating, observers, nullptr,
                                            pieces_of(threads, 16)),
                             dgx::Cancelled);
            }
            dgx::clear_cancel();
            const std::size_t seen = observer.serial_rows + observer.written_rows;
            EXPECT_LT(seen, rows);
            // stopped within the pieces formatted ahead (3 threads, 2 each) and the one in hand
            EXPECT_LE(seen, at + 16 * (threads == 1 ? 1 : 7));
        }
    }
    RecordObserver whole;
    {
        CaptureStdout quiet;
        const std::array<dgx::RowObserver*, 1> observers{&whole};
        dgx::rate_rows(run.ngrams, counted.settings.rating, observers, nullptr, pieces_of(3, 16));
    }
    EXPECT_EQ(whole.written_rows, rows);
}

}  // namespace
