// The derivation's plan: which sub-types are parents, which types each one's groups give, and the
// order of the units, checked against the rule stated afresh here rather than against the
// program's own output.
#include <gtest/gtest.h>

#include <bit>
#include <cstddef>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "store/derive_plan.h"

namespace dgx {
namespace {

unsigned members(unsigned type) { return static_cast<unsigned>(std::popcount(type)); }
bool subset(unsigned part, unsigned whole) { return (part & whole) == part && part != whole; }

std::string show(const std::vector<DeriveUnit>& plan) {
    std::string text;
    for (const DeriveUnit& unit : plan) {
        text += std::to_string(unit.type);
        if (!unit.children.empty()) {
            text += "{";
            for (const unsigned child : unit.children) text += std::to_string(child) + " ";
            text.back() = '}';
        }
        text += " ";
    }
    return text;
}

// The rule: every sub-type is derived once. Below 5 members there are no parents and the types go
// in ascending order. From 5 on, every type of fewer than n - 2 members comes from a parent of
// n - 2 members whose subset it is; the parents come before every type derived from the full
// N-grams alone, each parent, when its turn comes, gives as many types not given yet as any type
// of n - 2 members could (the lowest such type), and all of them; the rest follow in ascending
// order.
TEST(DerivePlan, FollowsTheRuleForEveryN) {
    for (unsigned n = 2; n <= 7; ++n) {
        const std::string where = "n=" + std::to_string(n);
        const unsigned full = (1u << n) - 1;
        const std::vector<DeriveUnit> plan = plan_derivation(n);
        SCOPED_TRACE(where + ": " + show(plan));

        std::map<unsigned, unsigned> times;
        for (const DeriveUnit& unit : plan) {
            ++times[unit.type];
            for (const unsigned child : unit.children) ++times[child];
        }
        for (unsigned type = 1; type < full; ++type) EXPECT_EQ(times[type], 1u) << "type " << type;
        EXPECT_EQ(times.size(), full - 1) << "only the sub-types";

        std::size_t parents = 0;
        while (parents < plan.size() && !plan[parents].children.empty()) ++parents;
        for (std::size_t u = parents; u < plan.size(); ++u)
            EXPECT_TRUE(plan[u].children.empty()) << "a parent after a type without children, unit " << u;
        for (std::size_t u = parents + 1; u < plan.size(); ++u)
            EXPECT_LT(plan[u - 1].type, plan[u].type) << "unit " << u;

        if (n < 5) {
            EXPECT_EQ(parents, 0u);
            EXPECT_EQ(parent_members(n), n);
            continue;
        }
        const unsigned p = n - 2;
        EXPECT_EQ(parent_members(n), p);
        EXPECT_GT(parents, 0u);
        std::set<unsigned> given;
        for (std::size_t u = 0; u < parents; ++u) {
            const DeriveUnit& parent = plan[u];
            EXPECT_EQ(members(parent.type), p) << "parent " << parent.type;
            const auto fresh = [&](unsigned candidate) {
                std::vector<unsigned> types;
                for (unsigned type = 1; type < full; ++type)
                    if (members(type) < p && subset(type, candidate) && !given.count(type)) types.push_back(type);
                return types;
            };
            EXPECT_EQ(parent.children, fresh(parent.type)) << "parent " << parent.type;
            for (unsigned candidate = 1; candidate < full; ++candidate) {
                if (members(candidate) != p) continue;
                const std::size_t could = fresh(candidate).size();
                if (candidate < parent.type)
                    EXPECT_LT(could, parent.children.size()) << "parent " << parent.type << ", " << candidate;
                else
                    EXPECT_LE(could, parent.children.size()) << "parent " << parent.type << ", " << candidate;
            }
            given.insert(parent.children.begin(), parent.children.end());
        }
        // every small type comes from a parent, so no type of fewer members is projected from the
        // full N-grams
        for (std::size_t u = parents; u < plan.size(); ++u) EXPECT_GE(members(plan[u].type), p) << plan[u].type;
    }
}

// n = 5, worked by hand. Types are bit sets over the five word places; parents have 3 members and
// give the 5 single members and 10 pairs, 3 pairs at most each, so 4 parents are the fewest there
// can be. 7 = {0,1,2} gives 6 types. Then a set with both places 3 and 4 gives 5 (two singles, its
// three pairs), the lowest being 25 = {0,3,4}. Then 4 pairs are left: {1,3} {2,3} {1,4} {2,4};
// 14 = {1,2,3} gives the first two, 22 = {1,2,4} the last two.
TEST(DerivePlan, FiveMembersWorkedByHand) {
    const std::vector<DeriveUnit> expected = {
        {7, {1, 2, 3, 4, 5, 6}}, {25, {8, 9, 16, 17, 24}}, {14, {10, 12}}, {22, {18, 20}},
        {11, {}}, {13, {}}, {15, {}}, {19, {}}, {21, {}}, {23, {}}, {26, {}}, {27, {}}, {28, {}}, {29, {}}, {30, {}},
    };
    const std::vector<DeriveUnit> plan = plan_derivation(5);
    EXPECT_EQ(plan, expected) << show(plan);
}

// Below five members every type comes from the full N-grams.
TEST(DerivePlan, NoParentsBelowFiveMembers) {
    struct Case {
        unsigned n;
        std::vector<unsigned> types;
    };
    const Case cases[] = {
        {1, {}},
        {2, {1, 2}},
        {3, {1, 2, 3, 4, 5, 6}},
        {4, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14}},
    };
    for (const Case& c : cases) {
        std::vector<DeriveUnit> expected;
        for (const unsigned type : c.types) expected.push_back({type, {}});
        EXPECT_EQ(plan_derivation(c.n), expected) << "n=" << c.n;
    }
}

}  // namespace
}  // namespace dgx
