// The words of a run's context entries. An entry keeps its word in 32 bits, the indices of a
// narrow member; a run of wide members numbers its (lemma, tag) words in first-seen order
// instead, and its entries keep those numbers.
#pragma once

#include <cstdint>
#include <unordered_map>
#include <vector>

#include "store/context.h"
#include "util/string_store.h"

namespace dgx {

class ContextWords {
public:
    explicit ContextWords(bool wide = false) : _wide(wide) {}

    bool wide() const { return _wide; }
    // The entry word of a word of these indices, numbered now when it is new to a wide run.
    TaggedLemma of(std::uint32_t lemma, std::uint16_t tag) {
        if (!_wide) return TaggedLemma::make(lemma, static_cast<std::uint8_t>(tag));
        const std::uint64_t key = (std::uint64_t{lemma} << 16) | tag;
        const auto [at, inserted] = _numbers.try_emplace(key, static_cast<std::uint32_t>(_words.size()));
        if (inserted) {
            if (_words.size() == UINT32_MAX) {
                _numbers.erase(at);
                throw index_overflow();
            }
            _words.push_back({lemma, tag});
        }
        return TaggedLemma{at->second};
    }
    std::uint32_t lemma(TaggedLemma word) const { return _wide ? _words[word.value].lemma : word.lemma(); }
    std::uint16_t tag(TaggedLemma word) const { return _wide ? _words[word.value].tag : word.tag(); }

private:
    struct Word {
        std::uint32_t lemma;
        std::uint16_t tag;
    };
    bool _wide;
    std::unordered_map<std::uint64_t, std::uint32_t> _numbers;
    std::vector<Word> _words;
};

}  // namespace dgx
