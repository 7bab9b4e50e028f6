// Dice's coefficient, logDice and MI3 generalised to N-grams of n members, for the table of
// N-grams above pairs (pairs have their own, rate/evaluation's). They read only the N-gram's
// frequency, its members' own frequencies and the number of all occurrences.
#pragma once

#include <cstdint>
#include <span>

#include "rate/evaluation.h"

namespace dgx {

struct NgramDiceValues {
    double dice;      // n f / (f_1 + ... + f_n)
    double log_dice;  // 14 + log2(dice)
    double mi3;       // log2(f^3 N^(n-1) / (f_1 ... f_n))
};

// frequency: f of the full N-gram; members: each member's own frequency, in member order;
// total: N.
NgramDiceValues ngram_dice(std::uint64_t frequency, std::span<const std::uint64_t> members, std::uint64_t total);
// The same counts read from an N-gram's tables.
NgramDiceValues ngram_dice(const EvaluationTables& tables);

}  // namespace dgx
