// Full N-gram records for the counting tests: occurrences over a small vocabulary, records
// built from them, and what the rest of a run sees of a store's full N-grams.
#pragma once

#include <cstdint>
#include <cstring>
#include <new>
#include <random>
#include <string>
#include <vector>

#include "store/ngram.h"
#include "store/ngram_layout.h"
#include "store/ngram_store.h"

namespace dgx_test {

using dgx::NGram;
using dgx::NGramLayout;
using dgx::NGramOverflows;
using dgx::NGramStore;
using dgx::TaggedLemma;

// One occurrence (or, with times above 1, a count file's record) of a full N-gram.
struct Occurrence {
    std::vector<char> members;
    bool accepted = true;
    std::uint64_t times = 1;
};

// A record of the layout built from the occurrence, in space of its own: counted once, as the
// extraction builds it, or not at all, as a count file's record is read.
struct Token {
    Token(const Occurrence& o, const NGramLayout& layout, bool once = false) : space(layout.record_space()) {
        NGram* record = new (space.data()) NGram(layout.full_type, o.members.data(), layout);
        NGramOverflows none;
        if (once) record->add(none, 1);
    }
    const NGram* get() const { return reinterpret_cast<const NGram*>(space.data()); }
    std::vector<char> space;
};

// Occurrences over a small vocabulary, so that records repeat; the filter's verdict depends on
// the members alone, as the tag filter's does.
inline std::vector<Occurrence> occurrences(const NGramLayout& layout, std::size_t count, unsigned vocabulary,
                                           unsigned seed) {
    std::minstd_rand random(seed);
    std::vector<Occurrence> result;
    for (std::size_t i = 0; i < count; ++i) {
        Occurrence o;
        o.members.assign(layout.n * layout.member_size, 0);
        for (unsigned k = 0; k < layout.n; ++k) {
            NGram::WideMember member{};
            // the high bytes of a wide member take part too
            const auto lemma =
                static_cast<std::uint32_t>(random() % vocabulary + (layout.wide ? (random() % 2) << 24 : 0));
            member.low.tagged_lemma = TaggedLemma::make(lemma & 0xFFFFFF, static_cast<std::uint8_t>(random() % 3));
            member.lemma_high = static_cast<std::uint8_t>(lemma >> 24);
            member.low.parent_position = static_cast<std::uint8_t>(k == 0 ? 0 : random() % k + 1);
            member.low.dependency_code = static_cast<std::uint8_t>(random() % 4);
            std::memcpy(o.members.data() + k * layout.member_size, &member, layout.member_size);
        }
        o.accepted = (o.members[0] & 3) != 0;
        result.push_back(std::move(o));
    }
    return result;
}

// What the rest of the run sees of a store's full N-grams: every record in number order with
// its verdict and count, both tables' walks and bucket counts, and the total.
inline std::string picture(const NGramStore& store) {
    const NGramLayout& layout = store.layout();
    std::string text;
    auto bytes = [&](const NGram* ngram) { return std::string(ngram->member_bytes(), layout.n * layout.member_size); };
    store.for_each_record([&](const NGram& record, bool accepted) {
        text += bytes(&record) + (accepted ? "+" : "-") + std::to_string(store.frequency(record)) + ";";
    });
    text += "|walk " + std::to_string(store.table(layout.full_type).bucket_count()) + ":";
    for (const NGram* ngram : store.table(layout.full_type)) text += bytes(ngram) + ";";
    text += "|rejected " + std::to_string(store._rejected.front().bucket_count()) + ":";
    for (const NGram* ngram : store._rejected.front()) text += bytes(ngram) + ";";
    text += "|total " + std::to_string(store.frequency(*store.header()));
    return text;
}

}  // namespace dgx_test
