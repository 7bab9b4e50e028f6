#include "cli/table_options.h"

#include <algorithm>
#include <iterator>
#include <limits>

namespace dgx {

namespace {

// Column names in order; the ones from pairs_from on exist for n = 2 only.
constexpr std::string_view measure_names[] = {"chi2", "ll", "g2", "pmi", "phi", "t", "z", "dice", "logdice", "mi3"};
constexpr std::size_t pairs_from = 3;

std::string _names_list(unsigned n) {
    std::string list;
    for (std::string_view name : table_measure_names(n)) {
        if (!list.empty()) list += ", ";
        list += name;
    }
    return list;
}

}  // namespace

std::vector<std::string_view> table_measure_names(unsigned n) {
    const std::size_t count = n == 2 ? std::size(measure_names) : pairs_from;
    return {measure_names, measure_names + count};
}

std::optional<std::string> check_table_options(unsigned n, const char* sort, const char* top,
                                               std::optional<std::size_t>& sort_column,
                                               std::optional<std::size_t>& top_rows) {
    sort_column.reset();
    top_rows.reset();
    if (sort != nullptr) {
        const std::string_view name(sort);
        const auto* found = std::find(std::begin(measure_names), std::end(measure_names), name);
        const std::string available = "Measures available for n = " + std::to_string(n) + ": " + _names_list(n) + ".";
        if (found == std::end(measure_names))
            return "Unknown measure for --sort: \"" + std::string(name) + "\"! " + available;
        const auto column = static_cast<std::size_t>(found - std::begin(measure_names));
        if (column >= table_measure_names(n).size())
            return "Measure " + std::string(name) + " of --sort is computed for pairs (n = 2) only! " + available;
        sort_column = column;
    }
    if (top != nullptr) {
        const std::string_view text(top);
        const bool digits =
            !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
        std::size_t value = 0;
        bool fits = digits;
        for (char c : text) {
            if (!fits) break;
            const auto digit = static_cast<std::size_t>(c - '0');
            if (value > (std::numeric_limits<std::size_t>::max() - digit) / 10) fits = false;
            value = value * 10 + digit;
        }
        if (!digits || !fits)
            return "Invalid number of rows for --top: \"" + std::string(text) + "\" (a whole number from 0 expected)!";
        top_rows = value;
    }
    return std::nullopt;
}

}  // namespace dgx
