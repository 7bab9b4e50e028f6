// Number formatting with the text of a default-formatted output stream.
#pragma once

#include <string>

namespace dgx {

// Text of an output stream with default formatting and the given precision (%g-like, "C" locale).
std::string double2str(double value, unsigned int precision);
std::string unsigned2str(unsigned long value);

}  // namespace dgx
