/*
 * Translates between relation labels and one-byte codes. The label table is the single source: a
 * code indexes it directly for the way back to text, and both lookups, a map and a hash index, are
 * built from it on first use. Codes beyond the table are passed on to the names of the CoNLL-U
 * relations. A label or code that is not found comes out as "Undef", so callers get no separate
 * error.
 */
#include "read/dependencies.h"

#include "read/ud_relations.h"

#include <array>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace dgx {

// Position is code, so inserting, removing or moving an entry changes the codes after it; the
// constants in dependency and the array size must then follow. The extern declaration in the
// header gives this constexpr array external linkage.
constexpr const char* const dependency_to_cstring_tab[118] = {
    "Adv",       "Adv_Ap",    "Adv_Co",  "Adv_Pa",    "AdvAtr",    "AdvAtr_Ap", "AdvAtr_Co", "AdvAtr_Pa", "Apos",
    "Apos_Ap",   "Apos_Co",   "Apos_Pa", "Atr",       "Atr_Ap",    "Atr_Co",    "Atr_Pa",    "AtrAdv",    "AtrAdv_Ap",
    "AtrAdv_Co", "AtrAdv_Pa", "AtrAtr",  "AtrAtr_Ap", "AtrAtr_Co", "AtrAtr_Pa", "AtrObj",    "AtrObj_Ap", "AtrObj_Co",
    "AtrObj_Pa", "Atv",       "Atv_Ap",  "Atv_Co",    "Atv_Pa",    "AtvV",      "AtvV_Ap",   "AtvV_Co",   "AtvV_Pa",
    "Aux",       "Aux_Ap",    "Aux_Co",  "Aux_Pa",    "AuxC",      "AuxC_Ap",   "AuxC_Co",   "AuxC_Pa",   "AuxG",
    "AuxG_Ap",   "AuxG_Co",   "AuxG_Pa", "AuxK",      "AuxK_Ap",   "AuxK_Co",   "AuxK_Pa",   "AuxO",      "AuxO_Ap",
    "AuxO_Co",   "AuxO_Pa",   "AuxP",    "AuxP_Ap",   "AuxP_Co",   "AuxP_Pa",   "AuxR",      "AuxR_Ap",   "AuxR_Co",
    "AuxR_Pa",   "AuxS",      "AuxS_Ap", "AuxS_Co",   "AuxS_Pa",   "AuxT",      "AuxT_Ap",   "AuxT_Co",   "AuxT_Pa",
    "AuxV",      "AuxV_Ap",   "AuxV_Co", "AuxV_Pa",   "AuxX",      "AuxX_Ap",   "AuxX_Co",   "AuxX_Pa",   "AuxY",
    "AuxY_Ap",   "AuxY_Co",   "AuxY_Pa", "AuxZ",      "AuxZ_Ap",   "AuxZ_Co",   "AuxZ_Pa",   "Coord",     "Coord_Ap",
    "Coord_Co",  "Coord_Pa",  "ExD",     "ExD_Ap",    "ExD_Co",    "ExD_Pa",    "Head",      "Obj",       "Obj_Ap",
    "Obj_Co",    "Obj_Pa",    "ObjAtr",  "ObjAtr_Ap", "ObjAtr_Co", "ObjAtr_Pa", "Pnom",      "Pnom_Ap",   "Pnom_Co",
    "Pnom_Pa",   "Pred",      "Pred_Ap", "Pred_Co",   "Pred_Pa",   "Sb",        "Sb_Ap",     "Sb_Co",     "Sb_Pa",
    "Undef",
};

// These stop the build when the table and the two named codes drift apart.
static_assert(std::string_view(dependency_to_cstring_tab[dependency::head]) == "Head");
static_assert(std::string_view(dependency_to_cstring_tab[dependency::undef]) == "Undef");

const char* dependency2cstring(unsigned char code) {
    if (code < dependency::count) return dependency_to_cstring_tab[code];
    // the codes of CoNLL-U relations follow the table
    const std::size_t index = code - std::size_t{ud::first_code};
    // The index is unsigned, so a code below ud::first_code would wrap to a huge value, fail this
    // test and give "Undef" rather than read outside ud::names.
    return index < ud::count ? ud::names[index] : dependency_to_cstring_tab[dependency::count - 1];
}

namespace {

using LabelMap = std::map<std::string, unsigned char, std::less<>>;

const LabelMap& str2dep() {
    // Built on first use and never changed.
    static const LabelMap map = [] {
        LabelMap labels;
        for (std::size_t i = 0; i < dependency::count; ++i)
            labels.emplace(dependency_to_cstring_tab[i], static_cast<unsigned char>(i));
        return labels;
    }();
    return map;
}

std::size_t _label_hash(const char* text, std::size_t len) {
    std::uint32_t h = 2166136261U;
    // The cast keeps bytes above 127 from being sign-extended into the upper bits, so the hash
    // does not depend on whether char is signed. The product wraps at 32 bits by design of
    // unsigned arithmetic.
    for (std::size_t i = 0; i < len; ++i) h = (h ^ static_cast<unsigned char>(text[i])) * 16777619U;
    return h;
}

// The parser converts one label per corpus word: an open-addressing table over the label table
// finds a code with one hash and one comparison, where the map takes about seven. Both give the
// same codes.
class LabelIndex {
public:
    // Places each label in the slot its hash picks, or in the next free one. The 118 labels leave
    // most of the 512 slots empty, so this search and the one in find both come to an end.
    LabelIndex() {
        _slots.fill(empty);
        for (std::size_t code = 0; code < dependency::count; ++code) {
            const char* label = dependency_to_cstring_tab[code];
            _lengths[code] = std::strlen(label);
            std::size_t i = _label_hash(label, _lengths[code]) & mask;
            while (_slots[i] != empty) i = (i + 1) & mask;
            _slots[i] = static_cast<unsigned char>(code);
        }
    }

    // The code of the label, or empty when it is not in the table.
    unsigned char find(const char* text, std::size_t len) const {
        // Walks the same path as the constructor, going from slot 511 back to 0. An empty slot
        // proves the label absent, because insertion would have used it.
        for (std::size_t i = _label_hash(text, len) & mask;; i = (i + 1) & mask) {
            unsigned char code = _slots[i];
            if (code == empty) return empty;
            // Equal lengths are required first, which keeps "Adv" from matching the start of
            // "Adv_Ap" and memcmp from reading past the end of a label.
            if (_lengths[code] == len && std::memcmp(dependency_to_cstring_tab[code], text, len) == 0) return code;
        }
    }

    // Must stay outside the range of codes, whose highest is 117.
    static constexpr unsigned char empty = 0xFF;

private:
    // One less than a power of two, so that the bitwise and works as a remainder; 511 gives 512
    // slots.
    static constexpr std::size_t mask = 511;
    std::array<unsigned char, mask + 1> _slots;
    std::array<std::size_t, dependency::count> _lengths;
};

}  // namespace

unsigned char string2dependency(std::string& label) {
    const auto& map = str2dep();
    // lower_bound may stop at a neighbour, so the key is compared again: "Foo" would land on
    // "Head" and give undef.
    auto it = map.lower_bound(label);
    if (it != map.end() && it->first == label) return it->second;
    return dependency::undef;
}

unsigned char string2dependency(const char* text, std::size_t len) {
    // Built at the first call and shared by later ones, since find changes nothing.
    static const LabelIndex index;
    unsigned char code = index.find(text, len);
    return code == LabelIndex::empty ? dependency::undef : code;
}

}  // namespace dgx
