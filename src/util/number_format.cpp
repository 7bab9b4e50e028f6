#include "util/number_format.h"

#include <charconv>
#include <climits>
#include <locale>
#include <sstream>

namespace dgx {

void append_double(std::string& out, double value, std::size_t precision) {
    // to_chars with a precision gives exactly what %g (and so the default stream notation)
    // gives, without touching locales. Trailing zeros are dropped, so no double needs more
    // than about 800 characters (a subnormal at full precision), whatever the precision.
    char digits[1100];
    const int p = precision > static_cast<std::size_t>(INT_MAX) ? INT_MAX : static_cast<int>(precision);
    const auto result = std::to_chars(digits, digits + sizeof digits, value, std::chars_format::general, p);
    if (result.ec == std::errc()) {
        out.append(digits, result.ptr);
        return;
    }
    std::ostringstream text;
    text.imbue(std::locale::classic());
    text.precision(p);
    text << value;
    out.append(text.str());
}

std::string double2str(double value, std::size_t precision) {
    std::string text;
    append_double(text, value, precision);
    return text;
}

std::string unsigned2str(unsigned long value) {
    std::string text;
    append_unsigned(text, value);
    return text;
}

}  // namespace dgx
