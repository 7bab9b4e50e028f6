#include "util/quick_double.h"

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

#include "util/number_format.h"

namespace dgx {

namespace {

constexpr int max_quick_precision = 15;
constexpr int max_shift = 27;  // 10^27 = 2^27 5^27 and 5^27 < 2^64: exact in a 64-bit significand

// Whether long double has the x87 64-bit significand the error bounds below rely on.
constexpr bool extended = std::numeric_limits<long double>::digits >= 64;

constexpr long double _power(int k) {
    long double p = 1.0L;
    for (int i = 0; i < k; ++i) p *= 10.0L;
    return p;
}

constexpr long double powers[max_shift + 1] = {_power(0),  _power(1),  _power(2),  _power(3),  _power(4),  _power(5),
                                               _power(6),  _power(7),  _power(8),  _power(9),  _power(10), _power(11),
                                               _power(12), _power(13), _power(14), _power(15), _power(16), _power(17),
                                               _power(18), _power(19), _power(20), _power(21), _power(22), _power(23),
                                               _power(24), _power(25), _power(26), _power(27)};

constexpr char digit_pairs[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

long double _scaled(double magnitude, int shift) {
    return shift >= 0 ? static_cast<long double>(magnitude) * powers[shift]
                      : static_cast<long double>(magnitude) / powers[-shift];
}

// The floor of 0 <= s < 2^53. A long double's cast to an integer switches the x87 rounding to
// truncation and back, two control-word loads that stall; rounding s to a double needs no
// switch, is truncated by the vector unit, and moves the integer part by at most one.
std::uint64_t _floor(long double s) {
    auto digits = static_cast<std::uint64_t>(static_cast<double>(s));
    if (static_cast<long double>(digits) > s) --digits;
    return digits;
}

}  // namespace

char* write_double_quick(char* out, double value, std::size_t precision) {
    const std::uint64_t bits = std::bit_cast<std::uint64_t>(value);
    const int biased = static_cast<int>((bits >> 52) & 0x7FF);
    // subnormals (biased 0) and infinities and NaNs (0x7FF) are left to append_double, and so is 0
    if (!extended || precision == 0 || precision > static_cast<std::size_t>(max_quick_precision) || biased == 0 ||
        biased == 0x7FF)
        return nullptr;
    const int p = static_cast<int>(precision);
    const double magnitude = std::fabs(value);
    // floor(log10(magnitude)) from the binary exponent e (magnitude in [2^e, 2^(e+1))), at most
    // one too small; corrected below. (e 78913) >> 18 is floor(e log10(2)) for every exponent of
    // a normal double.
    const int binary_exponent = biased - 1023;
    int exponent = (binary_exponent * 78913) >> 18;
    int shift = p - 1 - exponent;
    if (shift > max_shift || shift < -max_shift) return nullptr;
    // s = magnitude 10^shift in [10^(p-1), 10^p), with a relative error of at most 2^-64
    long double s = _scaled(magnitude, shift);
    if (s < powers[p - 1] || s >= powers[p]) {
        exponent += s < powers[p - 1] ? -1 : 1;
        shift = p - 1 - exponent;
        if (shift > max_shift || shift < -max_shift) return nullptr;
        s = _scaled(magnitude, shift);
    }
    // s < 10^15, so its error stays below 1e-4: only a fraction near one half is in doubt; and
    // s is positive and below 2^53, where _floor is exact.
    std::uint64_t digits = _floor(s);
    const long double fraction = s - static_cast<long double>(digits);
    if (std::fabs(fraction - 0.5L) < 1e-3L) return nullptr;
    digits += fraction > 0.5L ? 1u : 0u;
    if (static_cast<long double>(digits) >= powers[p]) {  // rounded up to the next power of ten
        digits /= 10;
        ++exponent;
    }

    // two digits per division, from the last
    char text[max_quick_precision];
    int left = p;
    for (; left >= 2; left -= 2) {
        std::memcpy(text + left - 2, digit_pairs + 2 * (digits % 100), 2);
        digits /= 100;
    }
    if (left == 1) text[0] = static_cast<char>('0' + digits);
    int last = p - 1;  // %g drops trailing zeros
    while (last > 0 && text[last] == '0') --last;

    // at most a sign, "0.0000", 15 digits and "e-308"
    char* w = out;
    if (std::signbit(value)) *w++ = '-';
    if (exponent >= -4 && exponent < p) {
        if (exponent >= 0) {
            for (int i = 0; i <= exponent; ++i) *w++ = text[i];
            if (last > exponent) {
                *w++ = '.';
                for (int i = exponent + 1; i <= last; ++i) *w++ = text[i];
            }
        } else {
            *w++ = '0';
            *w++ = '.';
            for (int i = exponent + 1; i < 0; ++i) *w++ = '0';
            for (int i = 0; i <= last; ++i) *w++ = text[i];
        }
    } else {
        *w++ = text[0];
        if (last > 0) {
            *w++ = '.';
            for (int i = 1; i <= last; ++i) *w++ = text[i];
        }
        *w++ = 'e';
        *w++ = exponent < 0 ? '-' : '+';
        const unsigned e = static_cast<unsigned>(exponent < 0 ? -exponent : exponent);
        if (e >= 100) *w++ = static_cast<char>('0' + e / 100);
        *w++ = static_cast<char>('0' + e / 10 % 10);
        *w++ = static_cast<char>('0' + e % 10);
    }
    return w;
}

void append_double_quick(std::string& out, double value, std::size_t precision) {
    char buffer[quick_double_room];
    if (const char* end = write_double_quick(buffer, value, precision))
        out.append(buffer, static_cast<std::size_t>(end - buffer));
    else
        append_double(out, value, precision);
}

}  // namespace dgx
