// The counting part of a configuration as canonical text: what a count file carries and what a
// run that merges it must agree with.
#pragma once

#include <optional>
#include <string>

#include "cli/config.h"

namespace dgx {

// One "name=value" line per setting of the counting part, in a fixed order, values escaped so
// that any text fits on its line. Equal texts mean equal counting parts; every new counting
// setting gets a line here.
std::string describe_counting(const CountingConfig& counting);

// The name of the first setting whose line differs between two descriptions ("the settings" when
// the texts differ in some other way), or empty when they are equal.
std::string counting_difference(const std::string& saved, const std::string& ours);

// The counting part a description was written from, for a reader that has only the text (a
// count file read back on its own); nothing when the text is no description. Of --lower only
// whether it was on is kept: the Unicode version stays for the comparison of the texts.
std::optional<CountingConfig> parse_counting(const std::string& description);

}  // namespace dgx
