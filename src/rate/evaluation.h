// Contingency tables of an N-gram and the association measures computed from them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "cli/config.h"

namespace dgx {

// Which cells of a contingency table of n members are taken off or added up for each cell;
// the same for every table of that n, so the walk builds it once and shares it.
struct ContingencyLayout {
    // Members of the longest N-gram.
    static constexpr unsigned max_members = 8;

    // The layout for n members (at most max_members).
    static std::shared_ptr<const ContingencyLayout> init(unsigned n);

    unsigned n = 0;
    std::size_t types = 1;
    // Entry t: every type other than t containing all bits of t, ascending.
    std::vector<std::vector<std::uint64_t>> bits_for_cont_table;
    // Entry t: every non-zero type sharing no bit with t, ascending.
    std::vector<std::vector<std::uint64_t>> bits_for_inv_table;
};

// Observed, absent and expected cells of one N-gram's n-dimensional contingency table, indexed by
// N-gram type, from the total frequencies of its sub-N-grams (entry 0 = all occurrences N).
class EvaluationTables {
public:
    // Empty cells of the layout's shape, to be filled by assign.
    explicit EvaluationTables(std::shared_ptr<const ContingencyLayout> layout);
    // The cells of frequencies, with a layout of its own for their count.
    explicit EvaluationTables(std::vector<std::uint64_t> frequencies);
    // Recomputes every cell for frequencies (as many as the layout has), reusing this object's
    // storage: the walk rates millions of N-grams and would otherwise allocate four vectors for each.
    void assign(const std::vector<std::uint64_t>& frequencies);

    const ContingencyLayout& layout() const { return *_layout; }

    const std::vector<std::uint64_t>& frequencies() const { return _frequencies; }
    const std::vector<std::uint64_t>& observed() const { return _observed; }
    const std::vector<std::uint64_t>& absent() const { return _absent; }
    const std::vector<double>& expected() const { return _expected; }

private:
    std::shared_ptr<const ContingencyLayout> _layout;

public:
    std::vector<std::uint64_t> _frequencies;
    std::vector<std::uint64_t> _observed;
    std::vector<std::uint64_t> _absent;
    std::vector<double> _expected;

private:
    static constexpr unsigned max_members = ContingencyLayout::max_members;
    // The observed, absent and expected cells from _frequencies.
    void _compute();
};

// The types of a pair's sub-N-grams, which index its frequencies and cells (bit n - 1 - j
// selects member j).
namespace pair_type {
inline constexpr std::size_t neither = 0, second = 1, first = 2, both = 3;
}

// Frequency sieve (-tf): the N-gram's own frequency (the last entry, of the full type) reaches
// the rating's sieve.
bool passes_frequency_sieve(const std::vector<std::uint64_t>& frequencies, const RatingOptions& rating);
// Estimated-frequency sieve (-te): the full cell's expected count reaches the rating's sieve.
bool passes_estimated_frequency_sieve(const EvaluationTables& tables, const RatingOptions& rating);

// log10 that gives the smallest normal double instead of -inf (or a huge negative value) for
// arguments of magnitude below the double epsilon, so that a zero cell contributes nothing.
constexpr double _log10_epsilon = 2.220446049250313e-16;
constexpr double _log10_zero_substitute = 2.2250738585072014e-308;
double _log10(double x);

namespace eval {
double chi_square_test(const EvaluationTables& tables);
double log_likelihood_ratio(const EvaluationTables& tables);
// The last four are for n = 2 only.
double mutual_information(const EvaluationTables& tables);
double pearsons_coefficient(const EvaluationTables& tables);
double t_test(const EvaluationTables& tables);
double z_score(const EvaluationTables& tables);

// The likelihood ratio G2 = 2 sum O ln(O / E) on the natural scale (log_likelihood_ratio is
// G2 / ln 10), for every n.
double g2(const EvaluationTables& tables);
// For n = 2 only: Dice's coefficient 2 f(xy) / (f(x) + f(y)), logDice = 14 + log2(Dice) and
// MI3 = log2(f(xy)^3 N / (f(x) f(y))).
double dice(const EvaluationTables& tables);
double log_dice(const EvaluationTables& tables);
double mi3(const EvaluationTables& tables);
}  // namespace eval

using Measure = double (*)(const EvaluationTables&);

// The measures in output order: all six for n = 2, chi-square and log-likelihood ratio otherwise.
std::vector<Measure> measures_list(unsigned char n);

// The threshold test of a run, built once per walk from the rating options.
class ThresholdTest {
public:
    // The measures of n members with the rating's thresholds and its all-or-any rule.
    ThresholdTest(unsigned n, const RatingOptions& rating);
    ThresholdTest(std::vector<Measure> measures, std::vector<double> thresholds, bool all_together);

    const std::vector<Measure>& measures() const { return _measures; }
    const std::vector<double>& thresholds() const { return _thresholds; }
    std::size_t size() const { return _measures.size(); }

    // Decides whether the N-gram passes: under the "all" rule every active threshold (> 0) must be
    // reached, under "any" one of them; no active threshold accepts everything. Measures are
    // computed only as far as the decision needs them. values is resized to size(); for an
    // accepted N-gram every value is filled.
    bool accept(const EvaluationTables& tables, std::vector<double>& values) const;

private:
    std::vector<Measure> _measures;
    std::vector<double> _thresholds;
    bool _all_together;
};

}  // namespace dgx
