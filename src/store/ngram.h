// The packed N-gram record: a 32-bit header (counter, type, overflow flag) followed by one member
// per word (6 bytes, or 8 in the wide layout) and, while contexts are traced, the N-gram's
// context list.
#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <deque>
#include <map>
#include <span>
#include <utility>
#include <vector>

#include "store/context.h"
#include "store/member_list.h"
#include "store/ngram_layout.h"

namespace dgx {

struct Overflow {
    static constexpr std::uint64_t _max_value = UINT64_MAX;
};

class NGram;

// Overflowed part of the counts of records whose counter ran full, keyed by record; the store
// keeps one for its records.
using NGramOverflows = std::map<const NGram*, std::uint64_t>;

// Records live packed in pool memory at any byte address, so the class is byte-aligned and never
// created as an ordinary object: every constructor builds the record in place, into raw memory of
// layout.memory_size(members count of the type) bytes.
class __attribute__((packed)) NGram {
public:
    struct __attribute__((packed)) Member {
        TaggedLemma tagged_lemma;
        std::uint8_t parent_position;  // 1-based among the full N-gram's members, 0 for the root
        std::uint8_t dependency_code;  // dependency::head for the root

        // The low 24 bits of the lemma index and the low 8 of the tag index: all of them in the
        // narrow layout.
        std::uint32_t lemma() const { return tagged_lemma.lemma(); }
        std::uint8_t tag() const { return tagged_lemma.tag(); }
    };
    // A wide member: a narrow one, then the top byte of a 32-bit lemma index and the top byte
    // of a 16-bit tag index. Projections, digests and comparisons move members as bytes, so a
    // wide member whose indices fit a narrow one hashes as that narrow member does.
    struct __attribute__((packed)) WideMember {
        Member low;
        std::uint8_t lemma_high;
        std::uint8_t tag_high;
    };

    // Record layout: the header word, then the members, then (while contexts are traced) the
    // context list's address.
    static constexpr std::size_t _header_size = NGramLayout::header_size;
    static constexpr std::size_t _member_size = sizeof(Member);
    static_assert(_member_size == NGramLayout::narrow_member_size);
    static_assert(sizeof(WideMember) == NGramLayout::wide_member_size);

    static constexpr std::uint8_t _type_mask = 0x7F;
    static constexpr std::uint8_t _overflow_flag_mask = 0x80;
    static constexpr std::uint32_t _max_frequency = 0xFFFFFF;
    static constexpr std::size_t _last_bit_index = 3;

    // The sub-N-gram of the given type of an extracted N-gram, counter 1.
    NGram(const MemberList& members, std::uint8_t type, const NGramLayout& layout);
    // Projection of a full N-gram onto type; counter and overflow flag are kept.
    NGram(const NGram& ngram, std::uint8_t type, const NGramLayout& layout);
    // Copy of a record of any type; the copy's context list starts empty.
    NGram(const NGram& ngram, const NGramLayout& layout);
    // A record of type with the given members (as many as the type keeps, layout.member_size bytes
    // each), counter 0.
    NGram(std::uint8_t type, const void* members, const NGramLayout& layout);
    NGram(const NGram&) = delete;
    NGram& operator=(const NGram&) = delete;

    std::uint8_t type() const { return static_cast<std::uint8_t>(_header >> 24) & _type_mask; }
    bool overflowed() const { return (_header >> 24) & _overflow_flag_mask; }
    std::uint32_t counter() const { return _header & _max_frequency; }
    // Overflow part (from the overflows of the record's store) plus counter, saturating.
    std::uint64_t frequency(const NGramOverflows& overflows) const {
        return overflowed() ? _overflowed_frequency(overflows) : counter();
    }
    // The type's bits are the members it keeps.
    std::uint8_t members_count() const { return _popcounts[type()]; }
    std::size_t memory_size(const NGramLayout& layout) const { return layout.memory_size(members_count()); }

    // The members of a record of the narrow layout.
    const Member* members() const {
        return reinterpret_cast<const Member*>(reinterpret_cast<const char*>(this) + _header_size);
    }
    Member* members() { return reinterpret_cast<Member*>(reinterpret_cast<char*>(this) + _header_size); }
    const Member& member(std::size_t k) const { return members()[k]; }

    // The members' bytes, layout.member_size for each.
    const char* member_bytes() const { return reinterpret_cast<const char*>(this) + _header_size; }
    // Member k of a record of the layout: its parent position and dependency code, and the low
    // bits of its indices.
    const Member& member(std::size_t k, const NGramLayout& layout) const {
        return *reinterpret_cast<const Member*>(member_bytes() + k * layout.member_size);
    }
    // The whole lemma and tag indices of member k.
    std::uint32_t lemma(std::size_t k, const NGramLayout& layout) const {
        const std::uint32_t low = member(k, layout).lemma();
        if (!layout.wide) return low;
        return low | static_cast<std::uint32_t>(_wide_member(k)->lemma_high) << 24;
    }
    std::uint16_t tag(std::size_t k, const NGramLayout& layout) const {
        const std::uint16_t low = member(k, layout).tag();
        if (!layout.wide) return low;
        return static_cast<std::uint16_t>(low | _wide_member(k)->tag_high << 8);
    }

    // Counts one more occurrence; a full counter moves into overflows.
    void inc(NGramOverflows& overflows);
    // Counts count more occurrences at once, leaving counter, flag and overflows as that many
    // inc() calls would (the total saturating likewise).
    void add(NGramOverflows& overflows, std::uint64_t count);

    // The context list, or null when none was recorded or contexts are not traced.
    const ContextList* context_list(const NGramLayout& layout) const;
    // Starts loading the record into the cache: its first byte and the last one the longest
    // record could have, as the record's own size is only known from its header.
    void prefetch(const NGramLayout& layout) const {
        __builtin_prefetch(this);
        __builtin_prefetch(reinterpret_cast<const char*>(this) + (layout.record_space() - 1));
    }
    // Starts loading the context list's header, then the slots where the searches for parts
    // would start: for a caller that adds parts to several records' lists.
    void prefetch_context_list(const NGramLayout& layout) const;
    void prefetch_context(const NGramLayout& layout, std::span<const PartOfContext> parts) const;
    // The context entries in list order (empty when none were recorded).
    std::vector<PartOfContext> context(const NGramLayout& layout) const;

    // The raw header word (tests and diagnostics).
    std::uint32_t header() const { return _header; }

protected:
    // A record of type 0 with counter 0 (the store's own header).
    NGram() : _header(0) {}

private:
    // The store makes and attaches the context lists of its records.
    friend class NGramStore;

    static constexpr std::array<std::uint8_t, 128> _popcounts = [] {
        std::array<std::uint8_t, 128> counts{};
        for (unsigned t = 0; t < counts.size(); ++t) counts[t] = static_cast<std::uint8_t>(std::popcount(t));
        return counts;
    }();

    void _type(std::uint8_t type) {
        _header = (_header & 0x80FFFFFFu) | (static_cast<std::uint32_t>(type & _type_mask) << 24);
    }
    std::uint64_t _overflowed_frequency(const NGramOverflows& overflows) const;
    const WideMember* _wide_member(std::size_t k) const {
        return reinterpret_cast<const WideMember*>(member_bytes() + k * sizeof(WideMember));
    }
    // Address of the context list slot, behind the last member.
    char* _context_slot(const NGramLayout& layout) {
        return reinterpret_cast<char*>(this) + _header_size + layout.member_size * members_count();
    }
    const char* _context_slot(const NGramLayout& layout) const {
        return reinterpret_cast<const char*>(this) + _header_size + layout.member_size * members_count();
    }
    ContextList* _context_list(const NGramLayout& layout) const;
    void _context_list(const NGramLayout& layout, ContextList* list);
    void _clear_context_slot(const NGramLayout& layout);

    std::uint32_t _header;
};
static_assert(sizeof(NGram) == NGram::_header_size && alignof(NGram) == 1);
static_assert(sizeof(NGram::Member) == 6 && alignof(NGram::Member) == 1);

// Records of the narrow layout.
bool operator==(const NGram& a, const NGram& b);
bool operator<(const NGram& a, const NGram& b);

// Whether two records of a layout whose members are member_size bytes are of one type with the
// same members.
template <std::size_t member_size>
bool same_record(const NGram& a, const NGram& b) {
    if (a.type() != b.type()) return false;
    const std::size_t m = a.members_count();
    const char* x = a.member_bytes();
    const char* y = b.member_bytes();
    for (std::size_t k = 0; k < m; ++k, x += member_size, y += member_size)
        if (std::memcmp(x, y, member_size) != 0) return false;
    return true;
}
// The same for records of the layout.
inline bool same_record(const NGram& a, const NGram& b, const NGramLayout& layout) {
    return layout.wide ? same_record<NGramLayout::wide_member_size>(a, b) : a == b;
}

}  // namespace dgx
