/*
 * Turns a CoNLL-U relation label into a one-byte code by binary search in a name table, where a
 * name's position plus first_code is its code. The part before the colon is looked up first; when
 * it is a universal relation, the whole label may then be looked up among the subtypes. A label
 * with an unknown base goes to the analytical-function table instead.
 */
#include "read/ud_relations.h"

#include <algorithm>
#include <array>
#include <string>

#include "read/dependencies.h"

namespace dgx {

namespace ud {

// Count files store these codes as they are, so moving or inserting a name changes what the codes
// in saved files mean.
const char* const names[count] = {
    // the universal relations
    "acl", "advcl", "advmod", "amod", "appos", "aux", "case", "cc", "ccomp", "clf", "compound", "conj", "cop", "csubj",
    "dep", "det", "discourse", "dislocated", "expl", "fixed", "flat", "goeswith", "iobj", "list", "mark", "nmod",
    "nsubj", "nummod", "obj", "obl", "orphan", "parataxis", "punct", "reparandum", "root", "vocative", "xcomp",
    // common subtypes
    "acl:relcl", "advcl:pred", "advcl:relcl", "advmod:emph", "advmod:tmod", "aux:pass", "cc:preconj", "compound:lvc",
    "compound:prt", "compound:redup", "compound:svc", "csubj:outer", "csubj:pass", "det:numgov", "det:nummod",
    "det:poss", "det:predet", "expl:impers", "expl:pass", "expl:pv", "flat:foreign", "flat:name", "nmod:desc",
    "nmod:npmod", "nmod:poss", "nmod:tmod", "nmod:unmarked", "nsubj:outer", "nsubj:pass", "nummod:gov", "obl:agent",
    "obl:arg", "obl:npmod", "obl:tmod", "obl:unmarked"};

// The last code is 118 + 72 - 1 = 189.
static_assert(first_code + count <= 255, "codes must fit a byte");

namespace {

// Position of name in names[first, last), which are sorted; last when absent.
std::size_t _find(std::string_view name, std::size_t first, std::size_t last) {
    const auto begin = names + first;
    const auto end = names + last;
    const auto it = std::lower_bound(begin, end, name, [](const char* a, std::string_view b) { return a < b; });
    // lower_bound stops at the first name not below the wanted one: "nsub" lands on "nsubj", so
    // equality must be tested too.
    return it != end && *it == name ? static_cast<std::size_t>(it - names) : last;
}

unsigned char _code(std::size_t index) { return static_cast<unsigned char>(first_code + index); }

}  // namespace

Relation relation(std::string_view label, bool base_only) {
    const std::size_t colon = label.find(':');
    const std::string_view base = label.substr(0, colon);
    const std::size_t universal = _find(base, 0, universal_count);
    if (universal == universal_count) {
        // other tag sets written into CoNLL-U (analytical functions) keep their codes
        std::string text(label);
        const unsigned char code = string2dependency(text);
        // The text is compared because undef is also the code of the label "Undef" itself, which
        // is a match.
        return {code, code != dependency::undef || text == "Undef" ? Match::exact : Match::unknown};
    }
    if (colon == std::string_view::npos || base_only) return {_code(universal), Match::exact};
    const std::size_t subtype = _find(label, universal_count, count);
    if (subtype != count) return {_code(subtype), Match::exact};
    // An unlisted "obl:foo" gets the code of obl, at position 29: 118 + 29 = 147.
    return {_code(universal), Match::folded};
}

}  // namespace ud

}  // namespace dgx
