// Context lists on their own: counting windows of context words into many lists, as the
// extraction pass of a context run does, and reading every list in order, as the context file
// writer does. Words are Zipf-distributed, a window is 36 of them (about two sentences), and the
// windows go to the lists in a Zipf order as well, so that a few lists grow long and most stay
// short, as the lists of frequent and rare N-grams do.
// Run: build with -DDEPGRAM_BENCH=ON, then ./context_bench
#include <benchmark/benchmark.h>

#include <cstdint>
#include <deque>
#include <random>
#include <span>
#include <vector>

#include "store/context.h"

namespace {

using namespace dgx;

constexpr std::uint32_t vocabulary = 50000;
constexpr std::size_t window_size = 36;

// The windows of a run with `windows` windows over `lists` lists: which list, which words.
struct Occurrences {
    Occurrences(std::size_t windows, std::uint32_t lists) {
        std::mt19937_64 random(1);
        auto zipf = [](std::uint32_t size) {
            std::vector<double> weights(size);
            for (std::uint32_t r = 0; r < size; ++r) weights[r] = 1.0 / (r + 3.7);
            return std::discrete_distribution<std::uint32_t>(weights.begin(), weights.end());
        };
        auto word = zipf(vocabulary);
        auto list = zipf(lists);
        for (std::size_t w = 0; w < windows; ++w) {
            targets.push_back(list(random));
            for (std::size_t k = 0; k < window_size; ++k)
                words.emplace_back(TaggedLemma::make(word(random), static_cast<std::uint8_t>(k % 5)), false);
        }
    }
    std::span<const PartOfContext> window(std::size_t w) const {
        return std::span<const PartOfContext>(words).subspan(w * window_size, window_size);
    }

    std::vector<std::uint32_t> targets;
    std::vector<PartOfContext> words;
};

void fill(ContextTables& tables, std::deque<ContextList>& lists, const Occurrences& occurrences) {
    for (std::size_t w = 0; w < occurrences.targets.size(); ++w)
        add_to_context_list(tables, lists[occurrences.targets[w]], occurrences.window(w));
}

void BM_CountWindows(benchmark::State& state) {
    const auto lists = static_cast<std::uint32_t>(state.range(0));
    const Occurrences occurrences(static_cast<std::size_t>(state.range(1)), lists);
    std::size_t entries = 0;
    ContextTables tables;
    for (auto _ : state) {
        std::deque<ContextList> filled(lists);
        fill(tables, filled, occurrences);
        state.PauseTiming();
        entries = 0;
        for (ContextList& list : filled) {
            entries += list.size();
            list.release(tables);  // the tables go back for the next round
        }
        filled.clear();
        state.ResumeTiming();
    }
    state.counters["entries"] = static_cast<double>(entries);
    state.SetItemsProcessed(static_cast<std::int64_t>(occurrences.words.size()) * state.iterations());
}
BENCHMARK(BM_CountWindows)->Args({100000, 300000})->Args({10000, 300000})->Unit(benchmark::kMillisecond);

void BM_ReadListsInOrder(benchmark::State& state) {
    const auto lists = static_cast<std::uint32_t>(state.range(0));
    const Occurrences occurrences(static_cast<std::size_t>(state.range(1)), lists);
    ContextTables tables;
    std::deque<ContextList> filled(lists);
    fill(tables, filled, occurrences);
    std::size_t entries = 0;
    for (const ContextList& list : filled) entries += list.size();
    std::vector<PartOfContext> sorted;
    ContextSortSpace space;
    for (auto _ : state) {
        for (const ContextList& list : filled) {
            list.sorted(sorted, space);
            benchmark::DoNotOptimize(sorted.data());
        }
    }
    state.counters["entries"] = static_cast<double>(entries);
    state.SetItemsProcessed(static_cast<std::int64_t>(entries) * state.iterations());
}
BENCHMARK(BM_ReadListsInOrder)->Args({100000, 300000})->Args({10000, 300000})->Unit(benchmark::kMillisecond);

}  // namespace
