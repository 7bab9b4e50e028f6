/*
 * Keeps a short ranked list of example occurrences for each N-gram offered. Between begin_sentence
 * and end_sentence, offer only queues digests, key bytes and positions; end_sentence then finds or
 * creates each record through the hash table and tries to place the candidate. Sentences sit in a
 * shared pool, counted by the candidates that point to them, and a pool place is reused once that
 * count falls to zero. A merge skips the queue: add_sentence comes first, then offer_merged.
 * Nothing here locks, so one tracker serves one thread at a time.
 */
#include "store/example_tracker.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "util/hash_mix.h"
#include "util/huge_pages.h"

namespace dgx {

namespace {

// Must be a power of two: slots are addressed with size - 1 as a mask, and doubling in _grow keeps
// that true.
constexpr std::size_t first_slots = 1024;

}  // namespace

ExampleTracker::Slots::Slots(std::size_t count) : _data(new std::uint64_t[count]), _count(count) {
    advise_huge_pages(_data.get(), count * sizeof(std::uint64_t));
    // The array is allocated uninitialised, so this is its first write and has to come after the
    // huge page advice. Zero marks a slot as empty.
    std::fill(_data.get(), _data.get() + count, 0);
}

ExampleTracker::ExampleTracker(unsigned n, unsigned per_row, std::size_t member_size)
    : _n(n), _per_row(per_row), _member_size(member_size), _key_size(std::size_t(n) * member_size) {
    // Ordinal 4, sentence 4 and words 2 make the 10, then 2 bytes per position. For narrow pairs
    // that is 14, and key 12 + 5 + 14 = 31 rounds up to a stride of 32.
    _candidate_size = 10 + 2 * std::size_t(n);
    // whole 4-byte words: narrow records of pairs are 32 bytes, two to a cache line
    _stride = (_key_size + entry_last_at + _candidate_size + 3) / 4 * 4;
    _list.reserve(std::size_t(_per_row) + 1);
}

std::uint32_t ExampleTracker::add_datafile(std::string name) {
    _datafiles.push_back(std::move(name));
    return static_cast<std::uint32_t>(_datafiles.size() - 1);
}

void ExampleTracker::begin_sentence(SentenceDetails& details, std::uint32_t words) {
    // Makes sure there is a last datafile, since _current_sentence takes size() - 1 as its index.
    if (_datafiles.empty()) add_datafile("");
    _details = &details;
    _number = details.number;
    // Every sentence uses up an ordinal, kept or not, so ordinals follow corpus order whatever the
    // ranking decides.
    _ordinal = _next_ordinal++;
    _words = words;
    _current = none;
}

// Stores the sentence under way on first need and returns the same index afterwards. The caller's
// details are moved from at that point.
std::uint32_t ExampleTracker::_current_sentence() {
    if (_current == none) {
        Sentence sentence;
        sentence.datafile = static_cast<std::uint32_t>(_datafiles.size() - 1);
        sentence.number = _number;
        sentence.words = _words;
        sentence.ordinal = _ordinal;
        sentence.details = std::move(*_details);
        _current = add_sentence(std::move(sentence));
    }
    return _current;
}

std::uint32_t ExampleTracker::add_sentence(Sentence sentence) {
    // Uses start at zero whatever the caller passed, because _insert alone counts the candidates
    // that are kept.
    sentence.uses = 0;
    if (!_free.empty()) {
        const std::uint32_t index = _free.back();
        _free.pop_back();
        _sentences[index] = std::move(sentence);
        return index;
    }
    _sentences.push_back(std::move(sentence));
    return static_cast<std::uint32_t>(_sentences.size() - 1);
}

void ExampleTracker::_release(std::uint32_t index) {
    Sentence& sentence = _sentences[index];
    if (--sentence.uses != 0) return;
    // the strings' memory goes back at once: many sentences are given up soon after they are kept
    sentence.details = SentenceDetails();
    // The index may soon belong to another sentence, so it must not be handed out as the current
    // one.
    if (index == _current) _current = none;
    _free.push_back(index);
}

std::uint64_t ExampleTracker::_digest(std::string_view key) const {
    std::uint64_t acc = hash_mix_seed;
    std::size_t at = 0;
    for (; at + 8 <= key.size(); at += 8) {
        std::uint64_t word;
        std::memcpy(&word, key.data() + at, 8);
        acc = hash_mix(acc, word);
    }
    std::uint64_t rest = 0;
    // The bytes left over go in one by one. A key of 18 bytes gives two full words, then its last
    // two bytes as b16 << 8 | b17, mixed with the length 18.
    for (std::size_t i = at; i < key.size(); ++i) rest = (rest << 8) | static_cast<unsigned char>(key[i]);
    acc = hash_mix(acc, rest ^ key.size());
    // Multiplying carries low bits upwards, and the high half is what places and labels a slot.
    return acc * hash_mix_seed;
}

void ExampleTracker::_grow() {
    Slots slots(std::max(first_slots, 2 * _slots.size()));
    const std::size_t mask = slots.size() - 1;
    // a slot holds the digest's high half, which places it: no record is read again
    for (const std::uint64_t slot : _slots) {
        if (slot == 0) continue;
        std::size_t at = (slot >> 32) & mask;
        while (slots[at] != 0) at = (at + 1) & mask;
        slots[at] = slot;
    }
    _slots = std::move(slots);
}

// Probes linearly from the place given by the digest's high half. The returned entry stays valid
// when more records are added, because record chunks don't move.
char* ExampleTracker::_find(std::string_view key, std::uint64_t digest, bool create) {
    if (_slots.empty()) {
        if (!create) return nullptr;
        _grow();
    }
    std::size_t mask = _slots.size() - 1;
    const std::uint64_t high = (digest >> 32) << 32;
    std::size_t at = (digest >> 32) & mask;
    for (; _slots[at] != 0; at = (at + 1) & mask) {
        // Differing high halves rule a record out without reading it; equal ones still need the
        // whole key compared.
        if ((_slots[at] & 0xFFFFFFFF00000000ull) != high) continue;
        char* record = _record(static_cast<std::uint32_t>((_slots[at] & 0xFFFFFFFFull) - 1));
        if (_same_key(record, key.data())) return _entry_of(record);
    }
    if (!create) return nullptr;
    // Keeps the table at most three quarters full, so a probe always meets an empty slot. With
    // 1024 slots the 769th record makes it grow (4 * 769 = 3076 > 3072), and the free place must
    // then be found anew.
    if (4 * (std::size_t(_count) + 1) > 3 * _slots.size()) {
        _grow();
        mask = _slots.size() - 1;
        at = (digest >> 32) & mask;
        while (_slots[at] != 0) at = (at + 1) & mask;
    }
    // True when the existing chunks are full: at _count 65536 with one chunk, 65536 >> 16 is 1, so
    // a second is made.
    if ((_count >> chunk_shift) == _records.size())
    {
        _records.emplace_back(new (std::align_val_t(64)) char[_stride << chunk_shift]);
        advise_huge_pages(_records.back().get(), _stride << chunk_shift);
    }
    char* record = _record(_count);
    std::memcpy(record, key.data(), _key_size);
    char* entry = _entry_of(record);
    Entry empty{};
    empty.block = none;
    _save(entry, empty);
    // The record number is stored plus one, so that record 0 can't look like an empty slot.
    _slots[at] = high | (std::uint64_t(_count) + 1);
    ++_count;
    return entry;
}

// Needed from an N-gram's second candidate on, so _per_row is at least 2 here.
std::uint32_t ExampleTracker::_new_block() {
    if ((_block_count >> block_shift) == _blocks.size())
        _blocks.push_back(std::unique_ptr<char[]>(new char[(std::size_t(_per_row - 1) << block_shift) * _candidate_size]));
    return _block_count++;
}

bool ExampleTracker::_insert(char* at, const Candidate& candidate) {
    Entry entry = _load(at);
    // after the last (the common case in corpus order): the block is written, never read
    if (entry.count == 0 || ranks_before(entry.last, candidate)) {
        if (entry.count == _per_row) return false;
        if (entry.count != 0) {
            if (entry.block == none) entry.block = _new_block();
            // The old last moves out to the block before it is replaced: with two candidates held
            // it goes to block place 1, and the new one becomes the third.
            _pack(_block(entry.block) + (entry.count - 1u) * _candidate_size, entry.last);
        }
        entry.last = candidate;
        ++entry.count;
        _save(at, entry);
        ++_sentences[candidate.sentence].uses;
        return true;
    }
    // the list in rank order while it changes
    std::vector<Candidate>& list = _list;
    list.clear();
    for (std::size_t i = 0; i < entry.count; ++i) list.push_back(_candidate(entry, i));
    std::size_t place = 0;
    while (place < list.size() && ranks_before(list[place], candidate)) ++place;
    // a sentence ranks equal only to itself: one example per sentence
    if (place < list.size() && !ranks_before(candidate, list[place])) return false;
    if (list.size() == _per_row) {
        if (place == list.size()) return false;
        // The dropped candidate can't be of the sentence being inserted, as equal ranks have
        // already returned.
        _release(list.back().sentence);
        list.pop_back();
    }
    list.insert(list.begin() + static_cast<std::ptrdiff_t>(place), candidate);
    if (list.size() >= 2 && entry.block == none) entry.block = _new_block();
    // Set before the loop, because _set_candidate compares with count to tell the last candidate
    // from those in the block.
    entry.count = static_cast<std::uint8_t>(list.size());
    for (std::size_t i = 0; i < list.size(); ++i) _set_candidate(entry, i, list[i]);
    _save(at, entry);
    ++_sentences[candidate.sentence].uses;
    return true;
}

void ExampleTracker::offer(const NGram& record, const std::uint16_t* positions) {
    const std::string_view key = key_of(record);
    // The key is noted as an offset, since appending to _offered_keys may move its bytes.
    Offer offer{_digest(key), _offered_keys.size(), {}};
    std::copy(positions, positions + record.members_count(), offer.positions.begin());
    _offered_keys.append(key);
    // the lookups of a sentence's N-grams are made together: their cache misses overlap
    if (!_slots.empty()) __builtin_prefetch(&_slots[(offer.digest >> 32) & (_slots.size() - 1)]);
    _offers.push_back(offer);
}

void ExampleTracker::end_sentence() {
    if (_offers.empty()) return;
    // the record each slot likely points to starts loading before any is compared
    if (!_slots.empty()) {
        const std::size_t mask = _slots.size() - 1;
        for (const Offer& offer : _offers) {
            // Only the first slot of the probe is tried; a wrong guess costs a prefetch and
            // changes no result.
            const std::uint64_t slot = _slots[(offer.digest >> 32) & mask];
            if (slot != 0 && (slot >> 32) == (offer.digest >> 32)) {
                const char* record = _record(static_cast<std::uint32_t>((slot & 0xFFFFFFFFull) - 1));
                __builtin_prefetch(record);
                __builtin_prefetch(record + _stride - 1);
            }
        }
    }
    for (const Offer& offer : _offers) {
        // The sentence stays none until the candidate has passed the test below. Ranking uses
        // words and ordinal only, so most rejected offers never store a sentence.
        Candidate candidate{_ordinal, none, static_cast<std::uint16_t>(_words), offer.positions};
        char* entry = _find(std::string_view(_offered_keys.data() + offer.key, _key_size), offer.digest, true);
        // the common case, a full list that a later sentence of no better length cannot enter
        if (_count_of(entry) == _per_row && !ranks_before(candidate, _unpack(entry + entry_last_at))) continue;
        candidate.sentence = _current_sentence();
        if (!_insert(entry, candidate)) forget_if_unused(candidate.sentence);
    }
    _offers.clear();
    _offered_keys.clear();
}

// The candidate's sentence must already be in the pool, because _insert raises its uses. The
// result is dropped, so the caller follows up with forget_if_unused.
void ExampleTracker::offer_merged(std::string_view key, const Candidate& candidate) {
    _insert(_find(key, _digest(key), true), candidate);
}

std::vector<ExampleTracker::Candidate> ExampleTracker::best(const NGram& record) const {
    std::vector<Candidate> out;
    const std::string_view key = key_of(record);
    // The cast only gets past _find's signature: with create false it returns before anything is
    // changed.
    auto* self = const_cast<ExampleTracker*>(this);
    const char* at = self->_find(key, _digest(key), false);
    if (at == nullptr) return out;
    const Entry entry = _load(at);
    for (std::size_t i = 0; i < entry.count; ++i) out.push_back(_candidate(entry, i));
    return out;
}

// Record numbers are given out in order of creation, which makes this first-seen order. The
// candidates' buffer is refilled for each N-gram, so visit must copy what it wants to keep.
void ExampleTracker::for_each(const std::function<void(std::string_view, std::span<const Candidate>)>& visit) const {
    std::vector<Candidate> candidates;
    for (std::uint32_t i = 0; i < _count; ++i) {
        const char* record = _record(i);
        const Entry entry = _load(_entry_of(record));
        candidates.clear();
        for (std::size_t k = 0; k < entry.count; ++k) candidates.push_back(_candidate(entry, k));
        visit(std::string_view(record, _key_size), candidates);
    }
}

}  // namespace dgx
