// The extraction pass over one real datafile into an empty store, for n = 2 to 5: N-grams
// extracted per second (each is 2^n store calls) and bytes read per second.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "extract/extractor.h"
#include "support/extraction_test_util.h"

namespace {

const std::filesystem::path datafile_path = std::filesystem::path(DEPGRAM_SHARED_DIR) / "corpus" / "cac-dev.dep";

void BM_Extract(benchmark::State& state) {
    std::ifstream file(datafile_path);
    if (!file) {
        state.SkipWithError(("datafile not found: " + datafile_path.string()).c_str());
        return;
    }
    std::ostringstream content;
    content << file.rdbuf();
    const std::string text = content.str();

    extraction_test::RunSetup run(static_cast<unsigned>(state.range(0)));
    std::size_t extracted = 0;
    // the progress bar goes to standard output; keep it out of the report
    std::ostringstream sink;
    std::streambuf* saved = std::cout.rdbuf(sink.rdbuf());
    for (auto _ : state) {
        state.PauseTiming();
        run.start();
        std::istringstream in(text);
        dgx::DataFileStats stats;
        sink.str(std::string());
        state.ResumeTiming();
        dgx::extract(in, stats, dgx::persistent::run.extraction(), dgx::settings::context_window);
        extracted += stats.extracted;
    }
    std::cout.rdbuf(saved);
    state.SetItemsProcessed(static_cast<std::int64_t>(extracted));
    state.SetBytesProcessed(static_cast<std::int64_t>(text.size() * static_cast<std::size_t>(state.iterations())));
}
BENCHMARK(BM_Extract)->DenseRange(2, 5)->Unit(benchmark::kMillisecond);

}  // namespace
