// The context file (-c): every stored N-gram with the words around its occurrences.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <ostream>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "read/string_stores.h"
#include "store/context.h"
#include "store/ngram_store.h"
#include "util/block.h"

namespace dgx {

// Writes context lines without a call per field. The lemma and tag strings, each with its tab,
// are copied once into one piece of text for the whole file (which names a lemma and a tag on
// each of tens of millions of lines); the lines go into a buffer that is handed to the block in
// large pieces.
class ContextLines {
public:
    // words: of the entries of a run of wide members (null: the entries keep narrow indices)
    explicit ContextLines(const StringStores& strings, const ContextWords* words = nullptr);

    // The lines of the entries whose narrow flag equals narrow, then a line feed.
    void put(Block& block, std::span<const PartOfContext> entries, bool narrow);

private:
    // Strings followed by a tab, one after the other; piece i is text[at[i], at[i + 1]).
    struct Pieces {
        // short pieces are copied as one fixed-size word; the text ends with that many spare bytes
        static constexpr std::size_t over_copy = 16;

        std::string text;
        std::vector<std::size_t> at{0};
        std::size_t longest = 0;

        void add(std::string_view s) {
            text.append(s);
            text.push_back('\t');
            at.push_back(text.size());
            longest = std::max(longest, s.size() + 1);
        }
        void close() { text.append(over_copy, '\0'); }
        char* copy(char* to, std::size_t i) const {
            const char* from = text.data() + at[i];
            const std::size_t length = at[i + 1] - at[i];
            if (length <= over_copy)
                std::memcpy(to, from, over_copy);
            else
                std::memcpy(to, from, length);
            return to + length;
        }
    };

    const ContextWords* _words;
    Pieces _lemmas, _tags;
    std::size_t _longest_line;
    std::string _buffer;
};

// Every stored N-gram of types 2^n - 1 down to 1 with its context words, then one line feed.
void write_contexts(std::ostream& file, const NGramStore& store, const StringStores& strings);

}  // namespace dgx
