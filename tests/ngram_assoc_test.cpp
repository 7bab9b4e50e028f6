// NLTK's n-gram measures against NLTK 3.8's own values (BigramAssocMeasures,
// TrigramAssocMeasures, QuadgramAssocMeasures, and NgramAssocMeasures with _n = 7 for the
// generic case), computed from the same marginals.
#include "rate/ngram_assoc.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

namespace dgx {
namespace {

// Within a few units of the last place: the same formulas, products rounded in another order.
void expect_close(double got, double expected, const std::string& what) {
    if (expected == 0.0)
        EXPECT_EQ(got, 0.0) << what;
    else
        EXPECT_NEAR(got, expected, std::abs(expected) * 1e-13) << what;
}

void expect_values(const NgramAssocValues& got, const NgramAssocValues& expected, const std::string& what) {
    expect_close(got.student_t, expected.student_t, what + " student_t");
    expect_close(got.poisson_stirling, expected.poisson_stirling, what + " poisson_stirling");
    expect_close(got.jaccard, expected.jaccard, what + " jaccard");
    expect_close(got.mi_like, expected.mi_like, what + " mi_like");
    expect_close(got.pmi, expected.pmi, what + " pmi");
}

TEST(NgramAssoc, AgreesWithNltkForEverySize) {
    struct Case {
        const char* what;
        std::uint64_t frequency;
        std::vector<std::uint64_t> members;
        std::uint64_t total;
        std::uint64_t none;
        NgramAssocValues nltk;  // student_t, poisson_stirling, jaccard, mi_like, pmi
    };
    const Case cases[] = {
        {"pair", 5, {10, 20}, 100, 75, {1.3416407864998738, 1.609640474436812, 0.2, 0.625, 1.3219280948873626}},
        // seen exactly as often as independence predicts: t and PMI are 0
        {"pair at its expected frequency", 2, {10, 20}, 100, 72, {0.0, -2.0, 0.07142857142857142, 0.04, 0.0}},
        // NLTK's own trigram example, whose table is (1, 0, 0, 0, 0, 72, 0, 1927)
        {"triple",
         1,
         {1, 73, 1},
         2000,
         1927,
         {0.99998175, 14.741744010444156, 0.0136986301369863, 0.0136986301369863, 15.741744010444156}},
        // NLTK's own quadgram example
        {"quadruple",
         1,
         {38970, 17660, 100, 38970},
         440540,
         356653,
         {0.9686313760093288, 3.9945339441563155, 1.1920798216648587e-05, 3.7286231286295647e-16, 4.994533944156316}},
        {"seven members",
         3,
         {40, 50, 60, 70, 80, 90, 100},
         1000,
         900,
         {1.7320473157544494, 53.76021879145904, 0.03, 4.464285714285714e-12, 18.92007293048635}},
    };
    for (const Case& c : cases) expect_values(ngram_assoc(c.frequency, c.members, c.total, c.none), c.nltk, c.what);
}

// The tables give the full N-gram's frequency, N, each member alone (not a pair or triple of
// members) and the cell of no member, whatever type numbering puts them where.
TEST(NgramAssoc, ReadsMembersAloneFromTheTables) {
    // NLTK's quadgram example as frequencies by type: f[8], f[4], f[2], f[1] are the members
    // alone, in member order; O[0] works out to 356653
    const EvaluationTables tables({440540, 38970, 100, 49, 17660, 1378, 2, 1, 38970, 3132, 6, 3, 7804, 553, 2, 1});
    ASSERT_EQ(tables.observed()[0], 356653u);
    expect_values(
        ngram_assoc(tables),
        {0.9686313760093288, 3.9945339441563155, 1.1920798216648587e-05, 3.7286231286295647e-16, 4.994533944156316},
        "quadruple from tables");
    // a pair whose members differ: swapping them would not change the values, but reading a
    // cell for a marginal would
    const EvaluationTables pair({100, 20, 10, 5});
    expect_values(ngram_assoc(pair), {1.3416407864998738, 1.609640474436812, 0.2, 0.625, 1.3219280948873626},
                  "pair from tables");
}

}  // namespace
}  // namespace dgx
