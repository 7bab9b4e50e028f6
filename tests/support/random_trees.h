// Random trees of 20 words over 40000 lemmas: nearly every N-gram is new, so the store grows with
// every sentence (for the tests that run memory or a store's limits out).
#pragma once

#include <cstdint>
#include <string>

namespace dgx_test {

inline std::string random_trees(int trees) {
    std::string text;
    std::uint64_t x = 12345;
    auto rnd = [&x](std::uint64_t m) {
        x = x * 6364136223846793005ULL + 1442695040888963407ULL;
        return (x >> 33) % m;
    };
    for (int s = 0; s < trees; ++s) {
        for (unsigned i = 1; i <= 20; ++i) {
            const std::uint64_t parent = i == 1 ? 0 : rnd(i - 1) + 1;
            text += std::to_string(i) + "\tf\tl" + std::to_string(rnd(40000)) + "\tT\t" + std::to_string(parent) +
                    "\tAtr\n";
        }
        text += "\n";
    }
    return text;
}

}  // namespace dgx_test
