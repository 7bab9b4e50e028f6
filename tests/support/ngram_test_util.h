// Helpers shared by the N-gram, context and store tests: settings for a given n, words in a
// buffer-like deque, and records built in memory of their own.
#pragma once

#include <cstdint>
#include <cstdio>
#include <deque>
#include <initializer_list>
#include <memory>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "cli/config.h"
#include "rate/evaluation.h"
#include "store/ngram.h"

namespace testutil {

// Prepares the class-wide N-gram values for n (and contexts when tracing); restores the
// default settings afterwards.
struct NGramModel {
    explicit NGramModel(unsigned n, bool tracing = false) {
        dgx::settings::reset();
        dgx::settings::n = static_cast<unsigned char>(n);
        if (tracing) dgx::settings::context_output_file = "contexts.txt";
        dgx::NGram::init();
        dgx::NGramToken::init();
    }
    ~NGramModel() { dgx::settings::reset(); }
    NGramModel(const NGramModel&) = delete;
    NGramModel& operator=(const NGramModel&) = delete;
};

inline dgx::Word word(std::uint32_t lemma, std::uint8_t tag, std::uint8_t dependency) {
    dgx::Word w{};
    w.lemma = lemma;
    w.tag = tag;
    w.dependency = dependency;
    return w;
}

// (parent position, index of the word in words) for each member.
inline dgx::MemberList members(const std::deque<dgx::Word>& words,
                               std::initializer_list<std::pair<unsigned char, std::size_t>> list) {
    dgx::MemberList result;
    for (const auto& [parent, index] : list) result.emplace_back(parent, words.cbegin() + static_cast<long>(index));
    return result;
}

// Raw memory for records that outlive the token.
class Records {
public:
    dgx::NGram* copy(const dgx::NGram* ngram) {
        _blocks.emplace_back(new char[ngram->memory_size()]);
        return new (_blocks.back().get()) dgx::NGram(*ngram);
    }
    dgx::NGram* build(const dgx::MemberList& list, std::uint8_t type) { return copy(dgx::NGramToken::get(list, type)); }

private:
    std::vector<std::unique_ptr<char[]>> _blocks;
};

inline std::string hex(const void* data, std::size_t size) {
    std::string text;
    const auto* bytes = static_cast<const unsigned char*>(data);
    for (std::size_t i = 0; i < size; ++i) {
        char cell[4];
        std::snprintf(cell, sizeof cell, i ? " %02X" : "%02X", bytes[i]);
        text += cell;
    }
    return text;
}

// Member bytes only (the context slot holds a pointer).
inline std::string member_hex(const dgx::NGram* ngram) {
    return hex(ngram, 4 + 6 * std::size_t{ngram->members_count()});
}

}  // namespace testutil
