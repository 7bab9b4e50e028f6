// The shape of a run's N-gram records: fixed by n, by whether context lists are kept and by the
// member format (narrow, or wide for whole tag sets and large vocabularies).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace dgx {

struct NGramLayout {
    // Bytes of the header word and of the context list's address.
    static constexpr std::size_t header_size = 4;
    static constexpr std::size_t context_slot_size = sizeof(void*);
    static constexpr unsigned max_members = 8;
    // A narrow member keeps 24 bits of the lemma index and 8 of the tag index; a wide one adds a
    // byte to each (32-bit lemmas, 16-bit tags) behind the six bytes a narrow member has.
    static constexpr std::size_t narrow_member_size = 6;
    static constexpr std::size_t wide_member_size = 8;

    NGramLayout() = default;
    NGramLayout(unsigned members, bool tracing, bool wide_members = false)
        : n(members),
          context_tracing(tracing),
          wide(wide_members),
          member_size(wide_members ? wide_member_size : narrow_member_size) {
        types_count = static_cast<std::uint8_t>(1u << n);
        full_type = static_cast<std::uint8_t>(types_count - 1);
        for (unsigned m = 0; m <= n; ++m)
            memory_sizes[m] = header_size + member_size * m + (tracing && m != 0 ? context_slot_size : 0);
    }

    // Bytes of a record of the given number of members.
    std::size_t memory_size(std::size_t members) const { return memory_sizes[members]; }
    // Bytes of the longest record, the full N-gram's.
    std::size_t record_space() const { return memory_sizes[n]; }

    unsigned n = 0;
    bool context_tracing = false;
    bool wide = false;
    std::size_t member_size = narrow_member_size;
    // 2^n types; the full N-gram's type is 2^n - 1
    std::uint8_t types_count = 1;
    std::uint8_t full_type = 0;
    std::array<std::size_t, max_members + 1> memory_sizes{};
};

}  // namespace dgx
