/*
 * Turns the texts of --sort and --top into a column index and a row count, or into the message
 * that rejects them. The two checks, one for the N-gram table and one for the word sketch, first
 * set their defaults in the output parameters, then look the sort name up in their own name array
 * and pass --top to one shared digit parser. An index is a position in these arrays, so their
 * order is part of the result.
 */
#include "cli/table_options.h"

#include <algorithm>
#include <iterator>
#include <limits>

namespace dgx {

namespace {

// Column names in order. Pairs have their own PMI and t-test (before NLTK's columns), whose
// formulas differ from NLTK's, and their own Dice, logDice and MI3; larger N-grams take NLTK's PMI
// after NLTK's other columns, then the n-member Dice, logDice and MI3.
constexpr std::string_view pair_measure_names[] = {
    "chi2",    "ll",     "g2", "pmi", "phi", "t", "z", "dice", "logdice", "mi3", "student_t", "poisson_stirling",
    "jaccard", "mi_like"};
constexpr std::string_view ngram_measure_names[] = {
    "chi2", "ll", "g2", "student_t", "poisson_stirling", "jaccard", "mi_like", "pmi", "dice", "logdice", "mi3"};

// Index 0 is the column check_sketch_options sorts by when --sort is absent, so logdice has to
// stay first.
constexpr std::string_view sketch_names[] = {"logdice", "mi", "mi3", "t"};

std::string _names_list(const std::vector<std::string_view>& names) {
    std::string list(frequency_name);
    for (std::string_view name : names) {
        list += ", ";
        list += name;
    }
    return list;
}

// --top's value: the error text, or nothing with top_rows set.
std::optional<std::string> _check_top(const char* top, std::optional<std::size_t>& top_rows) {
    const std::string_view text(top);
    // Signs, blanks and the empty string are refused here, so "-1" and "" both end in the error
    // text.
    const bool digits =
        !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
    std::size_t value = 0;
    bool fits = digits;
    for (char c : text) {
        if (!fits) break;
        const auto digit = static_cast<std::size_t>(c - '0');
        // Tests value * 10 + digit against the maximum before computing it. With a 64-bit size_t,
        // 1844674407370955161 may take a final 5 but not a 6, because (max - 6) / 10 is one less.
        // After a failure the wrapped value is never stored.
        if (value > (std::numeric_limits<std::size_t>::max() - digit) / 10) fits = false;
        value = value * 10 + digit;
    }
    if (!digits || !fits)
        return "Invalid number of rows for --top: \"" + std::string(text) + "\" (a whole number from 0 expected)!";
    top_rows = value;
    return std::nullopt;
}

}  // namespace

std::vector<std::string_view> table_measure_names(unsigned n) {
    if (n == 2) return {std::begin(pair_measure_names), std::end(pair_measure_names)};
    return {std::begin(ngram_measure_names), std::end(ngram_measure_names)};
}

std::optional<std::string> check_table_options(unsigned n, const char* sort, const char* top,
                                               std::optional<std::size_t>& sort_column,
                                               std::optional<std::size_t>& top_rows) {
    // Clearing both first makes an absent option read as nullopt and keeps a caller's earlier
    // values from surviving an error.
    sort_column.reset();
    top_rows.reset();
    if (sort != nullptr) {
        const std::string_view name(sort);
        const std::vector<std::string_view> names = table_measure_names(n);
        const auto found = std::find(names.begin(), names.end(), name);
        const std::string available =
            "Measures available for n = " + std::to_string(n) + ": " + _names_list(names) + ".";
        if (name == frequency_name) {
            sort_column = sort_by_frequency;
        } else if (found != names.end()) {
            // pmi gives 3 for pairs but 7 for larger N-grams, so an index has meaning only
            // together with the n it was checked for.
            sort_column = static_cast<std::size_t>(found - names.begin());
        } else if (std::find(std::begin(pair_measure_names), std::end(pair_measure_names), name) !=
                   std::end(pair_measure_names)) {
            // Reached only when n is not 2, by phi, t and z: the other pair names are in the
            // larger N-grams' list too.
            return "Measure " + std::string(name) + " of --sort is computed for pairs (n = 2) only! " + available;
        } else {
            return "Unknown measure for --sort: \"" + std::string(name) + "\"! " + available;
        }
    }
    if (top == nullptr) return std::nullopt;
    return _check_top(top, top_rows);
}

std::vector<std::string_view> sketch_measure_names() { return {std::begin(sketch_names), std::end(sketch_names)}; }

std::optional<std::string> check_sketch_options(const char* sort, const char* top,
                                                std::optional<std::size_t>& sort_column,
                                                std::optional<std::size_t>& top_rows) {
    sort_column = 0;
    top_rows = default_sketch_top;
    if (sort != nullptr) {
        const std::string_view name(sort);
        const std::vector<std::string_view> names = sketch_measure_names();
        const auto found = std::find(names.begin(), names.end(), name);
        if (name == frequency_name)
            sort_column = sort_by_frequency;
        else if (found != names.end())
            sort_column = static_cast<std::size_t>(found - names.begin());
        else
            return "Unknown measure for --sort: \"" + std::string(name) +
                   "\"! Measures available for --sketch: " + _names_list(names) + ".";
    }
    if (top == nullptr) return std::nullopt;
    return _check_top(top, top_rows);
}

}  // namespace dgx
