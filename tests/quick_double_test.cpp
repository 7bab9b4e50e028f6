// append_double_quick against append_double: the same text for every value and precision.
#include "util/quick_double.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "util/block.h"
#include "util/number_format.h"

namespace dgx {
namespace {

// Returns the first value (with its precision) whose texts differ, or "" when none does.
std::string first_difference(const std::vector<double>& values) {
    // Both strings live outside the loops and are cleared for each pair, since the two functions
    // append to what is already there.
    std::string quick, reference;
    for (double value : values) {
        // The range deliberately runs past what the quick way accepts: write_double_quick refuses
        // 1.5 at precisions 0 and 16 in the cases below, and append_double_quick must still give
        // the reference text there.
        for (std::size_t precision = 0; precision <= 18; ++precision) {
            quick.clear();
            reference.clear();
            append_double_quick(quick, value, precision);
            append_double(reference, value, precision);
            // Comparing texts rather than numbers tells -0.0 from 0.0 and lets NaN be checked like
            // any other value.
            if (quick != reference) {
                char bits[64];
                // Hexadecimal floating point shows a finite value exactly, so neighbours one step
                // apart stay distinguishable in the message; the longest such text is 24
                // characters.
                std::snprintf(bits, sizeof bits, "%a", value);
                return std::string(bits) + " at precision " + std::to_string(precision) + ": " + quick + " against " +
                       reference;
            }
        }
    }
    return "";
}

TEST(QuickDouble, SpecialValuesAndLayoutBoundaries) {
    const double inf = std::numeric_limits<double>::infinity();
    // Several values sit where rounding carries into a new digit: 9.99999999949 and 9.99999999951
    // lie on either side of 9.9999999995, so at ten digits the first stays below 10 and the second
    // becomes 10.
    std::vector<double> values = {0.0,
                                  -0.0,
                                  1.0,
                                  -1.0,
                                  inf,
                                  -inf,
                                  std::nan(""),
                                  -std::nan(""),
                                  1e-5,
                                  1e-4,
                                  9.9999e-5,
                                  0.0001234,
                                  123456789012345.0,
                                  1e15,
                                  1e16,
                                  1e100,
                                  1e-100,
                                  1e-300,
                                  1e300,
                                  5e-324,
                                  1.7976931348623157e308,
                                  0.1,
                                  0.5,
                                  2.5,
                                  0.125,
                                  1.25,
                                  9.5,
                                  99.5,
                                  999999.5,
                                  0.95,
                                  0.995,
                                  9.9999999995,
                                  9.99999999949,
                                  9.99999999951,
                                  1234567.5,
                                  3.0,
                                  7e22,
                                  1e27,
                                  1e28,
                                  1e-27,
                                  1e-28};
    // every power of ten the scaling reaches, and its neighbours
    for (int k = -40; k <= 40; ++k) {
        const double p = std::pow(10.0, k);
        values.push_back(p);
        // One step below a power of ten the leading digit is 9 and the decimal exponent one lower,
        // until rounding carries it back up.
        values.push_back(std::nextafter(p, 0.0));
        values.push_back(std::nextafter(p, inf));
        values.push_back(-p);
    }
    EXPECT_EQ(first_difference(values), "");
}

TEST(QuickDouble, RandomValuesTiesAndBitPatterns) {
    // The fixed seed makes the generator give the same sequence on every run, so a reported
    // difference can be reproduced.
    std::mt19937_64 random(20261215);
    std::vector<double> values;
    std::uniform_real_distribution<double> exponent(-35.0, 35.0), mantissa(1.0, 10.0);
    for (int i = 0; i < 20000; ++i) values.push_back(mantissa(random) * std::pow(10.0, std::floor(exponent(random))));
    // exact and near ties: few significant digits ending in 5, scaled by powers of two and ten
    for (int i = 0; i < 20000; ++i) {
        // A draw of 12 gives 125, exactly halfway between 120 and 130 when the last digit is
        // rounded off; the largest result is 19999995.
        const double tie = static_cast<double>(random() % 2000000) * 10.0 + 5.0;
        // The remainders are unsigned, so they are cast to int before the subtraction, which would
        // otherwise wrap around. The binary exponent runs from -20 to 19, the decimal one from -10
        // to 9.
        const double scaled = std::ldexp(tie, static_cast<int>(random() % 40) - 20) *
                              std::pow(10.0, static_cast<int>(random() % 20) - 10);
        values.push_back(scaled);
        // The nearest doubles on both sides of a tie must round in opposite directions, which an
        // inexact scaling could miss.
        values.push_back(std::nextafter(scaled, 0.0));
        values.push_back(std::nextafter(scaled, 1e308));
    }
    // arbitrary bit patterns (NaNs and infinities included)
    for (int i = 0; i < 20000; ++i) {
        const std::uint64_t bits = random();
        double value;
        std::memcpy(&value, &bits, sizeof value);
        values.push_back(value);
    }
    // That makes 100000 values, each compared at 19 precisions.
    EXPECT_EQ(first_difference(values), "");
}

// Values the quick way leaves alone get null and an untouched buffer, the others exactly what
// append_double appends.
TEST(QuickDouble, WriteInPlaceOrLeaveToTheStream) {
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        double value;
        std::size_t precision;
        // True when write_double_quick must produce the text itself, false when it must refuse.
        bool quick;
    };
    // The refusals include zeros, non-finite and subnormal values, precisions 0 and 16, and 2.5 at
    // precision 1, an exact tie between 2 and 3. Precision 15 is still accepted for 123456.5.
    const Case cases[] = {
        {0.0, 10, false},
        {-0.0, 10, false},
        {inf, 10, false},
        {std::nan(""), 10, false},
        {5e-324, 10, false},
        {1e-310, 10, false},
        {1.5, 0, false},
        {1.5, 16, false},
        {2.5, 1, false},
        {1e300, 10, false},
        {-966.5404288, 10, true},
        {0.03197631396, 10, true},
        {2.2250738585072014e-308, 15, false},
        {945286.0, 10, true},
        {1e-5, 10, true},
        {123456.5, 15, true},
    };
    for (const Case& c : cases) {
        // The extra byte past quick_double_room is a sentinel: no text may reach it.
        char buffer[quick_double_room + 1];
        std::memset(buffer, '#', sizeof buffer);
        const char* end = write_double_quick(buffer, c.value, c.precision);
        std::string reference;
        append_double(reference, c.value, c.precision);
        if (!c.quick) {
            EXPECT_EQ(end, nullptr) << reference;
            // The length is given explicitly because the buffer has no terminator; the comparison
            // covers every byte, the sentinel included.
            EXPECT_EQ(std::string(buffer, sizeof buffer), std::string(sizeof buffer, '#')) << reference;
            continue;
        }
        // A null end must stop the test here, as the next check builds a string from the range up
        // to it.
        ASSERT_NE(end, nullptr) << reference;
        // The cast gives both ends of the range the same type, which the string's iterator
        // constructor requires.
        EXPECT_EQ(std::string(static_cast<const char*>(buffer), end), reference);
        EXPECT_EQ(buffer[quick_double_room], '#') << reference;
    }
}

// The block writes values in place up to its very end (never spilled, it fills up before each
// hand-over), and through its scratch string where the quick way cannot: the stream gets the
// texts of append_double.
TEST(QuickDouble, BlockWritesTheStreamText) {
    std::mt19937_64 random(7);
    std::uniform_real_distribution<double> exponent(-30.0, 30.0), mantissa(1.0, 10.0);
    std::ostringstream out;
    std::string reference;
    {
        // The inner scope destroys the block before the stream is read, so text it still holds has
        // to be handed over by then.
        Block block(out);
        for (int i = 0; i < 40000; ++i) {
            // Every seventh value is zero, which the quick way refuses, so the scratch string is
            // used in between in-place writes.
            const double value = i % 7 == 0 ? 0.0 : mantissa(random) * std::pow(10.0, std::floor(exponent(random)));
            // Precisions cycle through 0 to 16. As 7, 17 and 3 share no factor, every 357 rounds
            // zero meets each precision with both separators.
            const std::size_t precision = static_cast<std::size_t>(i % 17);
            block.put_double(value, precision);
            block.put(i % 3 == 0 ? '\n' : '\t');
            append_double(reference, value, precision);
            reference += i % 3 == 0 ? '\n' : '\t';
        }
    }
    // Guards the test itself: with less text than this the block might not fill up often enough to
    // exercise the writes at its end.
    EXPECT_GT(reference.size(), std::size_t{4} * Block::flush_size);
    EXPECT_EQ(out.str(), reference);
}

}  // namespace
}  // namespace dgx
