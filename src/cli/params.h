// The command-line scan: arguments to the run configuration.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "cli/config.h"

namespace dgx {

// What the option scan makes of a command line.
struct ParamsResult {
    // The configuration as scanned; complete and checked only when error is empty.
    Settings settings;
    // The fatal message of the first check that failed (a misspelt option, an unknown value,
    // mandatory options, limits, table options); empty when every check passed.
    std::string error;
    // The usage text follows the message.
    bool usage = false;
    // The message is about a long option or a misspelt one: a line pointing to --help follows it
    // instead of the usage text.
    bool help_hint = false;
    // The line before the message that names the failing option, its value and what it takes;
    // empty where the message says it already.
    std::string cause;
    bool ok() const { return error.empty(); }
};

// Scans the arguments into a configuration and checks it. A long option spelt with one dash and
// an unknown long option fail first; other unknown arguments are skipped, and malformed numbers
// convert as _ascii2size_t does (a value without a digit with a warning).
// Arguments that are no option's value and either do not start with '-' or are a lone "-" become
// the configuration's datafiles. Options without effect are warned about once the checks pass.
ParamsResult parse_params(int argc, char** argv);

// The most threads --threads takes.
inline constexpr unsigned max_threads = 1024;
inline constexpr std::string_view threads_expected = "a whole number from 0 to 1024";
// The threads a --threads value asks for: digits alone, at most max_threads; 0 is one per
// processor (at least one). Nothing for any other text.
std::optional<unsigned> parse_threads(std::string_view text);

// strtol in base 10, cut to a signed 32-bit value; negative results become 0.
std::size_t _ascii2size_t(const char* text);

// Requests answered before the settings are looked at at all.
enum class EarlyRequest { none, help, version };

// The first "-h", "--help" or "--version" that the scan above would meet in option position
// (an argument taken as some option's value does not count).
EarlyRequest early_request(int argc, char** argv);

}  // namespace dgx
