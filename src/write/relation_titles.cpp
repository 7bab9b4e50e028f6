/*
 * Builds the words around the lemma in a table's title from a dependency label. A sorted constant
 * table is searched for the whole label and then for the part before its first colon; a label
 * found neither way is quoted in a generic title. The direction decides the rest: a plural name
 * before the lemma when it is the head, a singular one after it when it is the dependent.
 */
#include "write/relation_titles.h"

#include <algorithm>
#include <iterator>

namespace dgx {

namespace {

// The views point at string literals, so an entry owns nothing. Entries must stay in ascending
// byte order of label, because _find halves the range by it; one out of place could be missed or
// hide others. The colon sorts before the letters, so "cc:preconj" stands between "cc" and
// "ccomp".
struct RelationName {
    std::string_view label, one, many;
};

// The relations of Universal Dependencies and their common subtypes, by label.
constexpr RelationName names[] = {
    {"acl", "adnominal clause", "adnominal clauses"},
    {"acl:relcl", "relative clause", "relative clauses"},
    {"advcl", "adverbial clause", "adverbial clauses"},
    {"advmod", "adverbial modifier", "adverbial modifiers"},
    {"amod", "adjectival modifier", "adjectival modifiers"},
    {"appos", "apposition", "appositions"},
    {"aux", "auxiliary", "auxiliaries"},
    {"aux:pass", "passive auxiliary", "passive auxiliaries"},
    {"case", "case marker", "case markers"},
    {"cc", "coordinating conjunction", "coordinating conjunctions"},
    {"cc:preconj", "preconjunct", "preconjuncts"},
    {"ccomp", "clausal complement", "clausal complements"},
    {"clf", "classifier", "classifiers"},
    {"compound", "compound part", "compound parts"},
    {"compound:prt", "particle", "particles"},
    {"conj", "conjunct", "conjuncts"},
    {"cop", "copula", "copulas"},
    {"csubj", "clausal subject", "clausal subjects"},
    {"csubj:pass", "passive clausal subject", "passive clausal subjects"},
    {"dep", "unspecified dependent", "unspecified dependents"},
    {"det", "determiner", "determiners"},
    {"det:poss", "possessive determiner", "possessive determiners"},
    {"det:predet", "predeterminer", "predeterminers"},
    {"discourse", "discourse element", "discourse elements"},
    {"dislocated", "dislocated element", "dislocated elements"},
    {"expl", "expletive", "expletives"},
    {"fixed", "fixed expression part", "fixed expression parts"},
    {"flat", "flat name part", "flat name parts"},
    {"goeswith", "split word part", "split word parts"},
    {"iobj", "indirect object", "indirect objects"},
    {"list", "list item", "list items"},
    {"mark", "subordinating marker", "subordinating markers"},
    {"nmod", "nominal modifier", "nominal modifiers"},
    {"nmod:poss", "possessor", "possessors"},
    {"nmod:tmod", "temporal modifier", "temporal modifiers"},
    {"nsubj", "subject", "subjects"},
    {"nsubj:pass", "passive subject", "passive subjects"},
    {"nummod", "numeric modifier", "numeric modifiers"},
    {"obj", "object", "objects"},
    {"obl", "oblique", "obliques"},
    {"obl:npmod", "noun phrase adverbial", "noun phrase adverbials"},
    {"obl:tmod", "temporal oblique", "temporal obliques"},
    {"orphan", "orphan", "orphans"},
    {"parataxis", "parataxis", "parataxes"},
    {"punct", "punctuation", "punctuation"},
    {"reparandum", "repaired word", "repaired words"},
    {"root", "root", "roots"},
    {"vocative", "vocative", "vocatives"},
    {"xcomp", "open clausal complement", "open clausal complements"},
};

const RelationName* _find(std::string_view label) {
    // Finds the first entry whose label is not less than the wanted one, which need not be a
    // match.
    const auto at = std::lower_bound(std::begin(names), std::end(names), label,
                                     [](const RelationName& name, std::string_view l) { return name.label < l; });
    // The end test comes first, since a label after "xcomp" has no entry to look at. The
    // comparison then turns away a mere neighbour: "foo" lands on "goeswith" and gives nullptr.
    return at != std::end(names) && at->label == label ? at : nullptr;
}

}  // namespace

// The strings carry the spaces around the lemma, so a caller joins the parts as they are. "obj"
// gives "objects of " before a head and " as object of" after a dependent.
RelationTitle relation_title(std::string_view relation, bool lemma_heads) {
    // The whole label is tried first, so that "nmod:poss" reads "possessors" and not "nominal
    // modifiers".
    const RelationName* name = _find(relation);
    // a subtype without a name of its own reads as its base relation
    if (name == nullptr && relation.find(':') != std::string_view::npos) name = _find(relation.substr(0, relation.find(':')));
    // The generic title keeps the label whole, subtype included: "foo:bar" gives "dependents
    // (foo:bar) of ".
    if (name == nullptr) {
        const std::string label(relation);
        if (lemma_heads) return {"dependents (" + label + ") of ", ""};
        return {"", " as dependent (" + label + ") of"};
    }
    if (lemma_heads) return {std::string(name->many) + " of ", ""};
    return {"", " as " + std::string(name->one) + " of"};
}

}  // namespace dgx
