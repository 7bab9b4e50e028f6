/*
 * Checks the arithmetic that rates an N-gram, from raw frequencies to the decision to keep it.
 * Frequencies are indexed by a bit set of members, with N at index 0; EvaluationTables turns them
 * into observed, absent and expected cells with the help of a ContingencyLayout, which lists the
 * related types for one n. The measures read those cells, and ThresholdTest runs the measures in
 * list order against thresholds at the same positions. Most floating-point results are compared
 * for exact equality, so even a changed order of operations in the rated code can fail a test.
 */
#include "rate/evaluation.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <initializer_list>
#include <limits>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "cli/config.h"

using namespace dgx;

namespace {

using Table = std::vector<std::vector<std::uint64_t>>;

// Ten significant digits without trailing zeros, so a value like 72.00000000000001 prints as "72".
// This is what lets rounded results be compared with short literals.
std::string text(double value) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.10g", value);
    return buffer;
}

// For each type the first table lists its proper supersets, the second the non-zero types that
// share no member with it. For n = 3, type 1 (001) has the supersets 3, 5, 7 and the disjoint
// types 2, 4, 6. Type 0 lists all others in both tables, the full type none.
TEST(EvaluationLayout, SupersetAndDisjointTypesPerN) {
    struct Case {
        unsigned n;
        Table cont;
        Table inv;
    };
    const Case cases[] = {
        {2, {{1, 2, 3}, {3}, {3}, {}}, {{1, 2, 3}, {2}, {1}, {}}},
        {3,
         {{1, 2, 3, 4, 5, 6, 7}, {3, 5, 7}, {3, 6, 7}, {7}, {5, 6, 7}, {7}, {7}, {}},
         {{1, 2, 3, 4, 5, 6, 7}, {2, 4, 6}, {1, 4, 5}, {4}, {1, 2, 3}, {2}, {1}, {}}},
    };
    for (const Case& c : cases) {
        const auto layout = ContingencyLayout::init(c.n);
        EXPECT_EQ(layout->n, c.n);
        EXPECT_EQ(layout->types, c.cont.size());
        EXPECT_EQ(layout->bits_for_cont_table, c.cont) << "n " << c.n;
        EXPECT_EQ(layout->bits_for_inv_table, c.inv) << "n " << c.n;
    }
}

TEST(EvaluationLayout, LayoutsOfDifferentNLiveSideBySide) {
    // a table keeps the layout it was made with, whatever is built after it
    EvaluationTables pair(ContingencyLayout::init(2));
    EvaluationTables triple(ContingencyLayout::init(3));
    pair.assign({100, 20, 10, 5});
    triple.assign({40, 12, 10, 6, 9, 5, 4, 3});
    // Taking off the supersets: 100 - 20 - 10 + 5 = 75, 20 - 5 = 15, 10 - 5 = 5, and 5 for both
    // members together.
    EXPECT_EQ(pair.observed(), (std::vector<std::uint64_t>{75, 15, 5, 5}));
    // The same with three members: cell 1 is 12 - 6 - 5 + 3 = 4, cell 0 is 40 - 31 + 15 - 3 = 21,
    // and all eight cells add up to N = 40.
    EXPECT_EQ(triple.observed(), (std::vector<std::uint64_t>{21, 4, 3, 3, 3, 2, 1, 3}));
    EXPECT_EQ(pair.observed(), EvaluationTables(std::vector<std::uint64_t>{100, 20, 10, 5}).observed());
}

// A table takes only 2^n frequencies. assign() holds to the n of the layout it was given, while
// the constructor from frequencies derives n from their number, so 8 values are refused by a pair
// table but accepted as a trigram table of their own. The largest n is 8, hence 512 = 2^9 values
// are too many.
TEST(EvaluationLayout, CellCountsThatFitNoLayoutAreRefused) {
    struct Case {
        std::size_t cells;
        unsigned layout_n;  // of the table the cells are assigned to
        bool fit_some_n;    // a table of their own takes them
    };
    // no power of two, more members than any N-gram has, or another n than the table's
    const Case cases[] = {{0, 2, false},   {3, 2, false}, {5, 2, false}, {6, 3, false},
                          {512, 8, false}, {8, 2, true},  {2, 2, true}};
    for (const Case& c : cases) {
        const std::vector<std::uint64_t> frequencies(c.cells, 1);
        EvaluationTables tables(ContingencyLayout::init(c.layout_n));
        EXPECT_THROW(tables.assign(frequencies), std::invalid_argument) << c.cells << " cells";
        if (c.fit_some_n) {
            EXPECT_NO_THROW(EvaluationTables{frequencies}) << c.cells << " cells";
        } else {
            EXPECT_THROW(EvaluationTables{frequencies}, std::invalid_argument) << c.cells << " cells";
        }
    }
    EXPECT_THROW(ContingencyLayout::init(9), std::invalid_argument);
}

// N = 100, the first member alone 10 times, the second alone 20 times, together 5 times.
struct WorkedExample : ::testing::Test {
    // Made anew for every test. The 20 and the 10 are full counts of one member, including the 5
    // occurrences together; the cells without the other member are 15 and 5.
    EvaluationTables tables{std::vector<std::uint64_t>{100, 20, 10, 5}};
};

TEST_F(WorkedExample, ObservedAbsentAndExpectedCells) {
    EXPECT_EQ(tables.frequencies(), (std::vector<std::uint64_t>{100, 20, 10, 5}));
    EXPECT_EQ(tables.observed(), (std::vector<std::uint64_t>{75, 15, 5, 5}));
    // Absent cells add up all observed cells without the type's members: 75 + 5 = 80 for type 1
    // and 75 + 15 = 90 for type 2. Type 0 excludes nothing and gives N; type 3 leaves only the
    // cell with neither member.
    EXPECT_EQ(tables.absent()[1], 80u);
    EXPECT_EQ(tables.absent()[2], 90u);
    EXPECT_EQ(tables.absent()[0], 100u);
    EXPECT_EQ(tables.absent()[3], 75u);
    // Each cell as N times the product of the member shares, member of bit 0 first.
    const double n = 100;
    // The grouping of the factors copies the order of multiplication being tested, because the
    // comparison is exact. Simplifying a term, say to 90 * 80 / n, could change its last bit.
    const std::vector<double> expected{(90 / n) * ((80 / n) * n), (90 / n) * ((20 / n) * n), (10 / n) * ((80 / n) * n),
                                       (10 / n) * ((20 / n) * n)};
    EXPECT_EQ(tables.expected(), expected);
    const std::vector<std::string> printed{"72", "18", "8", "2"};
    for (std::size_t t = 0; t < 4; ++t) EXPECT_EQ(text(tables.expected()[t]), printed[t]);
}

// The cells by their definitions, for every n: observed = the frequency with the cells of all
// proper supersets taken off (as signed sums over the supersets), absent = the sum of the cells
// disjoint from the type. Random frequencies, most of them inconsistent, wrap around as unsigned
// numbers do, which the definitions hold to as well.
TEST(ObservedAndAbsentCells, FollowTheirDefinitionsForEveryN) {
    // A fixed seed, and a generator whose sequence the standard lays down, so a failing round can
    // be repeated on any platform.
    std::mt19937_64 random(31);
    for (unsigned n = 1; n <= 8; ++n) {
        const std::size_t types = std::size_t{1} << n;
        for (int round = 0; round < 20; ++round) {
            std::vector<std::uint64_t> frequencies(types);
            // Even rounds use counts below 1000, odd rounds full 64-bit values whose sums
            // overflow. Unsigned arithmetic is modulo 2^64, so both ways of computing still have
            // to agree.
            for (std::uint64_t& f : frequencies) f = round % 2 == 0 ? random() % 1000 : random();
            const EvaluationTables tables(frequencies);
            std::vector<std::uint64_t> observed(types, 0), absent(types, 0);
            for (std::size_t t = 0; t < types; ++t)
                for (std::size_t u = 0; u < types; ++u)
                    if ((u & t) == t) {
                        // Inclusion and exclusion: u contains t, and u ^ t holds the extra
                        // members. An odd number of them subtracts, an even number adds, with u ==
                        // t adding the frequency itself. For two members, cell 0 is f0 - f1 - f2 +
                        // f3.
                        const bool odd = std::popcount(u ^ t) % 2 == 1;
                        observed[t] = odd ? observed[t] - frequencies[u] : observed[t] + frequencies[u];
                    }
            // A separate pass, since it sums observed cells that must all be final. u = 0 is
            // disjoint from every type and therefore always counted.
            for (std::size_t t = 0; t < types; ++t)
                for (std::size_t u = 0; u < types; ++u)
                    if ((u & t) == 0) absent[t] += observed[u];
            ASSERT_EQ(tables.observed(), observed) << "n = " << n << ", round " << round;
            ASSERT_EQ(tables.absent(), absent) << "n = " << n << ", round " << round;
        }
    }
}

TEST(ExpectedCells, MultiplyShareByShareInMemberOrder) {
    // N = 7, each member alone once, together once: 6/7 is inexact, so the order of the
    // operations shows in the last bit (36/7 computed directly is one unit larger).
    EvaluationTables tables(std::vector<std::uint64_t>{7, 1, 1, 1});
    const double n = 7;
    const std::vector<double> expected{(6 / n) * ((6 / n) * (n * 1.0)), (6 / n) * ((1 / n) * (n * 1.0)),
                                       (1 / n) * ((6 / n) * (n * 1.0)), (1 / n) * ((1 / n) * (n * 1.0))};
    EXPECT_EQ(tables.expected(), expected);
    // Shows that the example can tell the two orders apart; if both gave the same double, the
    // equality above would prove nothing about the order.
    EXPECT_NE(tables.expected()[0], 36 / n);
}

TEST_F(WorkedExample, MeasuresMatchTheirFormulasAndPrintedValues) {
    const double n = 100;
    // Summed from cell 0 to cell 3, as the exact comparison depends on the order of additions too.
    // The factor 2 of the ratio is applied later by adding the sum to itself.
    const double llr_sum = 75 * std::log10(75 / tables.expected()[0]) + 15 * std::log10(15 / tables.expected()[1]) +
                           5 * std::log10(5 / tables.expected()[2]) + 5 * std::log10(5 / tables.expected()[3]);
    // The cells differ from the expected ones by 3 each, so the terms are 9/72, 9/18, 9/8 and 9/2:
    // 0.125 + 0.5 + 1.125 + 4.5 = 6.25.
    double chi = 0;
    for (std::size_t t = 0; t < 4; ++t) {
        const double d = static_cast<double>(tables.observed()[t]) - tables.expected()[t];
        chi += d * d / tables.expected()[t];
    }
    struct Case {
        const char* name;
        Measure measure;
        double exact;
        const char* printed;
    };
    // By hand: mutual information is log2(0.05 / 0.02) = log2 2.5, Pearson (75·5 - 15·5) /
    // sqrt(90·10·80·20) = 300 / 1200, the t-test 3 / sqrt(4.75), and the z score 3 / sqrt(1.96) =
    // 3 / 1.4.
    const Case cases[] = {
        {"chi-square", eval::chi_square_test, chi, "6.25"},
        {"log-likelihood", eval::log_likelihood_ratio, llr_sum + llr_sum, "2.222077923"},
        {"mutual information", eval::mutual_information, std::log10((5 / n) / ((10 / n) * (20 / n))) / std::log10(2.0),
         "1.321928095"},
        {"Pearson", eval::pearsons_coefficient, 0.25, "0.25"},
        {"t-test", eval::t_test, (5 - tables.expected()[3]) / std::sqrt(5 * (1 - 5 / n)), "1.376494403"},
        {"z score", eval::z_score,
         (5 - tables.expected()[3]) / std::sqrt(tables.expected()[3] * (1 - tables.expected()[3] / n)), "2.142857143"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const double value = c.measure(tables);
        EXPECT_EQ(value, c.exact);
        // The literals stand on their own, so a mistake made both here in the formula and in the
        // measure would still be caught.
        EXPECT_EQ(text(value), c.printed);
    }
}

// The order matters as much as the members: thresholds and computed values are matched to measures
// by position. From the n tried here, those above 2 keep just the first two measures.
TEST(Measures, ListDependsOnN) {
    EXPECT_EQ(measures_list(2),
              (std::vector<Measure>{eval::chi_square_test, eval::log_likelihood_ratio, eval::mutual_information,
                                    eval::pearsons_coefficient, eval::t_test, eval::z_score}));
    for (const unsigned char n : std::initializer_list<unsigned char>{3, 4, 7})
        EXPECT_EQ(measures_list(n), (std::vector<Measure>{eval::chi_square_test, eval::log_likelihood_ratio}));
}

// Arguments closer to zero than epsilon, of either sign, give a tiny positive number in place of a
// logarithm. It is finite, so a zero count times it is 0, whereas 0 times minus infinity would not
// be a number. Epsilon itself already gets its true logarithm, and clearly negative arguments
// still give NaN.
TEST(Measures, LogarithmOfNearZeroIsTheSmallestNormal) {
    const double tiny = std::numeric_limits<double>::min();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        double x;
        double expected;
    };
    for (const Case& c :
         {Case{0.0, tiny}, Case{-0.0, tiny}, Case{1e-17, tiny}, Case{-1e-17, tiny},
          Case{_log10_epsilon, std::log10(_log10_epsilon)}, Case{100.0, 2.0}, Case{2.5, std::log10(2.5)}}) {
        SCOPED_TRACE(c.x);
        EXPECT_EQ(_log10(c.x), c.expected);
    }
    EXPECT_TRUE(std::isnan(_log10(nan)));
    EXPECT_TRUE(std::isnan(_log10(-5.0)));
    EXPECT_EQ(_log10_zero_substitute, tiny);
    EXPECT_EQ(_log10_epsilon, std::numeric_limits<double>::epsilon());
}

TEST(Measures, IndependentMembersScoreZero) {
    // N = 100, each member half the time, together a quarter: O = E = 25 everywhere.
    EvaluationTables tables(std::vector<std::uint64_t>{100, 50, 50, 25});
    EXPECT_EQ(tables.observed(), (std::vector<std::uint64_t>{25, 25, 25, 25}));
    EXPECT_EQ(tables.expected(), (std::vector<double>{25, 25, 25, 25}));
    EXPECT_EQ(eval::chi_square_test(tables), 0.0);
    EXPECT_EQ(eval::log_likelihood_ratio(tables), 0.0);
    std::vector<double> values;
    // One threshold at a time, at 0.001: a score of exactly 0 has to miss even so small a limit,
    // for chi-square at position 0 and log-likelihood at position 1.
    for (std::size_t measure : {0u, 1u}) {
        std::vector<double> thresholds(6, 0.0);
        thresholds[measure] = 0.001;
        EXPECT_FALSE(ThresholdTest(measures_list(2), thresholds, true).accept(tables, values)) << measure;
    }
}

TEST(Measures, ZeroExpectedCellsGiveNotANumberThatPassesThresholds) {
    // Every occurrence is this bigram.
    EvaluationTables tables(std::vector<std::uint64_t>{4, 4, 4, 4});
    // Both members occur in all four N-grams, so neither is ever absent and three expected cells
    // are 0. Their observed cells are 0 as well, and 0 / 0 is where the NaN comes from.
    EXPECT_EQ(tables.expected(), (std::vector<double>{0, 0, 0, 4}));
    EXPECT_TRUE(std::isnan(eval::chi_square_test(tables)));
    EXPECT_TRUE(std::isnan(eval::log_likelihood_ratio(tables)));
    std::vector<double> values;
    // NaN compares false with everything, so it gets through only if a miss is decided by "value
    // below threshold". Rewriting that test as "not at least the threshold" would reject these
    // bigrams.
    ThresholdTest all(measures_list(2), {1e9, 1e9, 0, 0, 0, 0}, true);
    EXPECT_TRUE(all.accept(tables, values));
    ASSERT_EQ(values.size(), 6u);
    EXPECT_TRUE(std::isnan(values[0]));
    EXPECT_TRUE(std::isnan(values[1]));
}

TEST(Measures, NegativeAssociationGivesNegativePearsonAndExactNumerator) {
    // O = (0, 10, 10, 0): the members never meet.
    EvaluationTables apart(std::vector<std::uint64_t>{20, 10, 10, 0});
    // (0·0 - 10·10) / sqrt(10·10·10·10) = -100 / 100. The sign is kept, so the coefficient lies
    // below the positive threshold tried next.
    EXPECT_EQ(eval::pearsons_coefficient(apart), -1.0);
    std::vector<double> values;
    EXPECT_FALSE(ThresholdTest(measures_list(2), {0, 0, 0, 0.5, 0, 0}, true).accept(apart, values));

    // Products far beyond 64 bits keep their exact difference: (2^40 + 1)·2^40 − 2^40·2^40 = 2^40.
    const std::uint64_t big = std::uint64_t(1) << 40;
    EvaluationTables huge(std::vector<std::uint64_t>{0, 0, 0, 0});
    // The cells are set directly, past assign(), so the frequencies remain 0 and the result can
    // come only from the observed cells.
    huge._observed = {big, big, big, big + 1};
    // The square root covers the four marginal sums of the cells: 2·2^40 + 1 for the two that
    // include the joint cell, 2·2^40 for the two that do not.
    const double expected =
        static_cast<double>(big) / std::sqrt(static_cast<double>(2 * big + 1) * static_cast<double>(2 * big + 1) *
                                             static_cast<double>(2 * big) * static_cast<double>(2 * big));
    EXPECT_EQ(eval::pearsons_coefficient(huge), expected);
}

TEST(Sieves, FrequencyAndEstimatedFrequency) {
    EvaluationTables tables(std::vector<std::uint64_t>{100, 20, 10, 2});
    // E[3] = (10/100)·((20/100)·100) = 2 up to rounding; the sieve compares with that value.
    struct Case {
        std::size_t frequency;
        double estimated;
        bool frequency_passes;
        bool estimated_passes;
    };
    // Joint frequency and estimate are both 2 here. A limit equal to the value passes, a higher
    // one does not, and 0 lets everything through. The last case takes its limit from the table
    // because the computed estimate may differ from 2 in its last bit.
    for (const Case& c : {Case{0, 0.0, true, true}, Case{2, 1.5, true, true}, Case{3, 2.5, false, false},
                          Case{2, tables.expected()[3], true, true}}) {
        RatingOptions rating;
        rating.sieves.frequency = c.frequency;
        rating.sieves.estimated_frequency = c.estimated;
        EXPECT_EQ(passes_frequency_sieve(tables.frequencies(), rating), c.frequency_passes) << c.frequency;
        EXPECT_EQ(passes_estimated_frequency_sieve(tables, rating), c.estimated_passes) << c.estimated;
    }
}

// Measures that count their calls, for the laziness of the threshold test.
int calls[3];
// The comma operator counts the call first and then yields the fixed value, so the three measures
// score 1, 2 and 3.
double first_measure(const EvaluationTables&) { return ++calls[0], 1.0; }
double second_measure(const EvaluationTables&) { return ++calls[1], 2.0; }
double third_measure(const EvaluationTables&) { return ++calls[2], 3.0; }

TEST(ThresholdTest, AllAndAnyRulesOnTheWorkedExample) {
    EvaluationTables tables(std::vector<std::uint64_t>{100, 20, 10, 5});
    const std::vector<double> everything{eval::chi_square_test(tables),
                                         eval::log_likelihood_ratio(tables),
                                         eval::mutual_information(tables),
                                         eval::pearsons_coefficient(tables),
                                         eval::t_test(tables),
                                         eval::z_score(tables)};
    struct Case {
        const char* what;
        std::vector<double> thresholds;
        bool all;
        bool accepted;
    };
    // The scores are about 6.25, 2.22, 1.32, 0.25, 1.38 and 2.14. Against {7, 0, 0, 0, 0, 2}
    // chi-square misses and the z score reaches, so "all" refuses and "any" accepts. Thresholds of
    // 0 or below take no part, and with none active both rules accept. Pearson's 0.25 against 0.25
    // shows that equality reaches.
    const Case cases[] = {
        {"-tc 7 -tz 2, all: chi-square misses", {7, 0, 0, 0, 0, 2}, true, false},
        {"-tc 7 -tz 2, any: z score reaches", {7, 0, 0, 0, 0, 2}, false, true},
        {"no active threshold, all", {0, 0, 0, 0, 0, 0}, true, true},
        {"no active threshold, any", {0, -1, 0, 0, 0, 0}, false, true},
        {"every threshold reached, all", {6, 2, 1, 0.25, 1, 2}, true, true},
        {"every threshold missed, any", {7, 3, 2, 0.5, 2, 3}, false, false},
        {"negative thresholds are inactive", {-100, -1, -1, -1, -1, -1}, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Starts with a stale entry to show that accept() replaces the contents and does not
        // append. After a refusal the values are left unchecked, as not all of them need to have
        // been computed.
        std::vector<double> values{42};
        EXPECT_EQ(ThresholdTest(measures_list(2), c.thresholds, c.all).accept(tables, values), c.accepted);
        if (c.accepted) {
            EXPECT_EQ(values, everything);
        }
    }
}

TEST(ThresholdTest, MutualInformationOfExactlyTheThresholdIsReached) {
    // r = (10/100) / ((20/100)·(25/100)) = 2, so log2 r = 1.
    EvaluationTables tables(std::vector<std::uint64_t>{100, 25, 20, 10});
    // The premise of the test: were the value a bit below 1, the refusal below would be due to
    // rounding and not to how equality is treated.
    ASSERT_EQ(eval::mutual_information(tables), 1.0);
    std::vector<double> values;
    EXPECT_TRUE(ThresholdTest(measures_list(2), {0, 0, 1, 0, 0, 0}, true).accept(tables, values));
}

TEST(ThresholdTest, ComputesOnlyWhatTheDecisionNeeds) {
    EvaluationTables tables(std::vector<std::uint64_t>{100, 20, 10, 5});
    const std::vector<Measure> measures{first_measure, second_measure, third_measure};
    struct Case {
        const char* what;
        std::vector<double> thresholds;
        bool all;
        bool accepted;
        // Calls expected per measure. No count exceeds 1, so a value computed for the decision
        // must be reused when the rest is filled in.
        int calls[3];
    };
    // With scores 1, 2, 3 and "all", a first threshold of 5 ends the matter after one call. With
    // "any", {5, 2, 9} misses at 1, reaches at 2, and the third is computed only to complete the
    // values. In {5, 5, 0} the inactive third measure cannot rescue the N-gram, so it is not
    // called.
    const Case cases[] = {
        {"all: a miss stops at once", {5, 1, 0}, true, false, {1, 0, 0}},
        {"all: every active one, then the rest", {0, 1, 1}, true, true, {1, 1, 1}},
        {"any: a reach is final though a later one would miss", {1, 5, 5}, false, true, {1, 1, 1}},
        {"any: a miss goes on to a reach", {5, 2, 9}, false, true, {1, 1, 1}},
        {"any: all missed, nothing more computed", {5, 5, 0}, false, false, {1, 1, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The counters are global and carry over from case to case, so they must be cleared before
        // each run.
        calls[0] = calls[1] = calls[2] = 0;
        std::vector<double> values;
        EXPECT_EQ(ThresholdTest(measures, c.thresholds, c.all).accept(tables, values), c.accepted);
        // The vector has one place per measure even after a refusal, so its size does not tell
        // whether all values were computed.
        EXPECT_EQ(values.size(), 3u);
        for (int i = 0; i < 3; ++i) EXPECT_EQ(calls[i], c.calls[i]) << i;
        if (c.accepted) {
            EXPECT_EQ(values, (std::vector<double>{1, 2, 3}));
        }
    }
}

TEST(ThresholdTest, BuiltFromTheRatingOptions) {
    {
        RatingOptions rating;
        rating.thresholds[0] = 1.5;
        rating.thresholds[5] = 5;  // z score is not a trigram measure
        rating.all_thresholds_together = true;
        ThresholdTest test(3, rating);
        // The options have places for all six measures, but for n = 3 only the first two are taken
        // over; the 5 at position 5 is dropped and cannot cause a refusal.
        EXPECT_EQ(test.size(), 2u);
        EXPECT_EQ(test.thresholds(), (std::vector<double>{1.5, 0}));
        // n = 3: O = (2,2,2,2,2,2,2,2), E = 2 everywhere apart from rounding.
        EvaluationTables tables(std::vector<std::uint64_t>{16, 8, 8, 4, 8, 4, 4, 2});
        std::vector<double> values;
        // Observed and expected cells agree up to rounding, so chi-square is practically 0 and
        // misses 1.5.
        EXPECT_FALSE(test.accept(tables, values));
        rating.thresholds[0] = 0;
        // A new test is built after the option changes. With no active threshold it accepts, yet
        // both values must still be computed for the caller.
        ThresholdTest none(3, rating);
        EXPECT_TRUE(none.accept(tables, values));
        EXPECT_EQ(values.size(), 2u);
        EXPECT_EQ(values[0], eval::chi_square_test(tables));
        EXPECT_EQ(values[1], eval::log_likelihood_ratio(tables));
    }
    {
        RatingOptions rating;
        // Position 4 is the t-test in the list for pairs; the five untouched options must arrive
        // as 0, which means inactive.
        rating.thresholds[4] = 1;
        ThresholdTest test(2, rating);
        EXPECT_EQ(test.size(), 6u);
        EXPECT_EQ(test.thresholds(), (std::vector<double>{0, 0, 0, 0, 1, 0}));
    }
}

}  // namespace
