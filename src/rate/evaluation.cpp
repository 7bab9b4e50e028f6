/*
 * Turns the total frequencies of an N-gram's sub-N-grams into observed, absent and expected cells,
 * computes association measures from them, and decides whether the N-gram passes its sieves and
 * thresholds. EvaluationTables holds the cells, which must be filled, by the frequency constructor
 * or by assign, before a measure reads them. Tables of two to four members go through fixed-size
 * code, other sizes through the lists of the shared ContingencyLayout. ThresholdTest then calls
 * the measures through function pointers and pairs them with thresholds by position, so tables,
 * measures and thresholds have to agree on the number of members.
 */
#include "rate/evaluation.h"

#include <bit>
#include <cmath>
#include <compare>
#include <stdexcept>
#include <string>
#include <utility>

namespace dgx {

namespace {

// A table has 2^n cells for n members, n at most max_members; returns n.
unsigned _members_of(std::size_t types) {
    // The cell count must be a power of two: 8 cells give 3 members, while 6 cells, or 512 (9
    // members), throw.
    if (types == 0 || !std::has_single_bit(types) ||
        std::countr_zero(types) > static_cast<int>(ContingencyLayout::max_members))
        throw std::invalid_argument("contingency table of " + std::to_string(types) + " cells");
    return static_cast<unsigned>(std::countr_zero(types));
}

// The cells of _compute for a fixed n, the common ones, with every loop's length known: the
// observed cells by taking off one member at a time (unsigned arithmetic gives the same numbers
// in any order), the absent ones as sums over subsets read at the complement, and the expected
// ones by the same products in the same order.
template <unsigned N>
void _cells(const std::uint64_t* frequencies, std::uint64_t* observed, std::uint64_t* absent, double* expected) {
    constexpr std::size_t types = std::size_t(1) << N;
    for (std::size_t t = 0; t < types; ++t) observed[t] = frequencies[t];
    // For a pair with frequencies 100, 20, 10, 5 (neither, second, first, both), bit 0 gives 80,
    // 20, 5, 5 and bit 1 then gives 75, 15, 5, 5. The cells now count disjoint occurrences and sum
    // to 100 again.
    for (unsigned j = 0; j < N; ++j)
        for (std::size_t t = 0; t < types; ++t)
            if ((t & (std::size_t(1) << j)) == 0) observed[t] -= observed[t | (std::size_t(1) << j)];
    std::uint64_t subsets[types];
    for (std::size_t t = 0; t < types; ++t) subsets[t] = observed[t];
    for (unsigned j = 0; j < N; ++j)
        for (std::size_t t = 0; t < types; ++t)
            if ((t & (std::size_t(1) << j)) != 0) subsets[t] += subsets[t ^ (std::size_t(1) << j)];
    // types - 1 - t flips every bit of t, so absent[t] sums the cells that share no member with t.
    // In the example the subset sums are 75, 90, 80, 100, and absent becomes 100, 80, 90, 75;
    // absent[1] = 80 is the 100 - 20 occurrences without that member.
    for (std::size_t t = 0; t < types; ++t) absent[t] = subsets[types - 1 - t];

    const double total = static_cast<double>(frequencies[0]);
    double with[N], without[N];
    for (unsigned j = 0; j < N; ++j) {
        with[j] = static_cast<double>(frequencies[std::size_t(1) << j]) / total;
        without[j] = static_cast<double>(absent[std::size_t(1) << j]) / total;
    }
    // Independence model: the total times one factor per member, its share of occurrences with or
    // without it. The example has shares 0.2 and 0.1, so the expected cells are 72, 18, 8 and 2.
    for (std::size_t t = 0; t < types; ++t) {
        double e = total;
        for (unsigned j = 0; j < N; ++j) e = ((t >> j) & 1u ? with[j] : without[j]) * e;
        expected[t] = e;
    }
}

}  // namespace

std::shared_ptr<const ContingencyLayout> ContingencyLayout::init(unsigned n) {
    if (n > max_members) throw std::invalid_argument("contingency table of " + std::to_string(n) + " members");
    auto layout = std::make_shared<ContingencyLayout>();
    layout->n = n;
    const std::size_t types = std::size_t{1} << n;
    layout->types = types;
    layout->bits_for_cont_table.assign(types, {});
    layout->bits_for_inv_table.assign(types, {});
    // Tries all pairs of types, 65536 steps for 8 members, which is why the result is meant to be
    // shared between tables.
    for (std::uint64_t t = 0; t < types; ++t) {
        for (std::uint64_t u = 0; u < types; ++u) {
            // Equal bit counts of u and t | u mean that t adds nothing to u, so u contains t. For
            // two members, type 1 gets only 3, and type 0 gets 1, 2 and 3.
            if (u != t && std::popcount(u) == std::popcount(t | u)) layout->bits_for_cont_table[t].push_back(u);
            // Type 0 shares no bit with anything but is left out here; _compute starts each absent
            // cell from observed[0] instead.
            if (u != 0 && (t & u) == 0) layout->bits_for_inv_table[t].push_back(u);
        }
    }
    return layout;
}

EvaluationTables::EvaluationTables(std::shared_ptr<const ContingencyLayout> layout) : _layout(std::move(layout)) {}

// _layout is declared before _frequencies and so is initialized first: the size is read before the
// vector is moved from. Reordering the two fields would break this.
EvaluationTables::EvaluationTables(std::vector<std::uint64_t> frequencies)
    : _layout(ContingencyLayout::init(_members_of(frequencies.size()))), _frequencies(std::move(frequencies)) {
    _compute();
}

// Copies into the existing vector, so its capacity is reused from one N-gram to the next.
void EvaluationTables::assign(const std::vector<std::uint64_t>& frequencies) {
    _frequencies.assign(frequencies.begin(), frequencies.end());
    _compute();
}

void EvaluationTables::_compute() {
    const std::size_t types = _frequencies.size();
    if (types != _layout->types)
        throw std::invalid_argument("contingency table of " + std::to_string(types) + " cells for " +
                                    std::to_string(_layout->n) + " members");
    const std::uint64_t* frequencies = _frequencies.data();
    _observed.resize(types);
    _absent.resize(types);
    _expected.resize(types);
    // The fixed-size and the general path have to yield the same cells, so a change to the
    // formulas belongs in both _cells and the loops below.
    switch (_layout->n) {
        case 2:
            _cells<2>(frequencies, _observed.data(), _absent.data(), _expected.data());
            return;
        case 3:
            _cells<3>(frequencies, _observed.data(), _absent.data(), _expected.data());
            return;
        case 4:
            _cells<4>(frequencies, _observed.data(), _absent.data(), _expected.data());
            return;
        default:
            break;
    }
    const std::vector<std::vector<std::uint64_t>>& bits_for_cont_table = _layout->bits_for_cont_table;
    const std::vector<std::vector<std::uint64_t>>& bits_for_inv_table = _layout->bits_for_inv_table;
    _observed.assign(frequencies, frequencies + types);
    std::uint64_t* observed = _observed.data();
    // Supersets have larger numbers, so their cells are final when they are taken off.
    for (std::size_t t = types - 1; t-- > 0;)
        for (std::uint64_t u : bits_for_cont_table[t]) observed[t] -= observed[u];

    _absent.assign(types, observed[0]);
    std::uint64_t* absent = _absent.data();
    // The lists omit type 0, which the starting value already covers. For t = 0 the sum takes in
    // every cell and gives back the total.
    for (std::size_t t = 0; t < types; ++t)
        for (std::uint64_t u : bits_for_inv_table[t]) absent[t] += observed[u];

    // Each factor p / total is the same double wherever it is used, so it is divided out once
    // per member; the products keep their order.
    const double total = static_cast<double>(frequencies[0]);
    const unsigned n = _layout->n;
    double with[max_members], without[max_members];
    for (unsigned j = 0; j < n; ++j) {
        const std::size_t single = std::size_t(1) << j;
        with[j] = static_cast<double>(frequencies[single]) / total;
        without[j] = static_cast<double>(absent[single]) / total;
    }
    _expected.resize(types);
    double* expected = _expected.data();
    for (std::size_t t = 0; t < types; ++t) {
        double e = total;
        for (unsigned j = 0; j < n; ++j) e = ((t >> j) & 1u ? with[j] : without[j]) * e;
        expected[t] = e;
    }
}

// The vector must not be empty, since the last entry is read unconditionally.
bool passes_frequency_sieve(const std::vector<std::uint64_t>& frequencies, const RatingOptions& rating) {
    return frequencies.back() >= rating.sieves.frequency;
}

bool passes_estimated_frequency_sieve(const EvaluationTables& tables, const RatingOptions& rating) {
    // Written as a negated comparison so that a NaN expected count, as from a total of 0, passes
    // the sieve instead of being dropped.
    return !(rating.sieves.estimated_frequency > tables._expected.back());
}

double _log10(double x) {
    // NaN fails the magnitude comparison, so it needs its own check; otherwise it would turn into
    // the substitute and disappear from the result.
    if (std::fabs(x) >= _log10_epsilon || std::isnan(x)) return std::log10(x);
    return _log10_zero_substitute;
}

namespace eval {

// Sums (O - E)^2 / E over the cells. Observed 75, 15, 5, 5 against expected 72, 18, 8, 2 gives
// 0.125 + 0.5 + 1.125 + 4.5 = 6.25.
double chi_square_test(const EvaluationTables& tables) {
    double sum = 0.0;
    for (std::size_t t = 0; t < tables._observed.size(); ++t) {
        const double difference = static_cast<double>(tables._observed[t]) - tables._expected[t];
        sum += difference * difference / tables._expected[t];
    }
    return sum;
}

double log_likelihood_ratio(const EvaluationTables& tables) {
    double sum = 0.0;
    for (std::size_t t = 0; t < tables._observed.size(); ++t) {
        const double observed = static_cast<double>(tables._observed[t]);
        const double expected = tables._expected[t];
        // An empty cell adds +0 (0 times the substitute of log10 0), which leaves the sum as it
        // is: only 0 / 0 and NaN need the logarithm to give their NaN.
        if (observed == 0.0 && expected != 0.0 && !std::isnan(expected)) continue;
        sum += observed * _log10(observed / expected);
    }
    return sum + sum;
}

double mutual_information(const EvaluationTables& tables) {
    const double total = static_cast<double>(tables._frequencies[pair_type::neither]);
    const double both = static_cast<double>(tables._frequencies[pair_type::both]);
    const double first = static_cast<double>(tables._frequencies[pair_type::first]);
    const double second = static_cast<double>(tables._frequencies[pair_type::second]);
    // The pair's share over the product of the members' shares: 0.05 / (0.1 * 0.2) = 2.5, about
    // 1.32 bits. A pair frequency of 0 gives practically 0 through _log10, not minus infinity.
    const double ratio = (both / total) / ((first / total) * (second / total));
    return _log10(ratio) / std::log10(2.0);
}

namespace {

// An unsigned 128-bit value as two words: the 32-bit build has no 128-bit integer type.
struct Wide {
    // The defaulted comparison goes through the fields in declaration order, so high must stay
    // first for it to order the values numerically.
    std::uint64_t high;
    std::uint64_t low;
    auto operator<=>(const Wide&) const = default;
};

Wide _multiply(std::uint64_t a, std::uint64_t b) {
    const std::uint64_t a0 = a & 0xFFFFFFFFu, a1 = a >> 32, b0 = b & 0xFFFFFFFFu, b1 = b >> 32;
    const std::uint64_t p00 = a0 * b0, p01 = a0 * b1, p10 = a1 * b0, p11 = a1 * b1;
    // Adds up what lands in bits 32 to 63. Three terms below 2^32 cannot overflow the word, and
    // their carry moves into the high word.
    const std::uint64_t middle = (p00 >> 32) + (p01 & 0xFFFFFFFFu) + (p10 & 0xFFFFFFFFu);
    return {p11 + (p01 >> 32) + (p10 >> 32) + (middle >> 32), (middle << 32) | (p00 & 0xFFFFFFFFu)};
}

// a - b for a >= b.
Wide _subtract(const Wide& a, const Wide& b) { return {a.high - b.high - (a.low < b.low ? 1 : 0), a.low - b.low}; }

// Rounds to the nearest double like a native 128-bit conversion: the bits that do not fit one
// 64-bit word only decide ties, so they are folded into its lowest bit.
double _wide2double(const Wide& w) {
    if (w.high == 0) return static_cast<double>(w.low);
    const int shift = 64 - std::countl_zero(w.high);
    // Handled apart because the shifts below would otherwise be by 0 and 64 bits, and shifting a
    // 64-bit word by 64 is undefined.
    if (shift == 64) return std::ldexp(static_cast<double>(w.high | (w.low != 0 ? 1 : 0)), 64);
    // Takes the 64 leading bits of the value, with the top bit set. A double keeps 53 of them, so
    // the sticky bit lies below the rounding position and can only break a tie.
    const std::uint64_t top = (w.high << (64 - shift)) | (w.low >> shift);
    const std::uint64_t sticky = (w.low << (64 - shift)) != 0 ? 1 : 0;
    return std::ldexp(static_cast<double>(top | sticky), shift);
}

}  // namespace

double pearsons_coefficient(const EvaluationTables& tables) {
    const std::vector<std::uint64_t>& o = tables._observed;
    // Exact integer products, so that large counts neither wrap nor lose the sign of the difference.
    using namespace pair_type;
    const Wide agree = _multiply(o[both], o[neither]);
    const Wide disagree = _multiply(o[second], o[first]);
    // _subtract needs the larger operand first, so the order is chosen here and the sign put back
    // afterwards. Observed 75, 15, 5, 5 gives 375 - 75 = 300.
    const double numerator =
        agree >= disagree ? _wide2double(_subtract(agree, disagree)) : -_wide2double(_subtract(disagree, agree));
    // The four marginal sums are converted before they are multiplied, so the product cannot wrap.
    // Here it is 20 * 10 * 80 * 90 = 1440000, its root 1200, and the coefficient 0.25.
    const double denominator = static_cast<double>(o[second] + o[both]) * static_cast<double>(o[first] + o[both]) *
                               static_cast<double>(o[first] + o[neither]) * static_cast<double>(o[second] + o[neither]);
    return numerator / std::sqrt(denominator);
}

double t_test(const EvaluationTables& tables) {
    const double total = static_cast<double>(tables._frequencies[pair_type::neither]);
    const double both = static_cast<double>(tables._frequencies[pair_type::both]);
    // The variance comes from the observed pair frequency: (5 - 2) / sqrt(5 * 0.95) is about 1.38.
    return (both - tables._expected[pair_type::both]) / std::sqrt(both * (1 - both / total));
}

double z_score(const EvaluationTables& tables) {
    const double total = static_cast<double>(tables._frequencies[pair_type::neither]);
    const double both = static_cast<double>(tables._frequencies[pair_type::both]);
    const double expected = tables._expected[pair_type::both];
    // Unlike t_test, the variance comes from the expected count: (5 - 2) / sqrt(2 * 0.98) is about
    // 2.14.
    return (both - expected) / std::sqrt(expected * (1 - expected / total));
}

// Skips an empty cell whatever its expected count, whereas log_likelihood_ratio lets an expected 0
// or NaN there turn the sum into NaN.
double g2(const EvaluationTables& tables) {
    double sum = 0.0;
    for (std::size_t t = 0; t < tables._observed.size(); ++t) {
        // an empty cell contributes nothing (the limit of O ln O)
        if (tables._observed[t] == 0) continue;
        const double observed = static_cast<double>(tables._observed[t]);
        sum += observed * std::log(observed / tables._expected[t]);
    }
    return 2.0 * sum;
}

double dice(const EvaluationTables& tables) {
    const double both = static_cast<double>(tables._frequencies[pair_type::both]);
    const double first = static_cast<double>(tables._frequencies[pair_type::first]);
    const double second = static_cast<double>(tables._frequencies[pair_type::second]);
    return 2.0 * both / (first + second);
}

// Uses std::log2 directly, so a pair frequency of 0 gives minus infinity when the members do
// occur.
double log_dice(const EvaluationTables& tables) { return 14.0 + std::log2(dice(tables)); }

double mi3(const EvaluationTables& tables) {
    const double total = static_cast<double>(tables._frequencies[pair_type::neither]);
    const double both = static_cast<double>(tables._frequencies[pair_type::both]);
    const double first = static_cast<double>(tables._frequencies[pair_type::first]);
    const double second = static_cast<double>(tables._frequencies[pair_type::second]);
    // Multiplied as doubles, since the cube of a large count would wrap in 64 bits. The example
    // gives 125 * 100 / 200 = 62.5, about 5.97.
    return std::log2(both * both * both * total / (first * second));
}

}  // namespace eval

std::vector<Measure> measures_list(unsigned char n) {
    // in the order of measure::Index
    std::vector<Measure> measures{eval::chi_square_test,
                                  eval::log_likelihood_ratio,
                                  eval::mutual_information,
                                  eval::pearsons_coefficient,
                                  eval::t_test,
                                  eval::z_score};
    // The measures cut off here read pair_type cells and have no meaning for tables of another
    // shape.
    if (n != 2) measures.resize(measure::first_pairs_only);
    return measures;
}

ThresholdTest::ThresholdTest(unsigned n, const RatingOptions& rating)
    : ThresholdTest(measures_list(static_cast<unsigned char>(n)), {}, rating.all_thresholds_together) {
    // The delegated constructor has already sized _thresholds to the measures, so this copies by
    // position and ignores rating entries beyond the list.
    for (std::size_t i = 0; i < _measures.size(); ++i) _thresholds[i] = rating.thresholds[i];
}

ThresholdTest::ThresholdTest(std::vector<Measure> measures, std::vector<double> thresholds, bool all_together)
    : _measures(std::move(measures)), _thresholds(std::move(thresholds)), _all_together(all_together) {
    // Measures without a threshold get 0, which makes them inactive; surplus thresholds are
    // dropped.
    _thresholds.resize(_measures.size(), 0.0);
}

bool ThresholdTest::accept(const EvaluationTables& tables, std::vector<double>& values) const {
    const std::size_t size = _measures.size();
    values.assign(size, 0.0);
    unsigned computed = 0;  // bit i: value i is filled
    bool accepted = true;
    for (std::size_t i = 0; i < size; ++i) {
        // The negated test also treats a NaN threshold as inactive.
        if (!(_thresholds[i] > 0)) continue;
        values[i] = _measures[i](tables);
        computed |= 1u << i;
        // A NaN value compares false and so counts as reached.
        if (_thresholds[i] > values[i]) {
            if (_all_together) return false;
            accepted = false;
        } else {
            // Under the "any" rule with thresholds 10, 0, 1, a chi-square of 6.25 misses, the
            // second measure is skipped, and a mutual information of 1.32 accepts and ends the
            // loop.
            if (!_all_together) {
                accepted = true;
                break;
            }
            accepted = true;
        }
    }
    if (!accepted) return false;
    // Fills in the measures the decision did not need; the bit mask keeps those already computed
    // from running twice. A rejected N-gram never gets here, so its values may be partial.
    for (std::size_t i = 0; i < size; ++i)
        if (!(computed & (1u << i))) values[i] = _measures[i](tables);
    return true;
}

}  // namespace dgx
