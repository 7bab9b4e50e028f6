// Arbitrary bytes as a datafile, read to the end through the word buffer, once in each context
// window mode. Every sentence the buffer makes current, and every warning, must be what a plain
// reading with the stream operators gives for the same bytes (tests/support/reference_parser.h):
// the parser's block reader may never drift from formatted extraction, whatever the input.
//
// Input: byte 0 chooses the tag mask, the string store sizes and whether reading fails part
// way (as it does for a directory or a disk error); byte 1 the two radii; the rest is the
// datafile.
#include <algorithm>
#include <cstdint>
#include <deque>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "read/buffer.h"
#include "read/dependencies.h"
#include "read/parser.h"
#include "support/failing_streambuf.h"
#include "support/reference_parser.h"

namespace {

using dgx::ContextWindow;
using dgx_fuzz::Sentence;

const char* const masks[] = {nullptr, "", "*", "**", "-*", "*-*--", "***-**", "--"};

using Source = dgx_test::FailingStreamBuf;

using dgx_test::render_word;

struct Reading {
    std::vector<Sentence> sentences;
    std::string warnings;
    bool overflow = false;
};

// The datafile read as described, with the stream operators, a sentence at a time.
Reading read_reference(const std::string& data, std::size_t fail_at, const char* mask, unsigned long longest,
                       unsigned long lemma_limit, unsigned long tag_limit) {
    Reading r;
    Source source(data, fail_at);
    std::istream in(&source);
    dgx_test::ReferenceParser reference(in, {mask, longest, lemma_limit, tag_limit});
    Sentence sentence;
    while (reference.next(1, ContextWindow::sentences, sentence, r.warnings)) {
        r.sentences.push_back(sentence);
        sentence.clear();
    }
    r.overflow = reference.overflow();
    return r;
}

// The same bytes through the program's parser and word buffer.
Reading read_program(const std::string& data, std::size_t fail_at, ContextWindow::Mode mode, unsigned long radius,
                     const dgx::StringStores::Limits& limits, const dgx::ReadOptions& options) {
    Reading r;
    Source source(data, fail_at);
    std::istream in(&source);
    dgx::StringStores strings(limits);
    dgx::Parser parser(in, strings, options);
    std::size_t words = 0;
    try {
        dgx::Buffer buffer(parser, mode, radius);
        if (!buffer.empty()) {
            do {
                const dgx::Buffer::Range current = buffer.current();
                const dgx::Buffer::Range all = buffer.range();
                const auto first = std::distance(all.first, current.first);
                const auto last = std::distance(all.first, current.second);
                DGX_FUZZ_CHECK(0 <= first && first < last && last <= std::distance(all.first, all.second),
                               "the current sentence lies inside the buffer and is not empty");
                if (mode == ContextWindow::sentences)
                    DGX_FUZZ_CHECK(first == 0, "no sentence before the current one stays in sentences mode");
                Sentence sentence;
                unsigned order = 0;
                for (auto w = current.first; w != current.second; ++w) {
                    DGX_FUZZ_CHECK(w->order == ++order, "words of a sentence are numbered 1, 2, 3...");
                    DGX_FUZZ_CHECK(w->parent <= last - first, "every parent lies inside its sentence");
                    sentence.push_back(render_word(w->order, w->parent, strings.lemmas.get(w->lemma),
                                                   strings.tags.get(w->tag), w->dependency));
                    const dgx::Buffer::Range around = buffer.context_range(w, w);
                    DGX_FUZZ_CHECK(std::distance(all.first, around.first) >= 0 &&
                                       std::distance(around.first, around.second) >= 1 &&
                                       std::distance(around.second, all.second) >= 0,
                                   "a context range stays inside the buffer");
                }
                words += sentence.size();
                r.sentences.push_back(std::move(sentence));
            } while (buffer.next());
        }
        DGX_FUZZ_CHECK(buffer.stats().sentences == r.sentences.size(), "the buffer counts every sentence once");
        DGX_FUZZ_CHECK(buffer.stats().words == words, "the buffer counts every word once");
        DGX_FUZZ_CHECK(buffer.stats().extracted == 0 && buffer.stats().passed == 0 && buffer.stats().filtered == 0,
                       "the buffer keeps only its two counters");
    } catch (const dgx::index_overflow&) {
        r.overflow = true;
    }
    r.warnings = dgx_fuzz::quiet().take();
    return r;
}

void compare(const Reading& program, const Reading& reference, const char* mode) {
    DGX_FUZZ_CHECK(program.warnings == reference.warnings, std::string(mode) + " mode, warnings\nprogram:\n" +
                                                               program.warnings + "reference:\n" + reference.warnings);
    DGX_FUZZ_CHECK(program.overflow == reference.overflow, std::string(mode) + " mode, store overflow");
    // the buffer may have read ahead of its current sentence when the store refused
    dgx_fuzz::compare_sentences(program.sentences, reference.sentences, mode, program.overflow);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    dgx_fuzz::quiet();
    dgx_fuzz::Bytes bytes(data, size);
    const std::uint8_t choice = bytes.next();
    const std::uint8_t radii = bytes.next();
    const char* mask = masks[choice & 7];
    // small stores now and then, so that short inputs reach the refusals
    const unsigned long longest = choice & 0x40 ? 12 : 65535;
    const unsigned long lemma_limit = choice & 0x80 ? 24 : dgx::StringStores::lemmas_limit;
    const unsigned long tag_limit = choice & 0x80 ? 6 : 255;
    const std::string datafile = bytes.rest();
    const std::size_t fail_at = choice & 0x08 ? datafile.size() * ((choice >> 4) & 3) / 4 : datafile.size();

    dgx::ReadOptions options;
    if (mask != nullptr) options.morphologic_tag_mask = mask;
    const Reading reference = read_reference(datafile, fail_at, mask, longest, lemma_limit, tag_limit);

    dgx_fuzz::quiet().take();
    const dgx::StringStores::Limits limits{longest, lemma_limit, tag_limit};
    compare(read_program(datafile, fail_at, ContextWindow::sentences, radii & 3, limits, options), reference,
            "sentences");
    compare(read_program(datafile, fail_at, ContextWindow::words, (radii >> 2) & 7, limits, options), reference,
            "words");
    return 0;
}
