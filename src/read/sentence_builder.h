// What both datafile readers do with a word once its fields are cut out: the order checks, the
// tag mask, interning, and the sentence's completion, with the same warnings for either format.
#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cli/config.h"
#include "read/relation_labels.h"
#include "read/sentence_details.h"
#include "read/string_stores.h"
#include "read/word.h"

namespace dgx {

class SentenceBuilder {
public:
    // Sentence lengths go to lengths (the reader's sentence_lengths); tags are masked by
    // options.morphologic_tag_mask.
    SentenceBuilder(StringStores& strings, const ReadOptions& options, std::vector<unsigned long>& lengths);

    // Keeps the details of every sentence listed in details, beside the lengths.
    void keep_details(std::vector<SentenceDetails>& details) { _details = &details; }
    bool keeps_details() const { return _details != nullptr; }
    // While details are kept: the form of the word added next, and a comment line of the
    // sentence under way (its text after '#').
    void note_form(std::string_view form) {
        _pending.forms.append(form);
        _pending.forms.push_back('\n');
    }
    void note_comment(std::string_view comment);
    // A block of lines without a word has ended: its comments belong to no sentence.
    void forget_details() {
        if (_details != nullptr) _pending = SentenceDetails();
    }

    // Starts a request of the reader: words go to the back of words.
    void start(std::deque<Word>& words);
    // True once the request is met: count sentences, or (in word mode) at least count words.
    bool satisfied(unsigned long count, ContextWindow::Mode mode) const {
        return mode == ContextWindow::sentences ? _lengths.size() >= count : _completed >= count;
    }
    // Words of the sentence under way.
    unsigned long size() const { return _k; }
    // Sentences ended so far, dropped ones too.
    unsigned long sentences_ended() const { return _number; }

    // Whether a word of this order may come next; warns and drops the sentence when not.
    bool accept_order(std::uint32_t order, unsigned long line) {
        if (_k == constants::max_sentence_length) {
            _overflow(line);
            return false;
        }
        if (order != _k + 1) {
            _mismatch(order, line);
            return false;
        }
        return true;
    }
    // Shapes raw_tag (mask, whole or none), folds the lemma's case when asked to, and checks that
    // both fit the stores; warns and drops the sentence when not. The word is then added by add(),
    // while the bytes of lemma stay where they are.
    bool fits(std::string_view lemma, std::string_view raw_tag, unsigned long line);
    // Interns the lemma and the tag fits() was given and adds the word.
    void add(std::uint32_t order, std::uint32_t parent, unsigned char dependency) {
        const std::uint16_t tag = _strings.tags.store(_tag_view, _tag_hash);
        const unsigned int lemma_index = _strings.lemmas.store(_lemma_view, _lemma_hash);
        _words->push_back(Word{lemma_index, tag, static_cast<std::uint16_t>(order), static_cast<std::uint16_t>(parent),
                               dependency, _skip_tag || _skip_relations[dependency]});
        if (parent > _max_parent) _max_parent = parent;
        ++_k;
    }

    // The sentence under way has ended at line: lists it, unless a parent points past its end.
    void complete(unsigned long line);
    // Why the heads of the sentence under way do not form one tree ("No root"), or null; heads
    // past its end are left to complete().
    const char* tree_problem();
    // Warns and drops the sentence under way.
    void skip(const std::string& warning);
    // Drops the sentence under way without a word.
    void drop();

private:
    void _overflow(unsigned long line);
    void _mismatch(std::uint32_t order, unsigned long line);
    // Forgets the sentence under way; counted says whether it was a sentence of the file.
    void _discard(bool counted);

    StringStores& _strings;
    std::optional<std::string> _mask;
    TagShape _shape;
    bool _lower;
    std::vector<unsigned long>& _lengths;
    std::deque<Word>* _words = nullptr;
    unsigned long _k = 0;
    unsigned long _completed = 0;
    std::uint32_t _max_parent = 0;
    // The shaped tag and the folded lemma of the word being read.
    std::string _tag;
    // Words left out: relation codes, raw tag patterns, and whether the word being read has such
    // a tag.
    RelationCodes _skip_relations;
    std::vector<std::string> _skip_tags;
    bool _skip_tag = false;
    std::string _folded;
    // What fits() hands to add(): the strings to intern (as C strings, up to a NUL) and their hashes.
    std::string_view _lemma_view;
    std::string_view _tag_view;
    std::uint64_t _lemma_hash = 0;
    std::uint64_t _tag_hash = 0;
    // Sentences of the datafile ended so far, dropped ones too; the details being gathered.
    std::uint32_t _number = 0;
    std::vector<SentenceDetails>* _details = nullptr;
    SentenceDetails _pending;
    // tree_problem's marks, one per word and the root.
    std::vector<unsigned char> _marks;
};

}  // namespace dgx
