// Which rated rows are written: the choice of --rel, --head-tag, --dep-tag and --lemma, made on
// a full N-gram's members once counting is over.
#pragma once

#include <optional>
#include <set>
#include <string>
#include <vector>

#include "cli/config.h"
#include "read/relation_labels.h"
#include "read/string_stores.h"
#include "store/ngram.h"

namespace dgx {

class RowSelection {
public:
    // The tags and lemmas are those of strings, which must not grow while the selection is used;
    // read says how relations and lemmas were read (base relations, case folding); the rows are
    // records of the layout.
    RowSelection(const SelectionOptions& options, const ReadOptions& read, const StringStores& strings,
                 const NGramLayout& layout = {});

    // Some option selects.
    bool active() const { return _active; }
    // The full N-gram's head tag, the relations and tags of its other members and its lemmas
    // are all as selected.
    bool accepts(const NGram& ngram) const;

private:
    bool _active;
    bool _relations_given, _head_tags_given, _dep_tags_given;
    RelationCodes _relations;
    // by tag index: the tag matches a head pattern, another member's pattern
    std::vector<char> _head_tag, _dep_tag;
    std::set<std::string, std::less<>> _lemmas;
    // --sketch: the lemma as counted, and its tag's index (none: any tag)
    std::optional<std::string> _sketch_lemma;
    std::optional<unsigned> _sketch_tag;
    const StringStores& _strings;
    NGramLayout _layout;
};

}  // namespace dgx
