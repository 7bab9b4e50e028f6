#include "store/derive_plan.h"

#include <algorithm>
#include <bit>
#include <cstddef>
#include <utility>

namespace dgx {

// Types of n - 1 members have nearly as many groups as the full N-grams (9-10M of 13M at n = 5,
// 1M words), those of n - 2 about half as many. At n = 4 keeping a parent's groups cost more than
// its children saved (1M words: 1.34 s for two parents with their children against 1.01 s
// directly), at n = 5 the types took 34.9 s against 39.4 s with the same peak.
unsigned parent_members(unsigned n) { return n < 5 ? n : n - 2; }

std::vector<DeriveUnit> plan_derivation(unsigned n) {
    const unsigned full = (1u << n) - 1;
    const auto members = [](unsigned type) { return static_cast<unsigned>(std::popcount(type)); };
    const unsigned p = parent_members(n);
    std::vector<bool> covered(full, false);
    std::vector<DeriveUnit> units;
    for (;;) {
        unsigned best = 0;
        std::size_t best_count = 0;
        for (unsigned type = 1; type < full; ++type) {
            if (members(type) != p) continue;
            std::size_t count = 0;
            for (unsigned child = 1; child < type; ++child)
                if ((child & type) == child && members(child) < p && !covered[child]) ++count;
            if (count > best_count) best = type, best_count = count;
        }
        if (best_count == 0) break;
        DeriveUnit unit{best, {}};
        for (unsigned child = 1; child < best; ++child)
            if ((child & best) == child && members(child) < p && !covered[child]) {
                covered[child] = true;
                unit.children.push_back(child);
            }
        units.push_back(std::move(unit));
    }
    for (unsigned type = 1; type < full; ++type) {
        const bool parent =
            std::any_of(units.begin(), units.end(), [type](const DeriveUnit& u) { return u.type == type; });
        if (!covered[type] && !parent) units.push_back(DeriveUnit{type, {}});
    }
    return units;
}

}  // namespace dgx
