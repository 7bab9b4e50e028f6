// NLTK's generic n-gram association measures (NgramAssocMeasures): Student's t, Poisson-Stirling,
// Jaccard, mi_like and PMI, for N-grams of every size. They read only the N-gram's frequency, its
// members' own frequencies, the number of all occurrences and the cell of occurrences that share
// no member with the N-gram, so the table computes them per written row.
#pragma once

#include <cstdint>
#include <span>

#include "rate/evaluation.h"

namespace dgx {

struct NgramAssocValues {
    double student_t;
    double poisson_stirling;
    double jaccard;
    double mi_like;
    double pmi;
};

// frequency: f of the full N-gram; members: each member's own frequency, in member order;
// total: N; none: the occurrences agreeing with the N-gram on no member (O[0]).
NgramAssocValues ngram_assoc(std::uint64_t frequency, std::span<const std::uint64_t> members, std::uint64_t total,
                             std::uint64_t none);
// The same counts read from an N-gram's tables.
NgramAssocValues ngram_assoc(const EvaluationTables& tables);

}  // namespace dgx
