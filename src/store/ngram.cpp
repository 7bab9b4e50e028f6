/*
 * Builds packed N-gram records in raw memory, then counts, reads and compares them. Each
 * constructor settles the header first, because the type held there decides how many members
 * follow and where the context list slot lies; the members come next and the slot is nulled last.
 * Counts stay in the header's low 24 bits until these are full, and what exceeds them goes to a
 * map keyed by the record's address. An overflowed record therefore reads its full frequency only
 * at that address and with that same map.
 */
#include "store/ngram.h"

#include <bit>
#include <cstring>

#include "read/dependencies.h"

namespace dgx {

namespace {

// The members of list that type keeps, member_size bytes each.
template <std::size_t member_size>
void _put_members(char* out, const MemberList& list, std::uint8_t type) {
    // The type is read from its highest used bit down: of n = 4 members, type 0b1010 keeps the
    // first and the third.
    const std::size_t n = list.size();
    for (std::size_t j = 0; j < n; ++j) {
        if (!((static_cast<unsigned>(type) >> (n - 1 - j)) & 1u)) continue;
        const auto& [parent, word] = list[j];
        NGram::WideMember member;
        member.low.tagged_lemma = TaggedLemma::make(word->lemma, static_cast<std::uint8_t>(word->tag));
        // The position still refers to the full list, so in a sub-N-gram it may name a member that
        // was left out.
        member.low.parent_position = parent;
        member.low.dependency_code = parent != 0 ? word->dependency : dependency::head;
        member.lemma_high = static_cast<std::uint8_t>(word->lemma >> 24);
        member.tag_high = static_cast<std::uint8_t>(word->tag >> 8);
        // The narrow layout copies only the first 6 bytes, which drops the two high bytes.
        std::memcpy(out, &member, member_size);
        out += member_size;
    }
}

// The members of in (n of them) that type keeps, moved to out.
template <std::size_t member_size>
void _project_members(char* out, const char* in, std::size_t n, std::uint8_t type) {
    // Ascending order matters when out and in are the same record: at most j members are written
    // before member j is read, so none is overwritten too early.
    for (std::size_t j = 0; j < n; ++j) {
        if (!((static_cast<unsigned>(type) >> (n - 1 - j)) & 1u)) continue;
        // memmove: a projection of the token onto itself overlaps
        std::memmove(out, in + member_size * j, member_size);
        out += member_size;
    }
}

}  // namespace

NGram::NGram(const MemberList& list, std::uint8_t type, const NGramLayout& layout) : _header(1) {
    _type(type);
    char* out = reinterpret_cast<char*>(members());
    if (layout.wide)
        _put_members<NGramLayout::wide_member_size>(out, list, type);
    else
        _put_members<NGramLayout::narrow_member_size>(out, list, type);
    if (layout.context_tracing && members_count() != 0) _clear_context_slot(layout);
}

NGram::NGram(const NGram& ngram, std::uint8_t type, const NGramLayout& layout) : _header(ngram._header) {
    // Taken before the new type is set: when a record is projected onto itself, the count would
    // otherwise be that of the projection.
    const std::size_t n = ngram.members_count();
    _type(type);
    const char* in = ngram.member_bytes();
    char* out = reinterpret_cast<char*>(members());
    if (layout.wide)
        _project_members<NGramLayout::wide_member_size>(out, in, n, type);
    else
        _project_members<NGramLayout::narrow_member_size>(out, in, n, type);
    if (layout.context_tracing && members_count() != 0) _clear_context_slot(layout);
}

NGram::NGram(const NGram& ngram, const NGramLayout& layout) : _header(ngram._header) {
    // The overflow flag is copied with the header, but the source's overflow entry stays keyed by
    // the source's address.
    std::memmove(reinterpret_cast<char*>(members()), ngram.member_bytes(),
                 layout.member_size * static_cast<std::size_t>(members_count()));
    if (layout.context_tracing && members_count() != 0) _clear_context_slot(layout);
}

NGram::NGram(std::uint8_t type, const void* list, const NGramLayout& layout) : _header(0) {
    // The count to copy comes from the type, so it is set first; list holds just the kept members,
    // already packed.
    _type(type);
    std::memcpy(static_cast<void*>(members()), list, layout.member_size * static_cast<std::size_t>(members_count()));
    if (layout.context_tracing && members_count() != 0) _clear_context_slot(layout);
}

std::uint64_t NGram::_overflowed_frequency(const NGramOverflows& overflows) const {
    auto found = overflows.find(this);
    const std::uint64_t overflow = found == overflows.end() ? 0 : found->second;
    const std::uint64_t count = counter();
    // Compared by subtraction, as the sum itself could wrap around.
    return overflow > Overflow::_max_value - count ? Overflow::_max_value : overflow + count;
}

void NGram::inc(NGramOverflows& overflows) {
    if (counter() < _max_frequency) {
        ++_header;
        return;
    }
    // The map is changed before the header, so a failed allocation leaves the record as it was.
    // The 16777216th occurrence leaves 16777215 here and 1 in the counter.
    auto [entry, inserted] = overflows.try_emplace(this, _max_frequency);
    if (!inserted)
        entry->second = entry->second > Overflow::_max_value - _max_frequency ? Overflow::_max_value
                                                                              : entry->second + _max_frequency;
    const std::uint8_t t = type();
    _header = 0;
    _type(t);
    _header |= static_cast<std::uint32_t>(_overflow_flag_mask) << 24;
    ++_header;
}

void NGram::add(NGramOverflows& overflows, std::uint64_t count) {
    if (count == 0) return;
    const std::uint64_t before = frequency(overflows);
    const std::uint64_t total = before > Overflow::_max_value - count ? Overflow::_max_value : before + count;
    const std::uint8_t t = type();
    if (total <= _max_frequency) {
        _header = static_cast<std::uint32_t>(total);
        _type(t);
        return;
    }
    // inc() moves a full counter into the overflows and restarts it at 1: after k moves the
    // overflows hold k full counters and the counter the rest, from 1 to the largest
    const std::uint64_t moved = (total - 1) / _max_frequency * _max_frequency;
    // Assigned, not added, since total already includes the earlier overflow.
    overflows[this] = moved;
    _header = static_cast<std::uint32_t>(total - moved);
    _type(t);
    _header |= static_cast<std::uint32_t>(_overflow_flag_mask) << 24;
}

ContextList* NGram::_context_list(const NGramLayout& layout) const {
    ContextList* list;
    // Copied as bytes because the slot may lie at an unaligned address.
    std::memcpy(&list, _context_slot(layout), sizeof list);
    return list;
}

void NGram::_context_list(const NGramLayout& layout, ContextList* list) {
    std::memcpy(_context_slot(layout), &list, sizeof list);
}

void NGram::_clear_context_slot(const NGramLayout& layout) { _context_list(layout, nullptr); }

const ContextList* NGram::context_list(const NGramLayout& layout) const {
    // Such records have no slot, and reading one would run past their memory.
    if (!layout.context_tracing || members_count() == 0) return nullptr;
    return _context_list(layout);
}

std::vector<PartOfContext> NGram::context(const NGramLayout& layout) const {
    const ContextList* list = context_list(layout);
    return list ? list->sorted() : std::vector<PartOfContext>();
}

// Counters, flags and context lists play no part.
bool operator==(const NGram& a, const NGram& b) {
    if (a.type() != b.type()) return false;
    const std::size_t m = a.members_count();
    const NGram::Member* x = a.members();
    const NGram::Member* y = b.members();
    for (std::size_t k = 0; k < m; ++k) {
        if (x[k].lemma() != y[k].lemma() || x[k].parent_position != y[k].parent_position ||
            x[k].dependency_code != y[k].dependency_code || x[k].tag() != y[k].tag())
            return false;
    }
    return true;
}

// Orders by type, then by the first differing member, in which lemma outranks parent position,
// dependency and tag; records equal under == are not less either way.
bool operator<(const NGram& a, const NGram& b) {
    if (a.type() != b.type()) return a.type() < b.type();
    const std::size_t m = a.members_count();
    const NGram::Member* x = a.members();
    const NGram::Member* y = b.members();
    for (std::size_t k = 0; k < m; ++k) {
        if (x[k].lemma() != y[k].lemma()) return x[k].lemma() < y[k].lemma();
        if (x[k].parent_position != y[k].parent_position) return x[k].parent_position < y[k].parent_position;
        if (x[k].dependency_code != y[k].dependency_code) return x[k].dependency_code < y[k].dependency_code;
        if (x[k].tag() != y[k].tag()) return x[k].tag() < y[k].tag();
    }
    return false;
}

}  // namespace dgx
