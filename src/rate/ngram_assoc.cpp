#include "rate/ngram_assoc.h"

#include <cmath>
#include <cstddef>

namespace dgx {

namespace {

// NLTK adds this to the t-test's denominator, so that a zero frequency divides by a tiny number
constexpr double nltk_small = 1e-20;

}  // namespace

NgramAssocValues ngram_assoc(std::uint64_t frequency, std::span<const std::uint64_t> members, std::uint64_t total,
                             std::uint64_t none) {
    const double f = static_cast<double>(frequency);
    const double n_all = static_cast<double>(total);
    // the members' product in member order and N^(n-1), as NLTK multiplies them
    double product = 1.0;
    for (std::uint64_t member : members) product *= static_cast<double>(member);
    double total_power = 1.0;
    for (std::size_t k = 1; k < members.size(); ++k) total_power *= n_all;
    const double expected = product / total_power;

    NgramAssocValues values;
    values.student_t = (f - expected) / std::sqrt(f + nltk_small);
    values.poisson_stirling = f * (std::log2(f / expected) - 1.0);
    values.jaccard = f / static_cast<double>(total - none);
    values.mi_like = f * f * f / product;
    values.pmi = std::log2(f * total_power) - std::log2(product);
    return values;
}

NgramAssocValues ngram_assoc(const EvaluationTables& tables) {
    const std::vector<std::uint64_t>& f = tables.frequencies();
    const unsigned n = tables.layout().n;
    // member j alone is the type with only bit n - 1 - j set
    std::uint64_t members[ContingencyLayout::max_members];
    for (unsigned j = 0; j < n; ++j) members[j] = f[std::size_t{1} << (n - 1 - j)];
    return ngram_assoc(f.back(), std::span<const std::uint64_t>(members, n), f[0], tables.observed()[0]);
}

}  // namespace dgx
