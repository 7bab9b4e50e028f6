// Number formatting with the text of a default-formatted output stream ("C" locale).
#pragma once

#include <charconv>
#include <cstddef>
#include <cstdint>
#include <string>

namespace dgx {

// Appends what an output stream with default floating-point formatting and this precision
// writes for value (printf %g: "nan", "-nan", "inf" and "-inf" included).
void append_double(std::string& out, double value, std::size_t precision);
inline void append_unsigned(std::string& out, std::uint64_t value) {
    char digits[24];
    const auto result = std::to_chars(digits, digits + sizeof digits, value);
    out.append(digits, result.ptr);
}

std::string double2str(double value, std::size_t precision);
std::string unsigned2str(unsigned long value);

}  // namespace dgx
