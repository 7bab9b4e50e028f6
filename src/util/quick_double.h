// A faster way to the text of append_double (printf %g) for the precisions the measures use.
#pragma once

#include <cstddef>
#include <string>

namespace dgx {

// Appends exactly what append_double appends. For finite, non-zero values and precisions 1 to
// 15 the digits come from one scaling in extended precision; a value whose rounding that
// scaling cannot decide for sure (a tie or near one), and everything else, goes through
// append_double.
void append_double_quick(std::string& out, double value, std::size_t precision);

}  // namespace dgx
