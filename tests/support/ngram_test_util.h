// Helpers shared by the N-gram, context and store tests: the layout for a given n, words in a
// buffer-like deque, and records built in memory of their own.
#pragma once

#include <algorithm>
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
#include "store/ngram.h"
#include "store/ngram_store.h"

namespace testutil {

// The record layout for n (with context lists when tracing) and one record's space to build
// N-grams in.
struct NGramModel {
    explicit NGramModel(unsigned n, bool tracing = false)
        : layout(n, tracing), _space(std::max<std::size_t>(layout.record_space(), 1)) {}
    NGramModel(const NGramModel&) = delete;
    NGramModel& operator=(const NGramModel&) = delete;

    // The N-gram of the type, built in the model's one record space: valid until the next token.
    dgx::NGram* token(const dgx::MemberList& list, std::uint8_t type) {
        return new (_space.data()) dgx::NGram(list, type, layout);
    }
    // The projection of a record onto the type, built the same way.
    dgx::NGram* token(const dgx::NGram* ngram, std::uint8_t type) {
        return new (_space.data()) dgx::NGram(*ngram, type, layout);
    }
    // An empty store of the layout, with the default tuning.
    std::unique_ptr<dgx::NGramStore> store(std::size_t ngrams_within_block = 1024) const {
        return std::make_unique<dgx::NGramStore>(layout, ngrams_within_block, dgx::StoreTuning{});
    }

    const dgx::NGramLayout layout;

private:
    std::vector<char> _space;
};

inline dgx::Word word(std::uint32_t lemma, std::uint16_t tag, std::uint8_t dependency) {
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

// Raw memory for records of the layout that outlive the token.
class Records {
public:
    explicit Records(const dgx::NGramLayout& layout) : _layout(layout) {}

    dgx::NGram* copy(const dgx::NGram* ngram) {
        _blocks.emplace_back(new char[ngram->memory_size(_layout)]);
        return new (_blocks.back().get()) dgx::NGram(*ngram, _layout);
    }
    dgx::NGram* build(const dgx::MemberList& list, std::uint8_t type) {
        std::vector<char> space(_layout.record_space());
        return copy(new (space.data()) dgx::NGram(list, type, _layout));
    }

private:
    dgx::NGramLayout _layout;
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
