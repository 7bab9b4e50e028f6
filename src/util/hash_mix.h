// The 64-bit mixing step the hashes of records, strings and context words share.
#pragma once

#include <cstdint>

namespace dgx {

// The golden-ratio constant: the start value of a mix, and a multiplier that spreads a key over
// the top bits.
inline constexpr std::uint64_t hash_mix_seed = 0x9E3779B97F4A7C15ull;
// The first multiplier of the 64-bit finaliser of MurmurHash3.
inline constexpr std::uint64_t hash_mix_multiplier = 0xFF51AFD7ED558CCDull;

// Folds x into acc: a multiply spreads it over the high bits, the shift brings them back down.
inline std::uint64_t hash_mix(std::uint64_t acc, std::uint64_t x) {
    acc = (acc ^ x) * hash_mix_multiplier;
    return acc ^ (acc >> 32);
}

}  // namespace dgx
