// Which sub-types are derived from the full N-grams and which from a parent type's groups, and in
// which order the work is taken.
#pragma once

#include <vector>

namespace dgx {

// One piece of derivation work: a type derived from the full N-grams and, where it is a parent,
// the types of its children (subsets of its members) from its groups after it.
struct DeriveUnit {
    unsigned type;
    std::vector<unsigned> children;
    bool operator==(const DeriveUnit&) const = default;
};

// The members a parent type has at n members: every type with fewer comes from a parent. n where
// there are no parents (below n = 5).
unsigned parent_members(unsigned n);

// Every type from 1 to 2^n - 2 once. The parents first, each covering the most smaller types not
// covered yet (the lowest type among equals), with its children in ascending order; then every
// other type in ascending order. Taken in this order, a thread's parent groups are given back
// before the columns of the large types are made.
std::vector<DeriveUnit> plan_derivation(unsigned n);

}  // namespace dgx
