// What the harnesses share: quiet message sinks and a loud failure. Every input builds its own
// configuration and run state, so that it runs as if it were the first one of a process
// (libFuzzer runs millions of inputs in one process, and a crash must replay from its input alone).
#pragma once

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "cli/config.h"
#include "rate/ngrams_processor.h"
#include "run/run_state.h"
#include "store/ngram.h"
#include "store/ngram_store.h"

namespace dgx_fuzz {

// Standard output goes nowhere and standard error into a text the harness can read, for the
// whole process: progress bars and warnings of millions of runs would only slow the fuzzer.
class Quiet {
public:
    Quiet() {
        std::cout.rdbuf(&_nowhere);
        std::cerr.rdbuf(_warnings.rdbuf());
    }
    // What the program wrote to standard error since the last call.
    std::string take() {
        std::string text = _warnings.str();
        _warnings.str(std::string());
        return text;
    }

private:
    class Nowhere : public std::streambuf {
    protected:
        int_type overflow(int_type c) override { return traits_type::not_eof(c); }
        std::streamsize xsputn(const char*, std::streamsize n) override { return n; }
    };
    Nowhere _nowhere;
    std::ostringstream _warnings;
};

inline Quiet& quiet() {
    static Quiet q;
    return q;
}

// A broken invariant: reported on the real standard error, then abort, which libFuzzer turns
// into a crash report with the input that caused it.
[[noreturn]] inline void fail(const std::string& what) {
    std::fprintf(stderr, "\ninvariant broken: %s\n", what.c_str());
    std::fflush(stderr);
    std::abort();
}

#define DGX_FUZZ_CHECK(condition, what)                                                         \
    do {                                                                                        \
        if (!(condition)) ::dgx_fuzz::fail(std::string(#condition) + ": " + std::string(what)); \
    } while (0)

// A directory of this process for the files the harnesses hand to the program: under
// $DEPGRAM_FUZZ_SCRATCH (scripts/fuzz.sh points it into a directory it removes afterwards),
// else in memory when the system has a memory file system, since some harnesses write a file
// for every input. libFuzzer ends with _Exit, so a harness cannot clean up behind itself.
inline const std::filesystem::path& scratch() {
    static const std::filesystem::path dir = [] {
        const char* root = std::getenv("DEPGRAM_FUZZ_SCRATCH");
        if (root == nullptr) root = ::access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
        std::filesystem::path d = std::filesystem::path(root) / ("depgram-fuzz-" + std::to_string(::getpid()));
        std::filesystem::create_directories(d);
        return d;
    }();
    return dir;
}

// Writes bytes to a file exactly as given.
inline void write_file(const std::filesystem::path& path, const std::string& text) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) fail("cannot write " + path.string());
    if (std::fwrite(text.data(), 1, text.size(), file) != text.size()) fail("cannot write " + path.string());
    std::fclose(file);
}

// Reads the input from the front: a byte at a time while there is one, then zeros.
class Bytes {
public:
    Bytes(const std::uint8_t* data, std::size_t size) : _data(data), _size(size) {}
    std::uint8_t next() { return _size > 0 ? (--_size, *_data++) : 0; }
    std::string rest() const { return std::string(reinterpret_cast<const char*>(_data), _size); }

private:
    const std::uint8_t* _data;
    std::size_t _size;
};

// The lines of text without their line feeds. A last line without one counts too, unless
// whole_only (the bytes after the last line feed of an input cut by a read error are no line).
inline std::vector<std::string> lines_of(const std::string& text, bool whole_only = false) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (std::size_t lf; (lf = text.find('\n', start)) != std::string::npos; start = lf + 1)
        lines.push_back(text.substr(start, lf - start));
    if (!whole_only && start < text.size()) lines.push_back(text.substr(start));
    return lines;
}

// A sentence as the reader harnesses print it, a word per string.
using Sentence = std::vector<std::string>;

// The sentences a reader gave against those of the reference reading of the same bytes, in the
// context window mode named. With prefix_only the reader may have given fewer (a store refused
// while the buffer had read ahead), and those it gave must be the first ones.
inline void compare_sentences(const std::vector<Sentence>& program, const std::vector<Sentence>& reference,
                              const char* mode, bool prefix_only) {
    if (prefix_only)
        DGX_FUZZ_CHECK(program.size() <= reference.size(), mode);
    else
        DGX_FUZZ_CHECK(program.size() == reference.size(),
                       std::string(mode) + " mode: " + std::to_string(program.size()) + " sentences, expected " +
                           std::to_string(reference.size()));
    for (std::size_t i = 0; i < program.size(); ++i)
        DGX_FUZZ_CHECK(program[i] == reference[i], std::string(mode) + " mode, sentence " + std::to_string(i + 1));
}

}  // namespace dgx_fuzz
