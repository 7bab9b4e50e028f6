// Arbitrary bytes as the occurrences of context words counted into one context list, one by one
// or a window at a time. Along the way and at the end, the list read in order must equal the
// list kept the old way, searched from the front with counted entries moved up
// (tests/support/context_oracle.h).
//
// Input: byte 0 chooses the start: bit 0 the 12-byte slots from the start; bits 1-2 the clock:
// 0, byte 1 ticks before the end of the 8-byte slots' clock, byte 1 ticks before the end of the
// 32-bit clock, or byte 1 times 4096 before the end of the 8-byte one; bits 3-4 how many words
// come in first with counts at and just below the cap. Then two bytes per step: the word, then
// bit 7 narrow, bit 6 the end of a window, bits 0-5 how many more times the word comes at once.
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "store/context.h"
#include "support/context_oracle.h"

namespace {

using dgx::PartOfContext;

PartOfContext word(std::uint8_t w, bool narrow, std::uint32_t count = 1) {
    // lemma and tag from the same byte, so that some words share a lemma and differ in the tag
    PartOfContext e(dgx::TaggedLemma::make(w * 0x010101u, static_cast<std::uint8_t>(w & 3)), narrow);
    e.frequency = (narrow ? PartOfContext::_narrow_flag_bitmask : 0) | count;
    return e;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    dgx_fuzz::Bytes bytes(data, size);
    const std::uint8_t start = bytes.next();
    const std::uint32_t before = bytes.next();
    const std::uint32_t compact_end = 1u << 21;
    const std::uint32_t clocks[] = {0, compact_end - before, UINT32_MAX - before, compact_end - 4096 * before};
    dgx::ContextTables tables;
    dgx::ContextList list(clocks[(start >> 1) & 3], (start & 1) != 0);
    context_oracle::MoveUpList oracle;

    // highest count first: the old list did not move an entry that came in with a count
    const unsigned capped = (start >> 3) & 3;
    for (unsigned k = 0; k < capped; ++k) {
        const PartOfContext e = word(static_cast<std::uint8_t>(250 + k), false, PartOfContext::_max_frequency - k);
        dgx::add_to_context_list(tables, list, e);
        oracle.add(e);
    }

    std::vector<PartOfContext> window;
    std::size_t steps = 0;
    const std::string rest = bytes.rest();
    for (std::size_t i = 0; i + 1 < rest.size(); i += 2) {
        const auto w = static_cast<std::uint8_t>(rest[i]);
        const auto how = static_cast<std::uint8_t>(rest[i + 1]);
        const unsigned times = 1 + (how & 63u);
        for (unsigned t = 0; t < times; ++t) window.push_back(word(w, (how & 0x80) != 0));
        if ((how & 0x40) == 0 && i + 3 < rest.size()) continue;
        if (window.size() == 1)
            dgx::add_to_context_list(tables, list, window.front());
        else
            dgx::add_to_context_list(tables, list, std::span<const PartOfContext>(window));
        for (const PartOfContext& e : window) oracle.add(e);
        window.clear();
        if (++steps % 16 == 0)
            DGX_FUZZ_CHECK(context_oracle::first_difference(list.sorted(), oracle.entries).empty(),
                           "after window " + std::to_string(steps) + ": " +
                               context_oracle::first_difference(list.sorted(), oracle.entries));
    }
    const std::string difference = context_oracle::first_difference(list.sorted(), oracle.entries);
    DGX_FUZZ_CHECK(difference.empty(), "at the end: " + difference);
    DGX_FUZZ_CHECK(list.size() == oracle.entries.size(), "entries counted");
    return 0;
}
