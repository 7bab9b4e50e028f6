// Pearson's coefficient takes the exact difference of two 64-bit products; the 32-bit build has no
// 128-bit integers, so the products are kept in two words and rounded to double by hand.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "cli/config.h"
#include "rate/evaluation.h"
#include "store/ngram.h"

using namespace dgx;

namespace {

class Bigrams : public ::testing::Test {
protected:
    void SetUp() override {
        settings::reset();
        settings::n = 2;
        EvaluationTables::init();
    }
    void TearDown() override { settings::reset(); }

    // The coefficient for these observed cells O[0] to O[3].
    static double coefficient(std::vector<std::uint64_t> observed) {
        EvaluationTables tables({100, 20, 10, 5});
        tables._observed = std::move(observed);
        return eval::pearsons_coefficient(tables);
    }
    static double denominator(const std::vector<std::uint64_t>& o) {
        return std::sqrt(static_cast<double>(o[1] + o[3]) * static_cast<double>(o[2] + o[3]) *
                         static_cast<double>(o[2] + o[0]) * static_cast<double>(o[1] + o[0]));
    }
};

TEST_F(Bigrams, PearsonsNumeratorIsTheExactDifferenceRoundedOnce) {
    const std::uint64_t p26 = std::uint64_t(1) << 26, p27 = std::uint64_t(1) << 27, p40 = std::uint64_t(1) << 40,
                        p53 = std::uint64_t(1) << 53;
    struct Case {
        const char* what;
        std::vector<std::uint64_t> observed;  // O[0], O[1], O[2], O[3]
        double numerator;                     // O[3]·O[0] − O[1]·O[2], rounded to nearest
    };
    const Case cases[] = {
        {"small counts", {75, 15, 5, 5}, 300.0},
        {"negative association", {1, 2, 3, 0}, -6.0},
        {"2^80 - 1 rounds up", {p40, 1, 1, p40}, std::ldexp(1.0, 80)},
        {"2^80 + 2^27 is a tie and goes to the even 2^80", {p27, 0, 1, p53 + 1}, std::ldexp(1.0, 80)},
        // (2^53 + 1)(2^27 + 1) - 2^53 = 2^80 + 2^27 + 1: just past the tie.
        {"2^80 + 2^27 + 1 rounds up", {p27 + 1, p26, p27, p53 + 1}, std::ldexp(1.0, 80) + std::ldexp(1.0, 28)},
        {"the same, negative", {p27, p53 + 1, p27 + 1, p26}, -(std::ldexp(1.0, 80) + std::ldexp(1.0, 28))},
        {"a product of 128 bits", {UINT64_MAX, 0, 0, UINT64_MAX}, std::ldexp(1.0, 128)},
    };
    for (const Case& c : cases) EXPECT_EQ(coefficient(c.observed), c.numerator / denominator(c.observed)) << c.what;
    EXPECT_EQ(coefficient({75, 15, 5, 5}), 0.25);
}

#ifdef __SIZEOF_INT128__
// Where the compiler has 128-bit integers, they give the reference for many large counts.
TEST_F(Bigrams, PearsonsNumeratorAgreesWithNative128BitArithmetic) {
    std::uint64_t state = 0x9E3779B97F4A7C15ull;
    const auto next = [&] {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        return state >> (state & 63);  // counts of every magnitude
    };
    for (int i = 0; i < 20000; ++i) {
        const std::vector<std::uint64_t> o = {next(), next(), next(), next()};
        const unsigned __int128 agree = static_cast<unsigned __int128>(o[3]) * o[0];
        const unsigned __int128 disagree = static_cast<unsigned __int128>(o[1]) * o[2];
        const double numerator =
            agree >= disagree ? static_cast<double>(agree - disagree) : -static_cast<double>(disagree - agree);
        const double expected = numerator / denominator(o);
        const double actual = coefficient(o);
        // an empty row or column gives 0 / 0
        if (std::isnan(expected)) {
            ASSERT_TRUE(std::isnan(actual));
            continue;
        }
        ASSERT_EQ(actual, expected) << o[0] << " " << o[1] << " " << o[2] << " " << o[3];
    }
}
#endif

}  // namespace
