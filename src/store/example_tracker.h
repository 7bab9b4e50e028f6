// Example sentences kept while counting: for each tracked full N-gram, its best few occurrences
// (one per sentence) by a fixed rank, with what the sentences show (forms, id, text).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "read/sentence_details.h"
#include "store/ngram.h"
#include "store/ngram_layout.h"

namespace dgx {

class ExampleTracker {
public:
    // Sentences of this many words make good dictionary examples and rank before the others.
    static constexpr std::uint32_t shortest_good = 6;
    static constexpr std::uint32_t longest_good = 25;

    // A sentence some candidate points to; uses counts those candidates.
    struct Sentence {
        std::uint32_t datafile = 0;
        std::uint32_t number = 0;
        std::uint32_t words = 0;
        std::uint32_t uses = 0;
        SentenceDetails details;
    };
    // One occurrence of an N-gram: the rank of its sentence (datafile and number also say which
    // sentence it is), the sentence, and the members' word numbers in member order.
    struct Candidate {
        std::uint32_t datafile;
        std::uint32_t number;
        std::uint32_t words;
        std::uint32_t sentence;
        std::array<std::uint16_t, NGramLayout::max_members - 1> positions;
    };

    // per_row 0 tracks nothing.
    ExampleTracker(unsigned n, unsigned per_row) : _n(n), _per_row(per_row) {}
    ExampleTracker(const ExampleTracker&) = delete;
    ExampleTracker& operator=(const ExampleTracker&) = delete;

    bool on() const { return _per_row != 0; }
    unsigned per_row() const { return _per_row; }
    unsigned n() const { return _n; }

    // The datafiles in run order; sentences are numbered within theirs.
    std::uint32_t add_datafile(std::string name);
    std::size_t datafiles() const { return _datafiles.size(); }
    const std::string& datafile(std::uint32_t index) const { return _datafiles[index]; }

    // The sentence whose N-grams are offered next, in the last datafile added; details must
    // stay put until the next sentence begins (they are copied once a candidate keeps them).
    void begin_sentence(const SentenceDetails& details, std::uint32_t words);
    // An occurrence of the full N-gram record in the current sentence, at these word numbers
    // (one per member, in member order). Kept when it ranks among the record's best.
    void offer(const NGram& record, const std::uint16_t* positions);

    // For a merge: a sentence that candidates are then offered for with offer_merged.
    std::uint32_t add_sentence(Sentence sentence);
    // A candidate of the N-gram whose member bytes are key; its sentence from add_sentence.
    void offer_merged(std::string_view key, const Candidate& candidate);
    // Gives up a sentence of add_sentence that no candidate kept.
    void forget_if_unused(std::uint32_t sentence) {
        if (_sentences[sentence].uses == 0) {
            ++_sentences[sentence].uses;
            _release(sentence);
        }
    }

    // True when a ranks before b: good length first, shorter first, earlier in the corpus first.
    static bool ranks_before(const Candidate& a, const Candidate& b);
    // The record's candidates in rank order (empty when it has none), pointers valid until the
    // tracker changes.
    std::vector<const Candidate*> best(const NGram& record) const;
    const Sentence& sentence(std::uint32_t index) const { return _sentences[index]; }

    // Every tracked N-gram: visit(member bytes, candidates in rank order).
    void for_each(const std::function<void(std::string_view, std::span<const Candidate>)>& visit) const;
    // Tracked N-grams, and sentences kept for them.
    std::size_t tracked() const { return _entries.size(); }
    std::size_t sentences_kept() const { return _sentences.size() - _free.size(); }

    // The member bytes of a record, which identify it in the tracker.
    static std::string_view key_of(const NGram& record) {
        return {reinterpret_cast<const char*>(record.members()), record.members_count() * NGramLayout::member_size};
    }

private:
    struct KeyHash {
        using is_transparent = void;
        std::size_t operator()(std::string_view key) const { return std::hash<std::string_view>{}(key); }
    };
    // Candidates kept in rank order.
    using Entry = std::vector<Candidate>;

    // Puts the candidate in its place; false when it ranks after all K or its sentence is there.
    bool _insert(Entry& entry, const Candidate& candidate);
    void _release(std::uint32_t sentence);
    std::uint32_t _current_sentence();

    unsigned _n;
    unsigned _per_row;
    std::vector<std::string> _datafiles;
    std::vector<Sentence> _sentences;
    std::vector<std::uint32_t> _free;
    std::unordered_map<std::string, Entry, KeyHash, std::equal_to<>> _entries;
    // the sentence under way: not copied until a candidate keeps it
    const SentenceDetails* _details = nullptr;
    std::uint32_t _words = 0;
    static constexpr std::uint32_t none = UINT32_MAX;
    std::uint32_t _current = none;
};

}  // namespace dgx
