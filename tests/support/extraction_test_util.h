// Helpers for tests of the extraction pass: the configuration of one run with a run state shaped
// by it, datafile text built from word tuples, captured standard output, and lookups of stored
// N-grams by their lemmas.
#pragma once

#include <cstdint>
#include <iostream>
#include <istream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "cli/config.h"
#include "extract/extractor.h"
#include "read/datafile_stats.h"
#include "run/run_state.h"
#include "store/ngram.h"
#include "store/ngram_store.h"

namespace extraction_test {

// The configuration of one in-process run of n words per N-gram (tracing contexts when asked) and,
// once started, the run state it shapes: strings, store and filters of their own. What is set in
// settings before start() is in force for the run.
class RunSetup {
public:
    explicit RunSetup(unsigned n, bool tracing = false) {
        settings.counting.n = static_cast<unsigned char>(n);
        // as the option scan gives it: -c names the context file and traces the contexts
        settings.counting.context_tracing = tracing;
        if (tracing) settings.output.context_output_file = "contexts.txt";
    }
    RunSetup(const RunSetup&) = delete;
    RunSetup& operator=(const RunSetup&) = delete;

    // Tags read through the mask (-m). Assigned as a whole optional: g++ 12 takes a plain
    // assignment of the string for a read of an uninitialised one.
    void mask(const char* mask) { settings.counting.read.morphologic_tag_mask = std::optional<std::string>(mask); }

    // A new, empty run state for the settings made so far.
    dgx::RunState& start() {
        _state = std::make_unique<dgx::RunState>(settings);
        return *_state;
    }
    // The run state of the last start().
    dgx::RunState& state() { return *_state; }
    const dgx::RunState& state() const { return *_state; }

    // One extraction pass over a plain datafile into the run state, with the configured context
    // window and read options.
    std::size_t extract(std::istream& datafile, dgx::DataFileStats& stats) {
        return dgx::extract(datafile, stats, _state->extraction(), settings.counting.context_window,
                            settings.counting.read);
    }

    dgx::Settings settings;

private:
    std::unique_ptr<dgx::RunState> _state;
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

// Lemmas of a record's members of the run, in member order.
inline std::vector<std::string> lemmas_of(const dgx::RunState& run, const dgx::NGram* ngram) {
    std::vector<std::string> lemmas;
    for (std::size_t k = 0; k < ngram->members_count(); ++k)
        lemmas.emplace_back(run.strings.lemmas.get(ngram->member(k).lemma()));
    return lemmas;
}

// The N-gram of the type stored in the run whose members carry these lemmas; null when there is none.
inline const dgx::NGram* find(const dgx::RunState& run, unsigned type, const std::vector<std::string>& lemmas) {
    for (const dgx::NGram* ngram : run.ngrams.table(static_cast<unsigned char>(type)))
        if (lemmas_of(run, ngram) == lemmas) return ngram;
    return nullptr;
}

// Sum of the frequencies of every N-gram of the type stored in the run.
inline std::uint64_t total_frequency(const dgx::RunState& run, unsigned type) {
    std::uint64_t sum = 0;
    for (const dgx::NGram* ngram : run.ngrams.table(static_cast<unsigned char>(type)))
        sum += run.ngrams.frequency(*ngram);
    return sum;
}

// A record's context list as "lemma:count" items, with "~" before the lemma of a narrow entry.
inline std::vector<std::string> context_of(const dgx::RunState& run, const dgx::NGram* ngram) {
    std::vector<std::string> items;
    for (const dgx::PartOfContext& part : run.ngrams.context(*ngram))
        items.push_back(std::string(part.narrow() ? "~" : "") + run.strings.lemmas.get(part.lemma()) + ":" +
                        std::to_string(part.count()));
    return items;
}

}  // namespace extraction_test
