#include "utils.h"

#include <charconv>
#include <cstdio>

namespace dgx {

std::string double2str(double value, unsigned int precision) {
    // %g with a precision gives exactly the default stream notation; to_chars avoids locales
    char buf[512];
    auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::general, static_cast<int>(precision));
    if (res.ec == std::errc()) return std::string(buf, res.ptr);
    std::snprintf(buf, sizeof buf, "%.*g", static_cast<int>(precision), value);
    return buf;
}

std::string unsigned2str(unsigned long value) {
    char buf[32];
    auto res = std::to_chars(buf, buf + sizeof buf, value);
    return std::string(buf, res.ptr);
}

}  // namespace dgx
