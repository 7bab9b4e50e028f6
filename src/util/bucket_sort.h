// A stable counting sort of many numbers by small keys, in pieces that run on several threads.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <new>
#include <vector>

namespace dgx {

// Writes base + i for every i below count into out, ordered by key(i) (below keys), each key's
// numbers ascending. run(jobs, job) calls job(j) for every j below jobs, on any threads at once,
// and returns when all have ended; pieces is about how many run at once. The numbers go first
// to coarse groups of keys, each piece of the numbers on its own, then each group is sorted on
// its own, so that every piece of work reads the numbers once or twice rather than all of them.
// Throws std::bad_alloc, out unchanged.
template <typename Key, typename Run>
void stable_bucket_sort(std::size_t count, std::size_t keys, Key&& key, std::uint32_t base, std::uint32_t* out,
                        std::size_t pieces, Run&& run) {
    if (count == 0) return;
    keys = std::max<std::size_t>(keys, 1);
    // groups of 2^shift keys, few enough to keep each piece's writes in cache lines of their own
    constexpr std::size_t most_groups = 512;
    unsigned shift = 0;
    while (((keys - 1) >> shift) + 1 > most_groups) ++shift;
    const std::size_t groups = ((keys - 1) >> shift) + 1;
    pieces = std::clamp<std::size_t>(pieces, 1, count);
    auto piece_start = [&](std::size_t k) { return count / pieces * k + std::min(k, count % pieces); };
    // counts[k * groups + g]: the numbers of piece k in group g, then where the next one goes
    std::vector<std::size_t> counts(pieces * groups, 0);
    std::vector<std::size_t> group_start(groups + 1, 0);
    struct Free {
        void operator()(std::uint32_t* memory) const { std::free(memory); }
    };
    std::unique_ptr<std::uint32_t[], Free> grouped(static_cast<std::uint32_t*>(std::malloc(count * sizeof(std::uint32_t))));
    if (!grouped) throw std::bad_alloc();
    run(pieces, [&](std::size_t k) {
        std::size_t* of = counts.data() + k * groups;
        for (std::size_t i = piece_start(k); i < piece_start(k + 1); ++i) ++of[key(i) >> shift];
    });
    std::size_t at = 0;
    for (std::size_t g = 0; g < groups; ++g) {
        group_start[g] = at;
        for (std::size_t k = 0; k < pieces; ++k) {
            const std::size_t c = counts[k * groups + g];
            counts[k * groups + g] = at;
            at += c;
        }
    }
    group_start[groups] = at;
    std::uint32_t* to = grouped.get();
    run(pieces, [&](std::size_t k) {
        std::size_t* next = counts.data() + k * groups;
        for (std::size_t i = piece_start(k); i < piece_start(k + 1); ++i)
            to[next[key(i) >> shift]++] = static_cast<std::uint32_t>(i);
    });
    run(groups, [&](std::size_t g) {
        const std::size_t low = g << shift;
        const std::size_t width = std::min<std::size_t>(std::size_t(1) << shift, keys - low);
        std::vector<std::size_t> starts(width, 0);
        const std::uint32_t* from = to + group_start[g];
        const std::uint32_t* end = to + group_start[g + 1];
        for (const std::uint32_t* i = from; i != end; ++i) ++starts[key(*i) - low];
        std::size_t next = group_start[g];
        for (std::size_t& start : starts) {
            const std::size_t c = start;
            start = next;
            next += c;
        }
        for (const std::uint32_t* i = from; i != end; ++i) out[starts[key(*i) - low]++] = base + *i;
    });
}

}  // namespace dgx
