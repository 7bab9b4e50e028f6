// Large tables backed by huge pages where the kernel offers them on request.
#pragma once

#include <sys/mman.h>

#include <cstddef>
#include <cstdint>

namespace dgx {

// Asks for huge pages under the whole 2 MiB pages of [memory, memory + bytes). Call it before
// the memory is first touched: the big tables are filled at random or in one sweep, and at 4 KiB
// a page their first-touch faults cost more than the filling. A refusal changes nothing.
inline void advise_huge_pages(void* memory, std::size_t bytes) {
#ifdef MADV_HUGEPAGE
    constexpr std::uintptr_t huge = std::uintptr_t(1) << 21;
    if (memory == nullptr || bytes < 2 * huge) return;
    const std::uintptr_t start = reinterpret_cast<std::uintptr_t>(memory);
    const std::uintptr_t first = (start + huge - 1) & ~(huge - 1);
    const std::uintptr_t last = (start + bytes) & ~(huge - 1);
    if (last > first) ::madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
#else
    (void)memory;
    (void)bytes;
#endif
}

}  // namespace dgx
