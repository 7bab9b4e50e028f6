/*
 * Decides whether a full N-gram is written, by its members' relations, tags and lemmas. The
 * constructor does the string work once: patterns become a verdict per tag index, and lemmas are
 * folded as the counted ones were. accepts() then looks indices up, changes no state and reads the
 * string stores only for lemmas, so it relies on those stores keeping the size they had at
 * construction.
 */
#include "rate/row_selection.h"

#include <cstdint>
#include <string_view>

#include "util/case_fold.h"
#include "util/tag_pattern.h"

namespace dgx {

namespace {

// A --lemma value as the run interned lemmas: folded under --lower.
std::string _as_counted(const std::string& lemma, bool lower) { return lower ? fold_case(lemma) : lemma; }

}  // namespace

RowSelection::RowSelection(const SelectionOptions& options, const ReadOptions& read, const StringStores& strings,
                           const NGramLayout& layout)
    : _active(options.any()),
      _relations_given(!options.relations.empty()),
      _head_tags_given(!options.head_tags.empty()),
      _dep_tags_given(!options.dep_tags.empty()),
      _relations(relation_codes(options.relations, read.relation_set, "rel").codes),
      _strings(strings),
      _layout(layout) {
    // a tag index names the same string all through the walk: match each tag once
    const unsigned long tags = strings.tags.size();
    _head_tag.assign(tags, 0);
    _dep_tag.assign(tags, 0);
    for (unsigned long t = 0; t < tags; ++t) {
        const std::string_view tag = strings.tags.get(static_cast<std::uint16_t>(t));
        _head_tag[t] = tag_matches_any(options.head_tags, tag);
        _dep_tag[t] = tag_matches_any(options.dep_tags, tag);
    }
    for (const std::string& lemma : options.lemmas) _lemmas.insert(_as_counted(lemma, read.lower));
    if (options.sketch_lemma) {
        _sketch_lemma = _as_counted(*options.sketch_lemma, read.lower);
        // a tag never seen matches no member
        if (options.sketch_tag && read.tag_shape() != TagShape::none) {
            // One past the last index, so a tag that is not in the store equals no member's tag:
            // with 40 tags stored, 0 to 39, the value stays 40.
            _sketch_tag = static_cast<unsigned>(tags);
            for (unsigned long t = 0; t < tags; ++t)
                if (strings.tags.view(static_cast<std::uint16_t>(t)) == *options.sketch_tag)
                    _sketch_tag = static_cast<unsigned>(t);
        }
    }
}

bool RowSelection::accepts(const NGram& ngram) const {
    if (!_active) return true;
    // Without lemmas to look for, the condition holds from the start; otherwise the loop still
    // goes on after a hit, as a later member may fail on relation or tag.
    bool lemma_found = _lemmas.empty();
    for (std::size_t k = 0; k < ngram.members_count(); ++k) {
        const NGram::Member& member = ngram.member(k, _layout);
        const std::uint16_t tag = ngram.tag(k, _layout);
        if (member.parent_position == 0) {
            if (_head_tags_given && (tag >= _head_tag.size() || !_head_tag[tag])) return false;
        } else {
            if (_relations_given && !_relations[member.dependency_code]) return false;
            if (_dep_tags_given && (tag >= _dep_tag.size() || !_dep_tag[tag])) return false;
        }
        if (!lemma_found)
            lemma_found = _lemmas.contains(std::string_view(_strings.lemmas.get(ngram.lemma(k, _layout))));
    }
    if (lemma_found && _sketch_lemma) {
        // Lemma and tag must meet in one member; two members that each have one of them do not
        // count.
        for (std::size_t k = 0; k < ngram.members_count(); ++k)
            if ((!_sketch_tag || ngram.tag(k, _layout) == *_sketch_tag) &&
                _strings.lemmas.view(ngram.lemma(k, _layout)) == *_sketch_lemma)
                return true;
        return false;
    }
    return lemma_found;
}

}  // namespace dgx
