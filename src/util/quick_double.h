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

// The longest text write_double_quick writes.
constexpr std::size_t quick_double_room = 40;
// Writes the text append_double_quick appends to out, which has room for quick_double_room
// characters, and returns its end; or returns null, writing nothing, for a value only
// append_double can write.
char* write_double_quick(char* out, double value, std::size_t precision);

}  // namespace dgx
