#include "rate/ngram_dice.h"

#include <cmath>
#include <cstddef>

namespace dgx {

NgramDiceValues ngram_dice(std::uint64_t frequency, std::span<const std::uint64_t> members, std::uint64_t total) {
    const double f = static_cast<double>(frequency);
    const double n_all = static_cast<double>(total);
    // sums and products in member order, N^(n-1) by repeated multiplication, as the NLTK columns
    double sum = 0.0, product = 1.0;
    for (std::uint64_t member : members) {
        sum += static_cast<double>(member);
        product *= static_cast<double>(member);
    }
    double total_power = 1.0;
    for (std::size_t k = 1; k < members.size(); ++k) total_power *= n_all;

    NgramDiceValues values;
    values.dice = static_cast<double>(members.size()) * f / sum;
    values.log_dice = 14.0 + std::log2(values.dice);
    values.mi3 = std::log2(f * f * f * total_power / product);
    return values;
}

NgramDiceValues ngram_dice(const EvaluationTables& tables) {
    const std::vector<std::uint64_t>& f = tables.frequencies();
    const unsigned n = tables.layout().n;
    // member j alone is the type with only bit n - 1 - j set
    std::uint64_t members[ContingencyLayout::max_members];
    for (unsigned j = 0; j < n; ++j) members[j] = f[std::size_t{1} << (n - 1 - j)];
    return ngram_dice(f.back(), std::span<const std::uint64_t>(members, n), f[0]);
}

}  // namespace dgx
