/*
 * Sets up the count columns: init fixes the cell width and leaves each type without room, so
 * allocate must follow before that type's cells are used.
 */
#include "store/derive_columns.h"

#include "util/huge_pages.h"

namespace dgx {

void SubNGramCounts::init(std::size_t types, bool wide) {
    _wide = wide;
    _distinct.assign(types, 0);
    _narrow_columns.clear();
    _wide_columns.clear();
    if (wide)
        _wide_columns.resize(types);
    else
        _narrow_columns.resize(types);
}

void SubNGramCounts::allocate(std::size_t type, std::size_t ngrams) {
    if (_wide) {
        // No value-initialisation here: cells hold indeterminate values until set, and calling
        // again for a type discards its earlier counts.
        _wide_columns[type].reset(new std::uint64_t[ngrams]);
        advise_huge_pages(_wide_columns[type].get(), ngrams * sizeof(std::uint64_t));
    } else {
        _narrow_columns[type].reset(new std::uint32_t[ngrams]);
        advise_huge_pages(_narrow_columns[type].get(), ngrams * sizeof(std::uint32_t));
    }
}

}  // namespace dgx
