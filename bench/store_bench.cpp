// The N-gram store at 10^6 and 10^7 distinct N-grams: inserting new N-grams, counting ones that
// are already stored (the extraction's path), looking them up and walking a table (the
// evaluation's paths), with the heap bytes per stored N-gram. Keys are bigrams or trigrams whose
// lemmas are drawn uniformly or from a Zipf-Mandelbrot law as in running text (frequent lemmas
// get small indices).
// Run: build with -DDEPGRAM_BENCH=ON, then ./store_bench
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <time.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <deque>
#include <memory>
#include <new>
#include <random>
#include <unordered_set>
#include <vector>

#include "cli/config.h"
#include "rate/ngrams_processor.h"
#include "store/ngram.h"
#include "store/ngram_store.h"

namespace {

using namespace dgx;

enum class Lemmas { uniform = 0, zipf = 1 };

std::size_t heap_bytes() {
    const struct mallinfo2 info = mallinfo2();
    return info.uordblks + info.hblkhd;
}

// Ranks 0 .. range-1 with P(r) ~ 1 / (r + 1 + 2.7).
class ZipfMandelbrot {
public:
    explicit ZipfMandelbrot(std::size_t range) : _cumulative(range) {
        double sum = 0;
        for (std::size_t r = 0; r < range; ++r) _cumulative[r] = sum += 1.0 / (static_cast<double>(r) + 3.7);
        for (double& c : _cumulative) c /= sum;
    }
    template <typename Random>
    std::uint32_t operator()(Random& random) {
        const double u = std::uniform_real_distribution<double>(0, 1)(random);
        return static_cast<std::uint32_t>(std::lower_bound(_cumulative.begin(), _cumulative.end(), u) -
                                          _cumulative.begin());
    }

private:
    std::vector<double> _cumulative;
};

// count distinct full N-grams of n members (a chain: member k governs member k + 1), packed one
// after another.
struct Keys {
    std::size_t size;  // bytes per record
    std::size_t count;
    std::vector<char> bytes;
    const NGram* at(std::size_t i) const { return reinterpret_cast<const NGram*>(bytes.data() + i * size); }
};

Keys make_keys(unsigned n, std::size_t count, Lemmas lemmas) {
    const unsigned lemma_bits = n == 2 ? 20 : 15;
    ZipfMandelbrot zipf(std::size_t(1) << lemma_bits);
    std::mt19937_64 random(n * 1000 + static_cast<unsigned>(lemmas));
    std::deque<Word> words(n);
    MemberList list;
    for (unsigned k = 0; k < n; ++k) list.emplace_back(static_cast<unsigned char>(k), words.cbegin() + k);
    const NGramLayout layout(n, false);
    Keys keys{layout.record_space(), count, {}};
    std::vector<char> space(layout.record_space());
    keys.bytes.resize(keys.size * count);
    std::unordered_set<std::uint64_t> seen;
    seen.reserve(count * 2);
    std::size_t made = 0;
    while (made < count) {
        // Fields packed into one word to tell duplicates: lemmas, 4-bit tags, a 3-bit label.
        std::uint64_t key = 0;
        for (unsigned k = 0; k < n; ++k) {
            const std::uint32_t lemma =
                lemmas == Lemmas::zipf ? zipf(random) : static_cast<std::uint32_t>(random() >> (64 - lemma_bits));
            const std::uint8_t tag = static_cast<std::uint8_t>(random() & 15);
            const std::uint8_t label = static_cast<std::uint8_t>(random() & 7);
            words[k].lemma = lemma;
            words[k].tag = tag;
            words[k].dependency = label;
            key = (key << (lemma_bits + 4)) | (std::uint64_t(lemma) << 4) | tag;
            if (k != 0) key = (key << 3) | label;
        }
        if (!seen.insert(key).second) continue;
        std::memcpy(keys.bytes.data() + made * keys.size, new (space.data()) NGram(list, layout.full_type, layout),
                    keys.size);
        ++made;
    }
    return keys;
}

double cpu_nanoseconds() {
    timespec now;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1e9 + static_cast<double>(now.tv_nsec);
}

// Processor time rather than wall time: the machines this runs on are shared.
template <typename Step>
double nanoseconds_per_call(std::size_t calls, Step&& step) {
    const double start = cpu_nanoseconds();
    step();
    return (cpu_nanoseconds() - start) / static_cast<double>(calls);
}

void BM_Store(benchmark::State& state) {
    const unsigned n = static_cast<unsigned>(state.range(0));
    const std::size_t count = static_cast<std::size_t>(state.range(1));
    const Lemmas lemmas = static_cast<Lemmas>(state.range(2));
    const NGramLayout layout(n, false);
    const Keys keys = make_keys(n, count, lemmas);
    std::vector<std::size_t> order(count);
    for (std::size_t i = 0; i < count; ++i) order[i] = i;
    std::shuffle(order.begin(), order.end(), std::mt19937_64(42));
    const std::uint8_t full = layout.full_type;

    for (auto _ : state) {
        const std::size_t heap_before = heap_bytes();
        auto store = std::make_unique<NGramStore>(layout, constants::ngram_within_block, StoreTuning{});
        const double insert_ns = nanoseconds_per_call(count, [&] {
            for (std::size_t i = 0; i < count; ++i) benchmark::DoNotOptimize(store->insert(keys.at(i)));
        });
        const std::size_t heap_after = heap_bytes();
        const double count_ns = nanoseconds_per_call(count, [&] {
            for (std::size_t i : order) {
                auto [stored, inserted] = store->insert(keys.at(i));
                if (!inserted) store->inc(*stored);
            }
        });
        const double get_ns = nanoseconds_per_call(count, [&] {
            for (std::size_t i : order) benchmark::DoNotOptimize(store->get(keys.at(i)));
        });

        const NGramStore::Table& table = store->table(full);
        // The first walk derives the walk order from the lookup table.
        const double walk_ns = nanoseconds_per_call(count, [&] {
            std::uint64_t total = 0;
            for (const NGram* g : table) total += g->counter();
            benchmark::DoNotOptimize(total);
        });
        double squares = 0;
        std::size_t longest = 0;
        for (const auto& bucket : table.buckets()) {
            squares += static_cast<double>(bucket.size()) * static_cast<double>(bucket.size());
            longest = std::max(longest, bucket.size());
        }
        state.counters["insert_ns"] = insert_ns;
        state.counters["count_ns"] = count_ns;
        state.counters["get_ns"] = get_ns;
        state.counters["walk_ns"] = walk_ns;
        state.counters["bytes_per_ngram"] = static_cast<double>(heap_after - heap_before) / static_cast<double>(count);
        state.counters["record_bytes"] = static_cast<double>(keys.size);
        // The bucket length that a walk's record shares its bucket with on average, the longest
        // bucket, and the lookup table's slots per record.
        state.counters["bucket_seen"] = squares / static_cast<double>(count);
        state.counters["bucket_max"] = static_cast<double>(longest);
        state.counters["buckets"] = static_cast<double>(table.bucket_count());
        state.counters["slots_per_ngram"] = static_cast<double>(table.slot_count()) / static_cast<double>(count);
    }
}

// n, distinct N-grams, lemma law
BENCHMARK(BM_Store)
    ->ArgNames({"n", "ngrams", "zipf"})
    ->Args({2, 1000000, 0})
    ->Args({2, 1000000, 1})
    ->Args({2, 10000000, 0})
    ->Args({2, 10000000, 1})
    ->Args({3, 1000000, 0})
    ->Args({3, 1000000, 1})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

}  // namespace
