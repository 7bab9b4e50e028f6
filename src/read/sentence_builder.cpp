/*
 * Turns the cut-out fields of each word line into interned words, and finished sentences into
 * lengths and optional details. A reader calls start() with the deque to fill, then
 * accept_order(), fits() and add() for a word, and complete() where the sentence ends. The
 * sentence under way is the last _k words of that deque, so dropping it erases just that tail.
 * fits() leaves views and hashes in members for the add() that follows.
 */
#include "read/sentence_builder.h"

#include <cstring>

#include "cli/notifier.h"
#include "util/case_fold.h"
#include "util/number_format.h"
#include "util/tag_pattern.h"

namespace dgx {

namespace {

// The stores take C strings, so a NUL byte inside a field ends what is stored.
std::string_view _c_string(std::string_view s) {
    const void* nul = std::memchr(s.data(), '\0', s.size());
    return nul == nullptr ? s : s.substr(0, static_cast<std::size_t>(static_cast<const char*>(nul) - s.data()));
}

}  // namespace

SentenceBuilder::SentenceBuilder(StringStores& strings, const ReadOptions& options, std::vector<unsigned long>& lengths)
    : _strings(strings),
      _mask(options.morphologic_tag_mask),
      _shape(options.tag_shape()),
      _lower(options.lower),
      _lengths(lengths),
      // the labels were checked at start-up
      _skip_relations(relation_codes(options.skip_relations, options.relation_set, "skip-rel").codes),
      _skip_tags(options.skip_tags) {}

void SentenceBuilder::note_comment(std::string_view comment) {
    // "# key = value": the value is all after " = ", kept as it is
    while (!comment.empty() && (comment.front() == ' ' || comment.front() == '\t')) comment.remove_prefix(1);
    // A key must be followed by '=' after optional blanks, so "text_en = Hi" matches "text" at
    // first but is passed over, as its rest starts with '_'.
    for (const std::string_view key : {std::string_view("sent_id"), std::string_view("text")}) {
        if (comment.substr(0, key.size()) != key) continue;
        std::string_view rest = comment.substr(key.size());
        while (!rest.empty() && (rest.front() == ' ' || rest.front() == '\t')) rest.remove_prefix(1);
        if (rest.empty() || rest.front() != '=') continue;
        rest.remove_prefix(1);
        if (!rest.empty() && rest.front() == ' ') rest.remove_prefix(1);
        if (key == "text") {
            // An empty value still sets has_text.
            _pending.text.assign(rest);
            _pending.has_text = true;
        } else {
            _pending.sent_id.assign(rest);
        }
        return;
    }
}

// Zeroes _k without erasing words, so the previous sentence must already be completed or dropped.
// _number runs on across requests.
void SentenceBuilder::start(std::deque<Word>& words) {
    _words = &words;
    _lengths.clear();
    if (_details != nullptr) _details->clear();
    _k = 0;
    _completed = 0;
    _max_parent = 0;
}

bool SentenceBuilder::fits(std::string_view lemma, std::string_view raw_tag, unsigned long line) {
    // Patterns see the raw tag, before the mask blanks any position.
    _skip_tag = !_skip_tags.empty() && tag_matches_any(_skip_tags, raw_tag);
    _tag.clear();
    // The masked tag is as long as the mask: with positions 1 and 3 of three significant, "NNFS"
    // keeps N and F around a mark, and "N" is padded with two marks.
    if (_shape == TagShape::masked)
        for (std::size_t i = 0; i < _mask->size(); ++i)
            _tag.push_back(i < raw_tag.size() && (*_mask)[i] == constants::significant_position_mark
                               ? raw_tag[i]
                               : constants::insignificant_position_mark);
    else if (_shape == TagShape::whole)
        _tag.assign(raw_tag);
    if (_lower) {
        fold_case(lemma, _folded);
        lemma = _folded;
    }
    // This view may point into _folded, which must stay unchanged until add().
    _lemma_view = _c_string(lemma);
    _tag_view = _c_string(_tag);
    // The stores' pools cannot hold a longer string.
    if (_lemma_view.size() > _strings.lemmas.longest() || _tag_view.size() > _strings.tags.longest()) {
        skip("String too long at line " + unsigned2str(line) + ". Skipping current sentence...");
        return false;
    }
    _lemma_hash = _strings.lemmas.hash(_lemma_view);
    // the lemma's slot is likely far from the cache: it loads while the tag is looked up
    _strings.lemmas.prefetch(_lemma_hash);
    _tag_hash = _strings.tags.hash(_tag_view);
    return true;
}

void SentenceBuilder::complete(unsigned long line) {
    // A head may stand after its word, so the range is checked only here: in three words, parent 3
    // passes and 5 drops the sentence.
    if (_max_parent > _k) {
        notifier::input_warning("Parent order out of range detected in sentence ending at line " + unsigned2str(line) +
                                ". Got parent ordered as " + unsigned2str(_max_parent) + ", while sentence has only " +
                                unsigned2str(_k) + " words. Skipping current sentence...");
        drop();
        return;
    }
    // Lengths and details grow together, so equal indexes mean the same sentence.
    _lengths.push_back(_k);
    _completed += _k;
    _k = 0;
    _max_parent = 0;
    ++_number;
    if (_details != nullptr) {
        _pending.number = _number;
        _details->push_back(std::move(_pending));
        _pending = SentenceDetails();
    }
}

const char* SentenceBuilder::tree_problem() {
    // The walk below indexes _marks by parent, so a head past the end must not reach it.
    if (_k == 0 || _max_parent > _k) return nullptr;
    const auto first = _words->end() - static_cast<std::ptrdiff_t>(_k);
    unsigned long roots = 0;
    for (unsigned long i = 0; i < _k; ++i) {
        const unsigned long parent = first[static_cast<std::ptrdiff_t>(i)].parent;
        if (parent == i + 1) return "Word that is its own head";
        if (parent == 0) ++roots;
    }
    if (roots == 0) return "No root";
    if (roots > 1) return "More than one root";
    // with one root and no word its own head, a word whose heads never reach the root is on a cycle
    enum : unsigned char { unknown, on_path, rooted };
    _marks.assign(_k + 1, unknown);
    _marks[0] = rooted;
    // Heads 0, 3, 2: word 1 is rooted, then word 2 leads to 3 and back to 2, still on_path, which
    // is a cycle.
    for (unsigned long i = 1; i <= _k; ++i) {
        unsigned long at = i;
        while (_marks[at] == unknown) {
            _marks[at] = on_path;
            at = first[static_cast<std::ptrdiff_t>(at - 1)].parent;
        }
        if (_marks[at] == on_path) return "Heads forming a cycle";
        // Relabelling the finished path keeps on_path for the current walk alone and lets later
        // walks stop early.
        for (at = i; _marks[at] == on_path; at = first[static_cast<std::ptrdiff_t>(at - 1)].parent) _marks[at] = rooted;
    }
    return nullptr;
}

void SentenceBuilder::skip(const std::string& warning) {
    // Counted even when _k is 0, since the first word of a sentence may be the one refused.
    _discard(true);
    notifier::input_warning(warning);
}

void SentenceBuilder::drop() { _discard(_k > 0); }

void SentenceBuilder::_discard(bool counted) {
    _words->erase(_words->end() - static_cast<std::ptrdiff_t>(_k), _words->end());
    _k = 0;
    _max_parent = 0;
    if (counted) ++_number;
    if (_details != nullptr) _pending = SentenceDetails();
}

// The message is built before skip() resets _k, so it shows the real count.
void SentenceBuilder::_overflow(unsigned long line) {
    skip("Word order overflow detected at line " + unsigned2str(line) + ". Got word ordered as " +
         unsigned2str(_k + 1) + ", while maximum allowed value for word order is " + unsigned2str(_k) +
         ". Skipping current sentence...");
}

void SentenceBuilder::_mismatch(std::uint32_t order, unsigned long line) {
    skip("Word order mismatch detected at line " + unsigned2str(line) + ". Got word ordered as " + unsigned2str(order) +
         ", while expecting " + unsigned2str(_k + 1) + ". Skipping current sentence...");
}

}  // namespace dgx
