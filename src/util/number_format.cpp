#include "util/number_format.h"
#include "extract/sum_decompositions.h"

#include <charconv>
#include <locale>
#include <sstream>

namespace dgx {

std::string double2str(double value, unsigned int precision) {
    // to_chars with a precision gives exactly what %g (and so the default stream notation)
    // gives, without touching locales. Trailing zeros are dropped, so no double needs more
    // than about 770 characters, whatever the precision.
    char buf[1024];
    auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::general, static_cast<int>(precision));
    if (res.ec == std::errc()) return std::string(buf, res.ptr);
    std::ostringstream out;
    out.imbue(std::locale::classic());
    out.precision(precision);
    out << value;
    return out.str();
}

std::string unsigned2str(unsigned long value) {
    char buf[32];
    auto res = std::to_chars(buf, buf + sizeof buf, value);
    return std::string(buf, res.ptr);
}

}  // namespace dgx
