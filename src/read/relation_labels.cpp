/*
 * Turns the labels of one option into a set of relation codes, stopping at the first label it
 * cannot use. Each label is looked up among the UD names first and in the analytical table only
 * when that fails, so a name known to both would count as UD. On an error, codes still holds what
 * earlier labels set, so error has to be checked first.
 */
#include "read/relation_labels.h"

#include <string_view>

#include "read/dependencies.h"
#include "read/ud_relations.h"

namespace dgx {

namespace {

// Code of a label that a datafile's reader could give, or nullopt.
std::optional<unsigned char> _analytical(std::string label) {
    const unsigned char code = string2dependency(label);
    // An unknown label also comes back as undef, so that code counts only when the label is
    // literally "Undef".
    if (code == dependency::undef && label != "Undef") return std::nullopt;
    return code;
}

std::optional<std::size_t> _ud_index(std::string_view label) {
    for (std::size_t i = 0; i < ud::count; ++i)
        if (label == ud::names[i]) return i;
    return std::nullopt;
}

unsigned char _ud_code(std::size_t index) { return static_cast<unsigned char>(ud::first_code + index); }

}  // namespace

RelationCodesResult relation_codes(const std::vector<std::string>& labels, RelationSet set, const std::string& option) {
    RelationCodesResult result;
    for (const std::string& label : labels) {
        const std::size_t colon = label.find(':');
        // Must precede the lookup below, which would accept a listed subtype. With an unknown part
        // before the colon, the label falls through to the unknown-label error.
        if (colon != std::string::npos && set == RelationSet::base && _ud_index(label.substr(0, colon))) {
            result.error = "Option --" + option + " names the relation subtype '" + label +
                           "', which --relations=base counts as its base relation!";
            return result;
        }
        if (const auto index = _ud_index(label)) {
            result.codes.set(_ud_code(*index));
            if (colon != std::string::npos) continue;
            // the base stands for its subtypes
            const std::string prefix = label + ":";
            // The colon in prefix keeps out relations whose names merely begin with the same
            // letters.
            for (std::size_t i = ud::universal_count; i < ud::count; ++i)
                if (std::string_view(ud::names[i]).starts_with(prefix)) result.codes.set(_ud_code(i));
            continue;
        }
        if (const auto code = _analytical(label)) {
            result.codes.set(*code);
            // A suffixed form the table lacks adds nothing and is no error.
            for (const char* suffix : {"_Ap", "_Co", "_Pa"})
                if (const auto form = _analytical(label + suffix)) result.codes.set(*form);
            continue;
        }
        result.error = "Unknown relation label '" + label + "' in option --" + option + "!";
        return result;
    }
    return result;
}

}  // namespace dgx
