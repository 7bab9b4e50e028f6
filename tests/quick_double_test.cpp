// append_double_quick against append_double: the same text for every value and precision.
#include "util/quick_double.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "util/number_format.h"

namespace dgx {
namespace {

// Returns the first value (with its precision) whose texts differ, or "" when none does.
std::string first_difference(const std::vector<double>& values) {
    std::string quick, reference;
    for (double value : values) {
        for (std::size_t precision = 0; precision <= 18; ++precision) {
            quick.clear();
            reference.clear();
            append_double_quick(quick, value, precision);
            append_double(reference, value, precision);
            if (quick != reference) {
                char bits[64];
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
        values.push_back(std::nextafter(p, 0.0));
        values.push_back(std::nextafter(p, inf));
        values.push_back(-p);
    }
    EXPECT_EQ(first_difference(values), "");
}

TEST(QuickDouble, RandomValuesTiesAndBitPatterns) {
    std::mt19937_64 random(20261215);
    std::vector<double> values;
    std::uniform_real_distribution<double> exponent(-35.0, 35.0), mantissa(1.0, 10.0);
    for (int i = 0; i < 20000; ++i) values.push_back(mantissa(random) * std::pow(10.0, std::floor(exponent(random))));
    // exact and near ties: few significant digits ending in 5, scaled by powers of two and ten
    for (int i = 0; i < 20000; ++i) {
        const double tie = static_cast<double>(random() % 2000000) * 10.0 + 5.0;
        const double scaled = std::ldexp(tie, static_cast<int>(random() % 40) - 20) *
                              std::pow(10.0, static_cast<int>(random() % 20) - 10);
        values.push_back(scaled);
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
    EXPECT_EQ(first_difference(values), "");
}

}  // namespace
}  // namespace dgx
