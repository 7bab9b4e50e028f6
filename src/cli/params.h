// Command-line scan that fills dgx::settings.
#pragma once

#include <cstddef>

namespace dgx {

// Fills dgx::settings from the arguments. Never fails: unknown arguments are skipped (an unknown
// long option "--name" with a warning), malformed numbers convert as _ascii2size_t does.
void parse_params(int argc, char** argv);

// strtol in base 10, cut to a signed 32-bit value; negative results become 0.
std::size_t _ascii2size_t(const char* text);

// Requests answered before the settings are looked at at all.
enum class EarlyRequest { none, help, version };

// The first "-h", "--help" or "--version" that the scan above would meet in option position
// (an argument taken as some option's value does not count).
EarlyRequest early_request(int argc, char** argv);

}  // namespace dgx
