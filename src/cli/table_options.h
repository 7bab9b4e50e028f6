// The table's measure columns, and the check of --sort and --top against them.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace dgx {

// The measure columns of the table for n, in column order.
std::vector<std::string_view> table_measure_names(unsigned n);

// The name --sort takes for the frequency column.
inline constexpr std::string_view frequency_name = "freq";

// The sort column of --sort=freq: the frequency column, which comes before the measures.
inline constexpr std::size_t sort_by_frequency = static_cast<std::size_t>(-1);

// Checks --sort and --top for n: the fatal error text, or nothing when both are usable.
// On success sort_column is the measure's index among table_measure_names(n), or
// sort_by_frequency (nullopt without --sort), and top the number of rows to keep (nullopt
// without --top).
std::optional<std::string> check_table_options(unsigned n, const char* sort, const char* top,
                                               std::optional<std::size_t>& sort_column,
                                               std::optional<std::size_t>& top_rows);

// The measure columns of the word sketch's table (--sketch), which --sort then takes, and the
// rows --top keeps per relation without it.
std::vector<std::string_view> sketch_measure_names();
inline constexpr std::size_t default_sketch_top = 25;

// The same check for a word sketch: sort_column indexes sketch_measure_names() (logDice without
// --sort) and top is per relation (default_sketch_top without --top).
std::optional<std::string> check_sketch_options(const char* sort, const char* top,
                                                std::optional<std::size_t>& sort_column,
                                                std::optional<std::size_t>& top_rows);

}  // namespace dgx
