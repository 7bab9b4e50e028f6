// Writing the output datafile, the table and the context file from a filled store: per written
// block, the walk's sub-N-gram lookups, the contingency table, the measures and the text. Bigrams
// over a Zipf-distributed vocabulary, so frequencies and table cells look like running text.
// Run: build with -DDEPGRAM_BENCH=ON, then ./writer_bench
#include <benchmark/benchmark.h>

#include <deque>
#include <iostream>
#include <memory>
#include <new>
#include <ostream>
#include <random>
#include <streambuf>
#include <string>
#include <vector>

#include "cli/config.h"
#include "rate/rating_walk.h"
#include "read/string_stores.h"
#include "store/ngram.h"
#include "store/ngram_store.h"
#include "write/context_writer.h"
#include "write/output_datafile.h"
#include "write/table_writer.h"

namespace {

using namespace dgx;

// Counts the bytes written and keeps none of them.
class CountingBuffer : public std::streambuf {
public:
    std::size_t bytes = 0;

protected:
    std::streamsize xsputn(const char*, std::streamsize count) override {
        bytes += static_cast<std::size_t>(count);
        return count;
    }
    int_type overflow(int_type c) override {
        if (c != traits_type::eof()) ++bytes;
        return c;
    }
};

constexpr std::uint32_t vocabulary = 50000;

// A store of about `occurrences` extracted bigrams (head, dependent) with all their types, and the
// strings their lemmas and tags are spelled with.
struct Filled {
    explicit Filled(std::size_t occurrences, bool tracing) {
        const NGramLayout layout(2, tracing);
        store = std::make_unique<NGramStore>(layout, constants::ngram_within_block, StoreTuning{});
        std::vector<char> space(layout.record_space());

        const std::uint8_t tag = strings.tags.store("");
        for (auto i = static_cast<std::uint32_t>(strings.lemmas.size()); i < vocabulary; ++i) {
            std::string lemma = "w";  // (not "w" + ...: g++ 12 warns falsely about that form)
            lemma += std::to_string(i);
            strings.lemmas.store(lemma.c_str());
        }
        for (std::uint32_t i = 0; i < vocabulary; ++i) words.push_back(Word{i, tag, 1, 0, 12});

        std::mt19937_64 random(1);
        std::vector<double> weights(vocabulary);
        for (std::uint32_t r = 0; r < vocabulary; ++r) weights[r] = 1.0 / (r + 3.7);
        std::discrete_distribution<std::uint32_t> zipf(weights.begin(), weights.end());
        MemberList members(2);
        for (std::size_t k = 0; k < occurrences; ++k) {
            members[0] = {0, words.cbegin() + zipf(random)};
            members[1] = {1, words.cbegin() + zipf(random)};
            for (std::uint8_t t = 0; t < 4; ++t) {
                auto [record, inserted] = store->insert(new (space.data()) NGram(members, t, layout));
                if (!inserted) store->inc(*record);
                if (tracing && t != 0) {
                    store->add_to_context(*record, PartOfContext(*(words.cbegin() + zipf(random)), false));
                    if (t == 3) store->add_to_context(*record, PartOfContext(*(words.cbegin() + zipf(random)), true));
                }
            }
        }
    }

    StringStores strings;
    std::deque<Word> words;
    std::unique_ptr<NGramStore> store;
};

// The progress bars go to standard output; keep them out of the figures.
struct QuietStdout {
    QuietStdout() : saved(std::cout.rdbuf(&sink)) {}
    ~QuietStdout() { std::cout.rdbuf(saved); }
    CountingBuffer sink;
    std::streambuf* saved;
};

// Times one writer over a filled store; blocks is the number of blocks it writes.
template <typename Write>
void time_writer(benchmark::State& state, const Filled& filled, std::size_t blocks, Write write) {
    QuietStdout quiet;
    std::size_t bytes = 0;
    for (auto _ : state) {
        CountingBuffer buffer;
        std::ostream out(&buffer);
        write(out, *filled.store);
        bytes = buffer.bytes;
    }
    state.counters["blocks"] = static_cast<double>(blocks);
    state.counters["ns_per_block"] = benchmark::Counter(
        static_cast<double>(blocks), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    state.SetBytesProcessed(static_cast<std::int64_t>(bytes) * state.iterations());
}

void BM_WriteOutputDatafile(benchmark::State& state) {
    Filled filled(static_cast<std::size_t>(state.range(0)), false);
    time_writer(state, filled, filled.store->count(3), [&filled](std::ostream& out, const NGramStore& store) {
        // no sieve, no threshold: every N-gram is written
        write(out, store, filled.strings, RatingOptions{}, OutputOptions{}.precision);
    });
}
BENCHMARK(BM_WriteOutputDatafile)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);

// The same walk in pieces on 1, 2 and 4 worker threads; wall time, as the work leaves this thread.
void BM_WriteOutputDatafileThreads(benchmark::State& state) {
    Filled filled(1000000, false);
    const auto threads = static_cast<unsigned>(state.range(0));
    time_writer(state, filled, filled.store->count(3), [&](std::ostream& out, const NGramStore& store) {
        write(out, store, filled.strings, RatingOptions{}, OutputOptions{}.precision, threads);
    });
}
BENCHMARK(BM_WriteOutputDatafileThreads)->Arg(1)->Arg(2)->Arg(4)->UseRealTime()->Unit(benchmark::kMillisecond);

// The --tsv table of the same walk, unranked (arg 0) and ranked by chi-square (arg 1): the
// members' fields checked for quoting, NLTK's measures, the text.
void BM_WriteTable(benchmark::State& state) {
    Filled filled(1000000, false);
    const bool ranked = state.range(0) != 0;
    time_writer(state, filled, filled.store->count(3), [&](std::ostream& out, const NGramStore& store) {
        TableWriter table(out, 2, ranked ? std::optional<std::size_t>{0} : std::nullopt, std::nullopt,
                          OutputOptions{}.precision, &filled.strings);
        RowObserver* const observers[] = {&table};
        rate_rows(store, RatingOptions{}, observers);
        table.finish();
    });
}
BENCHMARK(BM_WriteTable)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_WriteContextFile(benchmark::State& state) {
    Filled filled(static_cast<std::size_t>(state.range(0)), true);
    std::size_t blocks = 0;
    for (unsigned t = 1; t < 4; ++t) blocks += filled.store->count(static_cast<unsigned char>(t));
    time_writer(state, filled, blocks,
                [&filled](std::ostream& out, const NGramStore& store) { write_contexts(out, store, filled.strings); });
}
BENCHMARK(BM_WriteContextFile)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);

}  // namespace
