// Subtree enumeration on sentence-like trees, on real treebank sentences and on one very wide
// node. Run: build with -DDEPGRAM_BENCH=ON, then ./ntree_bench
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <type_traits>
#include <vector>

#include "extract/ntree.h"
#include "support/naive_subtrees.h"

namespace {

using namespace dgx;

using dgx_test::PlainSubtrees;
using dgx_test::tree;

// 20 to 40 words, one top word, parents mostly near their dependents as in parsed text.
std::vector<NTreeNodes> random_sentences(std::size_t count) {
    // The fixed seed gives the same sentences in every process, so figures from separate runs can
    // be compared.
    std::mt19937 random(7);
    std::vector<NTreeNodes> sentences;
    for (std::size_t s = 0; s < count; ++s) {
        const std::size_t length = std::uniform_int_distribution<std::size_t>(20, 40)(random);
        std::vector<std::size_t> placed(length);
        for (std::size_t i = 0; i < length; ++i) placed[i] = i + 1;
        // The shuffled word orders give the sequence in which words join the tree. The first
        // becomes the top word with parent 0, and each later one picks its parent among those
        // already placed, so no cycle can arise and every word hangs below the top.
        std::shuffle(placed.begin(), placed.end(), random);
        std::vector<std::size_t> parents(length);
        parents[placed[0] - 1] = 0;
        for (std::size_t t = 1; t < length; ++t) {
            const std::size_t word = placed[t];
            std::size_t best = placed[0];
            // Of three random candidates the nearest in word order wins. For word 10 and
            // candidates 3, 12 and 25 the distances are 7, 2 and 15, so 12 becomes the parent. The
            // first draw always replaces the initial value of best.
            for (int c = 0; c < 3; ++c) {
                const std::size_t candidate = placed[std::uniform_int_distribution<std::size_t>(0, t - 1)(random)];
                // The orders are unsigned, so the smaller is subtracted from the larger; a plain
                // difference could wrap round.
                auto distance = [&](std::size_t o) { return o > word ? o - word : word - o; };
                if (c == 0 || distance(candidate) < distance(best)) best = candidate;
            }
            parents[word - 1] = best;
        }
        sentences.push_back(tree(parents));
    }
    return sentences;
}

// The parent orders of every sentence of the shared treebank files; empty when they are absent.
std::vector<NTreeNodes> corpus_sentences() {
    std::vector<NTreeNodes> sentences;
    const std::filesystem::path dir = std::filesystem::path(DEPGRAM_SHARED_DIR) / "corpus";
    if (!std::filesystem::is_directory(dir)) return sentences;
    std::vector<std::filesystem::path> files;
    for (const auto& entry : std::filesystem::directory_iterator(dir))
        if (entry.path().extension() == ".dep") files.push_back(entry.path());
    // Directory iteration has no specified order; sorting fixes the sequence in which run() visits
    // the sentences.
    std::sort(files.begin(), files.end());
    for (const auto& path : files) {
        std::ifstream in(path);
        std::string line;
        std::vector<std::size_t> parents;
        while (std::getline(in, line)) {
            // A blank line ends a sentence; several in a row add no empty trees.
            if (line.empty()) {
                if (!parents.empty()) sentences.push_back(tree(parents));
                parents.clear();
                continue;
            }
            std::istringstream fields(line);
            std::string order, form, lemma, tag;
            std::size_t parent = 0;
            // Only the fifth field is used. If it can't be read as a number, parent is 0, the
            // value that marks a top word.
            fields >> order >> form >> lemma >> tag >> parent;
            parents.push_back(parent);
        }
        // Catches a last sentence with no blank line after it, which would be lost because parents
        // starts afresh for each file.
        if (!parents.empty()) sentences.push_back(tree(parents));
    }
    return sentences;
}

// The flag picks both the result container and the extraction function at compile time, so the
// timed loop has no branch for it.
template <bool plain>
void run(benchmark::State& state, const std::vector<NTreeNodes>& sentences) {
    if (sentences.empty()) {
        state.SkipWithError("no sentences (shared corpus folder absent)");
        return;
    }
    const std::size_t n = static_cast<std::size_t>(state.range(0));
    // Built ahead of the timed loop and shared by all its iterations, so setting it up stays out
    // of the figures.
    SumDecompositions table(n - 1, 2 * n);
    std::conditional_t<plain, PlainSubtrees, SubtreeMap> result;
    std::size_t next = 0, subtrees = 0, words = 0;
    for (auto _ : state) {
        const NTreeNodes& nodes = sentences[next];
        // One iteration handles one sentence and wraps round at the end: with 500 sentences, index
        // 499 is followed by 0.
        next = next + 1 == sentences.size() ? 0 : next + 1;
        if constexpr (plain)
            dgx_test::plain_extract(nodes, n, result, &table);
        else
            extract_subtrees(nodes, n, result, table);
        subtrees += result.size();
        words += nodes.size() - 1;
        benchmark::DoNotOptimize(result);
        // The container is reused, so it must be emptied after its size is read; the time for
        // emptying it counts too.
        result.clear();
    }
    // Totals over all iterations, which kIsRate turns into figures per second.
    state.counters["subtrees"] = benchmark::Counter(static_cast<double>(subtrees), benchmark::Counter::kIsRate);
    state.counters["words"] = benchmark::Counter(static_cast<double>(words), benchmark::Counter::kIsRate);
}

const std::vector<NTreeNodes>& random_set() {
    // Built on the first call and then kept, so both table variants and every n work on the same
    // trees.
    static const std::vector<NTreeNodes> sentences = random_sentences(500);
    return sentences;
}

const std::vector<NTreeNodes>& corpus_set() {
    static const std::vector<NTreeNodes> sentences = corpus_sentences();
    return sentences;
}

void BM_RandomSentences(benchmark::State& state) { run<false>(state, random_set()); }
void BM_RandomSentencesPlainTables(benchmark::State& state) { run<true>(state, random_set()); }
void BM_CorpusSentences(benchmark::State& state) { run<false>(state, corpus_set()); }
void BM_CorpusSentencesPlainTables(benchmark::State& state) { run<true>(state, corpus_set()); }

// One node with many leaves: the decompositions are generated, not stored.
void BM_WideNode(benchmark::State& state) {
    const std::size_t leaves = static_cast<std::size_t>(state.range(0));
    const std::size_t n = static_cast<std::size_t>(state.range(1));
    // Every word first gets word 1 as parent, then word 1 itself becomes the top: three leaves
    // would give 0, 1, 1, 1.
    std::vector<std::size_t> parents(leaves + 1, 1);
    parents[0] = 0;
    const NTreeNodes nodes = tree(parents);
    SumDecompositions table(n - 1, 2 * n);
    SubtreeMap result;
    for (auto _ : state) {
        extract_subtrees(nodes, n, result, table);
        // Assigned, not summed: each iteration extracts the same tree, so this is the count of a
        // single pass.
        state.counters["subtrees"] = static_cast<double>(result.size());
        result.clear();
    }
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    // Linux reports ru_maxrss in kilobytes. It is the peak of the whole process and never falls,
    // so benchmarks run earlier in the same process can raise it; filter for a single case to see
    // its own peak.
    state.counters["max_rss_MB"] = static_cast<double>(usage.ru_maxrss) / 1024.0;
    state.counters["cached_lists"] = static_cast<double>(table.cached_lists());
}

BENCHMARK(BM_RandomSentences)->DenseRange(2, 5);
BENCHMARK(BM_RandomSentencesPlainTables)->DenseRange(2, 5);
BENCHMARK(BM_CorpusSentences)->DenseRange(2, 5);
BENCHMARK(BM_CorpusSentencesPlainTables)->DenseRange(2, 5);
// The pairs are leaves and n. The top with n - 1 of its leaves can be chosen in C(60,3) = 34220,
// C(30,4) = 27405 and C(24,6) = 134596 ways, so the work grows steeply with either number.
BENCHMARK(BM_WideNode)->Args({60, 4})->Args({30, 5})->Args({24, 7})->Unit(benchmark::kMillisecond);

}  // namespace
