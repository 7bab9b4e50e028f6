// Reading a datafile through the factory as the datafile loop does: the plain file against its
// gzip copy (and the other compressions), so that the cost of decompression shows beside the
// parser's own. Same corpus as parser_bench (bench/data/, generated once, or
// DEPGRAM_BENCH_CORPUS); the compressed copies are made next to it with the command-line tools.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <deque>
#include <filesystem>
#include <memory>
#include <string>

#include "cli/config.h"
#include "read/datafile_input.h"

namespace {

namespace fs = std::filesystem;

std::string corpus_path() {
    if (const char* path = std::getenv("DEPGRAM_BENCH_CORPUS")) return path;
    const fs::path cached = fs::path(__FILE__).parent_path() / "data" / "gen1m-seed1.dep";
    return fs::exists(cached) ? cached.string() : "";
}

// The corpus compressed with tool into a file beside it, made once.
std::string copy(const std::string& tool, const std::string& suffix) {
    const std::string plain = corpus_path();
    if (plain.empty() || suffix.empty()) return plain;
    const std::string path = plain + suffix;
    if (!fs::exists(path)) {
        const std::string command =
            tool + " -c < '" + plain + "' > '" + path + ".part' && mv '" + path + ".part' '" + path + "'";
        if (std::system(command.c_str()) != 0) return "";
    }
    return path;
}

void read(benchmark::State& state, const char* tool, const char* suffix) {
    const std::string path = copy(tool, suffix);
    if (path.empty()) {
        state.SkipWithError("no corpus: run parser_bench first or set DEPGRAM_BENCH_CORPUS");
        return;
    }
    dgx::ReadOptions options;
    options.morphologic_tag_mask = "**--*";
    dgx::RelationWarnings warned;
    unsigned long words_read = 0;
    dgx::StringStores strings;
    for (auto _ : state) {
        std::string problem;
        std::unique_ptr<dgx::DatafileInput> input = dgx::open_datafile(path, options, warned, problem);
        if (input == nullptr) {
            state.SkipWithError(problem.c_str());
            break;
        }
        input->start(strings);
        std::deque<dgx::Word> words;
        while (input->reader().next(1, dgx::ContextWindow::sentences, words)) {
            words_read += words.size();
            words.clear();
        }
        benchmark::DoNotOptimize(words_read);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                            static_cast<int64_t>(fs::file_size(corpus_path())));
    state.counters["words"] = static_cast<double>(words_read) /
                              static_cast<double>(std::max<benchmark::IterationCount>(state.iterations(), 1));
}

void BM_ReadPlain(benchmark::State& state) { read(state, "", ""); }
void BM_ReadGzip(benchmark::State& state) { read(state, "gzip", ".gz"); }
void BM_ReadZstd(benchmark::State& state) { read(state, "zstd", ".zst"); }
void BM_ReadXz(benchmark::State& state) { read(state, "xz", ".xz"); }
void BM_ReadBzip2(benchmark::State& state) { read(state, "bzip2", ".bz2"); }

}  // namespace

BENCHMARK(BM_ReadPlain)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadGzip)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadZstd)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadXz)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadBzip2)->Unit(benchmark::kMillisecond);
