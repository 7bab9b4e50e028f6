// The line that says which option ends a run and why, written just before the fatal message:
//   Option -n: "two" is not a whole number from 2 to 7.
// Every check of an option's value or presence words its cause through these two.
#pragma once

#include <string>
#include <string_view>

namespace dgx {

// An option given a value it cannot take; expected says what it takes.
std::string option_problem(std::string_view option, std::string_view value, std::string_view expected);
// A mandatory option not given; needed says what it would give.
std::string missing_option(std::string_view option, std::string_view needed);

}  // namespace dgx
