/*
 * Checks that numbers turn into the same text as a default-formatted output stream in the classic
 * locale would write. Fixed examples show where plain and exponent notation meet, a grid of
 * extreme values and precisions is compared with a real stream, and very large precisions must
 * give the exact decimal expansion. Unsigned integers are checked as plain digits up to the
 * largest value.
 */
#include "util/number_format.h"
#include "extract/sum_decompositions.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <locale>
#include <sstream>
#include <string>

namespace {

TEST(Double2Str, DocumentedExamples) {
    struct Case {
        double value;
        unsigned precision;
        const char* expected;
    };
    // Precision counts significant digits, and trailing zeros are dropped. 99.995 rounds to 100.0
    // at four digits and is written as 100, while 12345.6 has exponent 4, not below the precision,
    // and so changes to exponent notation.
    const Case cases[] = {
        {50.0, 4, "50"},           {100.0, 4, "100"},
        {100.0 / 3, 4, "33.33"},   {200.0 / 3, 4, "66.67"},
        {99.995, 4, "100"},        {0.0, 4, "0"},
        {12345.6, 4, "1.235e+04"}, {0.00001234, 4, "1.234e-05"},
        {12.5, 4, "12.5"},         {0.0001, 4, "0.0001"},  // exponent -4 still in plain notation
        {1234.0, 4, "1234"},                               // exponent 3 < precision
        {-2.5, 10, "-2.5"},        {1.0 / 3, 10, "0.3333333333"},
        {1e15, 10, "1e+15"},       {123456789.0, 1, "1e+08"},
        {-0.0, 6, "-0"},
    };
    for (const auto& c : cases) EXPECT_EQ(dgx::double2str(c.value, c.precision), c.expected) << c.value;
}

// The definition: what an output string stream with default formatting writes.
std::string stream_text(double value, unsigned precision) {
    std::ostringstream os;
    // A new stream takes the global locale, which could bring in another decimal point or digit
    // grouping.
    os.imbue(std::locale::classic());
    os.precision(static_cast<std::streamsize>(precision));
    os << value;
    return os.str();
}

TEST(Double2Str, AgreesWithStreamFormatting) {
    // The comparison is between texts, so it works for NaN too, although NaN is not equal to
    // itself.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double values[] = {0.0,
                             1.0,
                             -1.0,
                             0.1,
                             2.0 / 3,
                             1e-5,
                             9.99999e-5,
                             123456.5,
                             1e300,
                             -1e-300,
                             std::numeric_limits<double>::denorm_min(),
                             std::numeric_limits<double>::max(),
                             std::numeric_limits<double>::infinity(),
                             -std::numeric_limits<double>::infinity(),
                             nan,
                             -nan};
    // Seventeen digits identify any double; the larger precisions go on into the exact expansion,
    // whose longest case here, denorm_min(), ends after 751 digits.
    const unsigned precisions[] = {1, 2, 4, 6, 10, 15, 17, 20, 50, 400, 800, 1000};
    for (double v : values)
        for (unsigned p : precisions) EXPECT_EQ(dgx::double2str(v, p), stream_text(v, p)) << v << " precision " << p;
}

TEST(Double2Str, HugePrecisionGivesTheExactDecimalExpansion) {
    // the option value may be any 31-bit number; trailing zeros keep the text short
    std::string text = dgx::double2str(0.1, 2147483647u);
    EXPECT_EQ(text, "0.1000000000000000055511151231257827021181583404541015625");
    // That expansion ends before 1000 digits, so asking for 100000 must add nothing.
    EXPECT_EQ(dgx::double2str(std::numeric_limits<double>::denorm_min(), 100000u),
              stream_text(std::numeric_limits<double>::denorm_min(), 1000u));
}

TEST(Unsigned2Str, PlainDigits) {
    struct Case {
        unsigned long value;
        const char* expected;
    };
    const Case cases[] = {
        {0, "0"},
        {7, "7"},
        {1000000, "1000000"},
        {4294967295ul, "4294967295"},
    };
    for (const auto& c : cases) EXPECT_EQ(dgx::unsigned2str(c.value), c.expected);
    // Where unsigned long has 32 bits, the largest value is the one already in the table.
    if (sizeof(unsigned long) == 8) {
        EXPECT_EQ(dgx::unsigned2str(std::numeric_limits<unsigned long>::max()), "18446744073709551615");
    }
}

}  // namespace
