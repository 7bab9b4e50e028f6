#include "store/example_tracker.h"

#include <algorithm>
#include <tuple>
#include <utility>

namespace dgx {

namespace {

std::tuple<bool, std::uint32_t, std::uint32_t, std::uint32_t> _rank(const ExampleTracker::Candidate& c) {
    const bool good = c.words >= ExampleTracker::shortest_good && c.words <= ExampleTracker::longest_good;
    return {!good, c.words, c.datafile, c.number};
}

}  // namespace

bool ExampleTracker::ranks_before(const Candidate& a, const Candidate& b) { return _rank(a) < _rank(b); }

std::uint32_t ExampleTracker::add_datafile(std::string name) {
    _datafiles.push_back(std::move(name));
    return static_cast<std::uint32_t>(_datafiles.size() - 1);
}

void ExampleTracker::begin_sentence(const SentenceDetails& details, std::uint32_t words) {
    if (_datafiles.empty()) add_datafile("");
    _details = &details;
    _words = words;
    _current = none;
}

std::uint32_t ExampleTracker::_current_sentence() {
    if (_current == none) {
        Sentence sentence;
        sentence.datafile = static_cast<std::uint32_t>(_datafiles.size() - 1);
        sentence.number = _details->number;
        sentence.words = _words;
        sentence.details = *_details;
        _current = add_sentence(std::move(sentence));
    }
    return _current;
}

std::uint32_t ExampleTracker::add_sentence(Sentence sentence) {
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
    // the strings' memory goes back at once: most sentences are given up soon after they are kept
    sentence.details = SentenceDetails();
    if (index == _current) _current = none;
    _free.push_back(index);
}

bool ExampleTracker::_insert(Entry& entry, const Candidate& candidate) {
    const auto place = std::lower_bound(entry.begin(), entry.end(), candidate, ranks_before);
    // a sentence ranks equal only to itself: one example per sentence
    if (place != entry.end() && !ranks_before(candidate, *place)) return false;
    if (entry.size() == _per_row) {
        if (place == entry.end()) return false;
        _release(entry.back().sentence);
        entry.pop_back();
    }
    entry.insert(place, candidate);
    ++_sentences[candidate.sentence].uses;
    return true;
}

void ExampleTracker::offer(const NGram& record, const std::uint16_t* positions) {
    const std::string_view key = key_of(record);
    Candidate candidate{static_cast<std::uint32_t>(_datafiles.size() - 1), _details->number, _words, none, {}};
    std::copy(positions, positions + record.members_count(), candidate.positions.begin());
    auto found = _entries.find(key);
    if (found == _entries.end()) {
        candidate.sentence = _current_sentence();
        Entry entry;
        entry.reserve(1);
        entry.push_back(candidate);
        ++_sentences[candidate.sentence].uses;
        _entries.emplace(std::string(key), std::move(entry));
        return;
    }
    Entry& entry = found->second;
    // the common case, a full list that a later sentence of no better length cannot enter
    if (entry.size() == _per_row && !ranks_before(candidate, entry.back())) return;
    candidate.sentence = _current_sentence();
    if (!_insert(entry, candidate) && _sentences[candidate.sentence].uses == 0) {
        // nothing keeps the sentence just copied
        ++_sentences[candidate.sentence].uses;
        _release(candidate.sentence);
    }
}

void ExampleTracker::offer_merged(std::string_view key, const Candidate& candidate) {
    auto found = _entries.find(key);
    if (found == _entries.end()) found = _entries.emplace(std::string(key), Entry()).first;
    _insert(found->second, candidate);
}

std::vector<const ExampleTracker::Candidate*> ExampleTracker::best(const NGram& record) const {
    std::vector<const Candidate*> out;
    const auto found = _entries.find(key_of(record));
    if (found == _entries.end()) return out;
    for (const Candidate& candidate : found->second) out.push_back(&candidate);
    return out;
}

void ExampleTracker::for_each(const std::function<void(std::string_view, std::span<const Candidate>)>& visit) const {
    for (const auto& [key, entry] : _entries) visit(key, entry);
}

}  // namespace dgx
