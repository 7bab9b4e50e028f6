/*
 * Builds the selection that runs during counting, one test object per option given. Tests that
 * compare strings keep a verdict per tag or lemma index, filled up to the highest index asked for,
 * so a test compares each string once however many N-grams hold it. This needs an index to go on
 * naming the same string while the stores grow. These caches change inside accepts(), with no
 * locking, so one selection serves one thread at a time.
 */
#include "rate/tracked_selection.h"

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "read/relation_labels.h"
#include "util/case_fold.h"
#include "util/tag_pattern.h"

namespace dgx {

namespace {

// Every member but the head has one of the relations.
class RelationTest final : public NGramTest {
public:
    RelationTest(const RelationCodes& codes, const NGramLayout& layout) : _codes(codes), _layout(layout) {}
    bool accepts(const NGram& ngram) override {
        for (std::size_t k = 0; k < ngram.members_count(); ++k) {
            const NGram::Member& member = ngram.member(k, _layout);
            // The head's own code is not looked at, so an N-gram of a head alone passes.
            if (member.parent_position != 0 && !_codes[member.dependency_code]) return false;
        }
        return true;
    }

private:
    RelationCodes _codes;
    NGramLayout _layout;
};

// The head's tag (or every other member's) matches a pattern; each tag matched once, when first met.
class TagTest final : public NGramTest {
public:
    TagTest(std::vector<std::string> patterns, bool head, const StringStores& strings, const NGramLayout& layout)
        : _patterns(std::move(patterns)), _head(head), _strings(strings), _layout(layout) {}
    bool accepts(const NGram& ngram) override {
        for (std::size_t k = 0; k < ngram.members_count(); ++k) {
            // With _head set this skips every member but the head, without it the head alone; if
            // no member is left to look at, the N-gram passes.
            if ((ngram.member(k, _layout).parent_position == 0) != _head) continue;
            if (!_matches(ngram.tag(k, _layout))) return false;
        }
        return true;
    }

private:
    bool _matches(std::uint16_t tag) {
        // Catches up from the first index without a verdict: with 3 verdicts and tag 5, the tags
        // 3, 4 and 5 are matched and _verdicts[5] is then valid.
        while (_verdicts.size() <= tag)
            _verdicts.push_back(
                tag_matches_any(_patterns, _strings.tags.view(static_cast<std::uint16_t>(_verdicts.size()))));
        return _verdicts[tag] != 0;
    }

    std::vector<std::string> _patterns;
    bool _head;
    // Held by reference, as tags interned after construction must be visible here.
    const StringStores& _strings;
    NGramLayout _layout;
    std::vector<char> _verdicts;
};

// Some member has one of the lemmas; each lemma index looked at once.
class LemmaTest final : public NGramTest {
public:
    LemmaTest(const std::vector<std::string>& lemmas, bool lower, const StringStores& strings,
              const NGramLayout& layout)
        : _strings(strings), _layout(layout) {
        // Folded once here, as the stored lemmas are folded already under --lower and are compared
        // byte for byte.
        for (const std::string& lemma : lemmas) _lemmas.insert(lower ? fold_case(lemma) : lemma);
    }
    bool accepts(const NGram& ngram) override {
        for (std::size_t k = 0; k < ngram.members_count(); ++k)
            if (_matches(ngram.lemma(k, _layout))) return true;
        return false;
    }

private:
    bool _matches(std::uint32_t lemma) {
        while (_verdicts.size() <= lemma)
            _verdicts.push_back(
                _lemmas.contains(_strings.lemmas.view(static_cast<unsigned int>(_verdicts.size()))) ? 1 : 0);
        return _verdicts[lemma] != 0;
    }

    std::set<std::string, std::less<>> _lemmas;
    const StringStores& _strings;
    NGramLayout _layout;
    std::vector<char> _verdicts;
};

// One member has the sketch's lemma (and its tag, when one is given): the pairs of a word sketch.
class SketchTest final : public NGramTest {
public:
    SketchTest(std::string lemma, std::optional<std::string> tag, const StringStores& strings,
               const NGramLayout& layout)
        : _lemma(std::move(lemma)), _tag(std::move(tag)), _strings(strings), _layout(layout) {}
    bool accepts(const NGram& ngram) override {
        // Both conditions must hold for the same member; the tag is looked at only after the lemma
        // matches, so _tags fills only as far as such members need.
        for (std::size_t k = 0; k < ngram.members_count(); ++k)
            if (_lemma_matches(ngram.lemma(k, _layout)) && _tag_matches(ngram.tag(k, _layout))) return true;
        return false;
    }

private:
    bool _lemma_matches(std::uint32_t lemma) {
        while (_lemmas.size() <= lemma)
            _lemmas.push_back(_strings.lemmas.view(static_cast<unsigned int>(_lemmas.size())) == _lemma ? 1 : 0);
        return _lemmas[lemma] != 0;
    }
    bool _tag_matches(std::uint16_t tag) {
        if (!_tag) return true;
        // An asked tag that is not stored yet gets its verdict when it is first met, so no index
        // has to be known beforehand.
        while (_tags.size() <= tag)
            _tags.push_back(_strings.tags.view(static_cast<std::uint16_t>(_tags.size())) == *_tag ? 1 : 0);
        return _tags[tag] != 0;
    }

    std::string _lemma;
    std::optional<std::string> _tag;
    const StringStores& _strings;
    NGramLayout _layout;
    std::vector<char> _lemmas, _tags;
};

}  // namespace

TrackedSelection tracked_selection(const SelectionOptions& options, const ReadOptions& read,
                                   const StringStores& strings, const NGramLayout& layout) {
    TrackedSelection selection;
    // accepts() stops at the first test that fails, so a later test's cache may lag behind the
    // stores; it catches up when next asked.
    if (!options.relations.empty())
        selection.require(
            std::make_unique<RelationTest>(relation_codes(options.relations, read.relation_set, "rel").codes, layout));
    if (!options.head_tags.empty()) selection.require(std::make_unique<TagTest>(options.head_tags, true, strings, layout));
    if (!options.dep_tags.empty()) selection.require(std::make_unique<TagTest>(options.dep_tags, false, strings, layout));
    if (!options.lemmas.empty()) selection.require(std::make_unique<LemmaTest>(options.lemmas, read.lower, strings, layout));
    if (options.sketch_lemma) {
        std::string lemma = read.lower ? fold_case(*options.sketch_lemma) : *options.sketch_lemma;
        // without tags read every tag is the empty one, and --sketch-tag is ignored
        std::optional<std::string> tag = read.tag_shape() != TagShape::none ? options.sketch_tag : std::nullopt;
        selection.require(std::make_unique<SketchTest>(std::move(lemma), std::move(tag), strings, layout));
    }
    return selection;
}

}  // namespace dgx
