// Helpers for tests of the extraction pass and the datafile loop: a run's settings with a fresh
// N-gram store, datafile text built from word tuples, captured standard output, and lookups of
// stored N-grams by their lemmas.
#pragma once

#include <cstdint>
#include <iostream>
#include <new>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "cli/config.h"
#include "rate/evaluation.h"
#include "rate/ngrams_processor.h"
#include "run/run_state.h"
#include "store/ngram.h"
#include "store/ngram_store.h"

namespace extraction_test {

// Settings of one in-process run: n, an empty store of its layout and filters without rules. Everything goes back to
// its start-of-process state at the end of the scope.
class RunSetup {
public:
    explicit RunSetup(unsigned n, bool tracing = false) {
        dgx::persistent::reset();
        dgx::settings::n = static_cast<unsigned char>(n);
        if (tracing) dgx::settings::context_output_file = "contexts.txt";
    }
    ~RunSetup() { dgx::persistent::reset(); }
    RunSetup(const RunSetup&) = delete;
    RunSetup& operator=(const RunSetup&) = delete;

    // Prepares the contingency tables and a new, empty store for the settings made so far.
    void start() {
        dgx::EvaluationTables::init();
        const dgx::Settings settings = dgx::settings::current();
        dgx::persistent::ngrams.init(dgx::NGramLayout(settings.counting.n, settings.context_tracing_on()),
                                     dgx::constants::ngram_within_block, settings.tuning);
    }
};

// One word line: lemma, tag, parent order, label; the order is its place in the sentence.
using W = std::tuple<std::string, std::string, unsigned, std::string>;

// Datafile text of the sentences, each followed by an empty line.
inline std::string datafile(const std::vector<std::vector<W>>& sentences) {
    std::string text;
    for (const auto& sentence : sentences) {
        unsigned order = 0;
        for (const auto& [lemma, tag, parent, label] : sentence)
            text += std::to_string(++order) + "\tform\t" + lemma + "\t" + tag + "\t" + std::to_string(parent) + "\t" +
                    label + "\n";
        text += "\n";
    }
    return text;
}

// Collects what is written to std::cout (where progress goes) while it is in scope.
class CaptureStdout {
public:
    CaptureStdout() : _saved(std::cout.rdbuf(_text.rdbuf())) {}
    ~CaptureStdout() { std::cout.rdbuf(_saved); }
    CaptureStdout(const CaptureStdout&) = delete;
    CaptureStdout& operator=(const CaptureStdout&) = delete;
    std::string text() const { return _text.str(); }

private:
    std::ostringstream _text;
    std::streambuf* _saved;
};

// Lemmas of a record's members, in member order.
inline std::vector<std::string> lemmas_of(const dgx::NGram* ngram) {
    std::vector<std::string> lemmas;
    for (std::size_t k = 0; k < ngram->members_count(); ++k)
        lemmas.emplace_back(dgx::persistent::lemmas.get(ngram->member(k).lemma()));
    return lemmas;
}

// The stored N-gram of the type whose members carry these lemmas; null when there is none.
inline const dgx::NGram* find(unsigned type, const std::vector<std::string>& lemmas) {
    for (const dgx::NGram* ngram : dgx::persistent::ngrams.table(static_cast<unsigned char>(type)))
        if (lemmas_of(ngram) == lemmas) return ngram;
    return nullptr;
}

// Sum of the frequencies of every stored N-gram of the type.
inline std::uint64_t total_frequency(unsigned type) {
    std::uint64_t sum = 0;
    for (const dgx::NGram* ngram : dgx::persistent::ngrams.table(static_cast<unsigned char>(type)))
        sum += dgx::persistent::ngrams.frequency(*ngram);
    return sum;
}

// A context list as "lemma:count" items, with "~" before the lemma of a narrow entry.
inline std::vector<std::string> context_of(const dgx::NGram* ngram) {
    std::vector<std::string> items;
    for (const dgx::PartOfContext& part : dgx::persistent::ngrams.context(*ngram))
        items.push_back(std::string(part.narrow() ? "~" : "") + dgx::persistent::lemmas.get(part.lemma()) + ":" +
                        std::to_string(part.count()));
    return items;
}

}  // namespace extraction_test
