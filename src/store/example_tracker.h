// Example sentences kept while counting: for each tracked full N-gram, its best few occurrences
// (one per sentence) by a fixed rank, with what the sentences show (forms, id, text).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <deque>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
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

    // A sentence some candidate points to; uses counts those candidates. Its ordinal orders
    // the sentences of the run as the corpus does (datafile order, then sentence order).
    struct Sentence {
        std::uint32_t datafile = 0;
        std::uint32_t number = 0;
        std::uint32_t words = 0;
        std::uint32_t ordinal = 0;
        std::uint32_t uses = 0;
        SentenceDetails details;
    };
    // One occurrence of an N-gram: the rank of its sentence (words and ordinal, which also says
    // which sentence it is), the sentence, and the members' word numbers in member order.
    struct Candidate {
        std::uint32_t ordinal;
        std::uint32_t sentence;
        std::uint16_t words;
        std::array<std::uint16_t, NGramLayout::max_members - 1> positions;
    };

    // per_row 0 tracks nothing; member_size is the layout's (its records' members are the keys).
    ExampleTracker(unsigned n, unsigned per_row, std::size_t member_size = NGramLayout::narrow_member_size);
    ExampleTracker(const ExampleTracker&) = delete;
    ExampleTracker& operator=(const ExampleTracker&) = delete;

    bool on() const { return _per_row != 0; }
    unsigned per_row() const { return _per_row; }
    unsigned n() const { return _n; }
    std::size_t member_size() const { return _member_size; }

    // The datafiles in run order; sentences are numbered within theirs.
    std::uint32_t add_datafile(std::string name);
    std::size_t datafiles() const { return _datafiles.size(); }
    const std::string& datafile(std::uint32_t index) const { return _datafiles[index]; }

    // The sentence whose N-grams are offered next, in the last datafile added; details must
    // stay put until end_sentence (they are moved here once a candidate keeps them).
    void begin_sentence(SentenceDetails& details, std::uint32_t words);
    // An occurrence of the full N-gram record in the current sentence, at these word numbers
    // (one per member, in member order). Kept when it ranks among the record's best, which is
    // decided by end_sentence.
    void offer(const NGram& record, const std::uint16_t* positions);
    // Decides the offers of the current sentence, in the order offered.
    void end_sentence();

    // For a merge: a sentence that candidates are then offered for with offer_merged; its
    // ordinal counts from next_ordinal(), which a merge then moves on with skip_ordinals.
    std::uint32_t add_sentence(Sentence sentence);
    std::uint32_t next_ordinal() const { return _next_ordinal; }
    void skip_ordinals(std::uint32_t count) { _next_ordinal += count; }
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
    static bool ranks_before(const Candidate& a, const Candidate& b) {
        const bool good_a = a.words >= shortest_good && a.words <= longest_good;
        const bool good_b = b.words >= shortest_good && b.words <= longest_good;
        if (good_a != good_b) return good_a;
        if (a.words != b.words) return a.words < b.words;
        return a.ordinal < b.ordinal;
    }
    // The record's candidates in rank order (empty when it has none).
    std::vector<Candidate> best(const NGram& record) const;
    const Sentence& sentence(std::uint32_t index) const { return _sentences[index]; }

    // Every tracked N-gram in first-seen order: visit(member bytes, candidates in rank order).
    void for_each(const std::function<void(std::string_view, std::span<const Candidate>)>& visit) const;
    // Bytes held for the tracked N-grams (without the sentences).
    std::size_t bytes() const {
        return _slots.size() * sizeof(std::uint64_t) + (_records.size() << chunk_shift) * _stride +
               _blocks.size() * (std::size_t(_per_row - 1) << block_shift) * _candidate_size;
    }
    // Tracked N-grams, and sentences kept for them.
    std::size_t tracked() const { return _count; }
    std::size_t sentences_kept() const { return _sentences.size() - _free.size(); }

    // The member bytes of a record, which identify it in the tracker.
    std::string_view key_of(const NGram& record) const {
        return {record.member_bytes(), record.members_count() * _member_size};
    }

private:
    // A tracked N-gram: count candidates in rank order, the last in place, the others (while
    // it has more than one) in a block of per_row - 1 in _blocks. A full list's last is what a
    // later sentence must beat, so that test reads the record only. In a record, after the key:
    // block (4 bytes), count (1), then the last candidate packed; this is its working copy.
    struct Entry {
        Candidate last;
        std::uint32_t block;
        std::uint8_t count;
    };
    // Candidates are stored packed, with the positions of n members only: ordinal, sentence,
    // words, positions.
    Candidate _unpack(const char* at) const {
        Candidate c{};
        std::memcpy(&c.ordinal, at, 4);
        std::memcpy(&c.sentence, at + 4, 4);
        std::memcpy(&c.words, at + 8, 2);
        std::memcpy(c.positions.data(), at + 10, 2 * std::size_t(_n));
        return c;
    }
    void _pack(char* at, const Candidate& c) const {
        std::memcpy(at, &c.ordinal, 4);
        std::memcpy(at + 4, &c.sentence, 4);
        std::memcpy(at + 8, &c.words, 2);
        std::memcpy(at + 10, c.positions.data(), 2 * std::size_t(_n));
    }
    static constexpr std::size_t entry_count_at = 4;
    static constexpr std::size_t entry_last_at = 5;
    std::uint8_t _count_of(const char* entry) const { return static_cast<std::uint8_t>(entry[entry_count_at]); }
    Entry _load(const char* entry) const {
        Entry e;
        std::memcpy(&e.block, entry, 4);
        e.count = _count_of(entry);
        e.last = e.count != 0 ? _unpack(entry + entry_last_at) : Candidate{};
        return e;
    }
    void _save(char* entry, const Entry& e) const {
        std::memcpy(entry, &e.block, 4);
        entry[entry_count_at] = static_cast<char>(e.count);
        if (e.count != 0) _pack(entry + entry_last_at, e.last);
    }
    // An offer waiting for end_sentence.
    struct Offer {
        std::uint64_t digest;
        std::size_t key;  // in _offered_keys
        std::array<std::uint16_t, NGramLayout::max_members - 1> positions;
    };

    std::uint64_t _digest(std::string_view key) const;
    // The entry of key (in its record, after the key), or null; with create, a new empty one
    // when there is none.
    char* _find(std::string_view key, std::uint64_t digest, bool create);
    void _grow();
    // records live in chunks that never move, so that growing copies none
    static constexpr unsigned chunk_shift = 16;
    char* _record(std::uint32_t index) {
        return _records[index >> chunk_shift].get() + std::size_t(index & ((1u << chunk_shift) - 1)) * _stride;
    }
    const char* _record(std::uint32_t index) const {
        return _records[index >> chunk_shift].get() + std::size_t(index & ((1u << chunk_shift) - 1)) * _stride;
    }
    bool _same_key(const char* record, const char* key) const {
        for (std::size_t i = 0; i < _key_size; ++i)
            if (record[i] != key[i]) return false;
        return true;
    }
    char* _entry_of(char* record) const { return record + _key_size; }
    const char* _entry_of(const char* record) const { return record + _key_size; }
    Candidate _candidate(const Entry& entry, std::size_t i) const {
        return i + 1 == entry.count ? entry.last : _unpack(_block(entry.block) + i * _candidate_size);
    }
    void _set_candidate(Entry& entry, std::size_t i, const Candidate& candidate) {
        if (i + 1 == entry.count)
            entry.last = candidate;
        else
            _pack(_block(entry.block) + i * _candidate_size, candidate);
    }
    // Puts the candidate in its place; false when it ranks after all K or its sentence is there.
    bool _insert(char* entry, const Candidate& candidate);
    void _release(std::uint32_t sentence);
    std::uint32_t _current_sentence();

    unsigned _n;
    unsigned _per_row;
    std::size_t _member_size;
    std::size_t _key_size;
    std::size_t _candidate_size;
    std::size_t _stride;
    std::vector<std::string> _datafiles;
    std::deque<Sentence> _sentences;
    std::vector<std::uint32_t> _free;
    // Open addressing over the records: (high half of the digest, record number + 1), 0 empty.
    // The slots on huge pages where the kernel gives them: they are filled at random.
    class Slots {
    public:
        Slots() = default;
        explicit Slots(std::size_t count);
        std::size_t size() const { return _count; }
        bool empty() const { return _count == 0; }
        std::uint64_t& operator[](std::size_t i) { return _data[i]; }
        std::uint64_t operator[](std::size_t i) const { return _data[i]; }
        const std::uint64_t* begin() const { return _data.get(); }
        const std::uint64_t* end() const { return _data.get() + _count; }

    private:
        std::unique_ptr<std::uint64_t[]> _data;
        std::size_t _count = 0;
    };
    Slots _slots;
    // Record k: its key (the member bytes), then its entry; chunks on cache-line boundaries
    struct AlignedDelete {
        void operator()(char* memory) const { ::operator delete[](memory, std::align_val_t(64)); }
    };
    std::vector<std::unique_ptr<char[], AlignedDelete>> _records;
    std::uint32_t _count = 0;
    // blocks in chunks of 2^block_shift that never move
    static constexpr unsigned block_shift = 12;
    char* _block(std::uint32_t block) const {
        return _blocks[block >> block_shift].get() +
               std::size_t(block & ((1u << block_shift) - 1)) * (_per_row - 1) * _candidate_size;
    }
    std::uint32_t _new_block();
    std::vector<std::unique_ptr<char[]>> _blocks;
    std::uint32_t _block_count = 0;
    std::vector<Candidate> _list;
    std::vector<Offer> _offers;
    std::string _offered_keys;
    // the sentence under way: not copied until a candidate keeps it
    SentenceDetails* _details = nullptr;
    std::uint32_t _number = 0;
    std::uint32_t _words = 0;
    std::uint32_t _next_ordinal = 0;
    std::uint32_t _ordinal = 0;
    static constexpr std::uint32_t none = UINT32_MAX;
    std::uint32_t _current = none;
};

}  // namespace dgx
