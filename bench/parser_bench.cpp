// Parsing plus interning of lemmas and tags over a generated corpus of a million words.
//
// The corpus comes from DEPGRAM_BENCH_CORPUS when set; otherwise it is generated once into
// bench/data/ (git-ignored) with the corpus generator of the shared folder.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <streambuf>
#include <string>

#include "cli/config.h"
#include "read/parser.h"

namespace {

namespace fs = std::filesystem;

// Reads straight from a string in memory, so the figures leave the disk out.
class MemoryBuf : public std::streambuf {
public:
    explicit MemoryBuf(std::string& text) { setg(text.data(), text.data(), text.data() + text.size()); }
};

std::string corpus_path() {
    if (const char* path = std::getenv("DEPGRAM_BENCH_CORPUS")) return path;
    const fs::path shared = DEPGRAM_SHARED_DIR;
    const fs::path cached = fs::path(__FILE__).parent_path() / "data" / "gen1m-seed1.dep";
    if (fs::exists(cached)) return cached.string();
    if (!fs::exists(shared / "tools" / "gencorpus.py") || !fs::exists(shared / "corpus")) return "";
    fs::create_directories(cached.parent_path());
    const std::string command = "python3 '" + (shared / "tools" / "gencorpus.py").string() +
                                "' --words 1M --seed 1 --template '" + (shared / "corpus").string() + "' -o '" +
                                cached.string() + ".part' && mv '" + cached.string() + ".part' '" + cached.string() +
                                "'";
    if (std::system(command.c_str()) != 0) return "";
    return cached.string();
}

std::string& corpus() {
    static std::string text = [] {
        std::string path = corpus_path();
        if (path.empty()) return std::string();
        std::ifstream in(path, std::ios::binary);
        std::string bytes(fs::file_size(path), '\0');
        in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        bytes.resize(static_cast<std::size_t>(in.gcount()));
        return bytes;
    }();
    return text;
}

// One pass over the corpus a sentence at a time, as the extraction pass asks for it. The string
// stores, made once for all iterations, keep what earlier ones interned, so after the first pass
// every lemma and tag is a lookup.
void parse(benchmark::State& state, const char* mask) {
    std::string& text = corpus();
    if (text.empty()) {
        state.SkipWithError("no corpus: set DEPGRAM_BENCH_CORPUS or provide the shared folder with its generator");
        return;
    }
    dgx::ReadOptions options;
    if (mask != nullptr) options.morphologic_tag_mask = mask;
    unsigned long words_read = 0;
    dgx::StringStores strings;
    for (auto _ : state) {
        MemoryBuf buf(text);
        std::istream in(&buf);
        dgx::Parser parser(in, strings, options);
        std::deque<dgx::Word> words;
        while (parser.next(1, dgx::ContextWindow::sentences, words)) {
            words_read += words.size();
            words.clear();
        }
        benchmark::DoNotOptimize(words_read);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
    state.SetItemsProcessed(static_cast<int64_t>(words_read));
    state.counters["words"] = static_cast<double>(words_read / static_cast<unsigned long>(state.iterations()));
}

void BM_ParseCorpus(benchmark::State& state) { parse(state, "**--*"); }
void BM_ParseCorpusWithoutMask(benchmark::State& state) { parse(state, nullptr); }

}  // namespace

BENCHMARK(BM_ParseCorpus)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ParseCorpusWithoutMask)->Unit(benchmark::kMillisecond);
