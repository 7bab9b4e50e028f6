// The extraction pass over one real datafile into an empty store, for n = 2 to 5: N-grams
// extracted per second (each is 2^n store calls) and bytes read per second.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>

#include "cli/config.h"
#include "extract/extractor.h"
#include "run/run_state.h"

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

    dgx::Settings settings;
    settings.counting.n = static_cast<unsigned char>(state.range(0));
    std::optional<dgx::RunState> run;
    std::size_t extracted = 0;
    // the progress bar goes to standard output; keep it out of the report
    std::ostringstream sink;
    std::streambuf* saved = std::cout.rdbuf(sink.rdbuf());
    for (auto _ : state) {
        state.PauseTiming();
        // every pass into an empty store
        run.reset();
        run.emplace(settings);
        std::istringstream in(text);
        dgx::DataFileStats stats;
        sink.str(std::string());
        state.ResumeTiming();
        dgx::extract(in, stats, run->extraction(), settings.counting.context_window, settings.counting.read);
        extracted += stats.extracted;
    }
    std::cout.rdbuf(saved);
    state.SetItemsProcessed(static_cast<std::int64_t>(extracted));
    state.SetBytesProcessed(static_cast<std::int64_t>(text.size() * static_cast<std::size_t>(state.iterations())));
}
BENCHMARK(BM_Extract)->DenseRange(2, 5)->Unit(benchmark::kMillisecond);

}  // namespace
