// The packed N-gram record: a 32-bit header (counter, type, overflow flag) followed by one 6-byte
// member per word and, while contexts are traced, the N-gram's context list.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <span>
#include <utility>
#include <vector>

#include "store/context.h"
#include "store/member_list.h"

namespace dgx {

struct Overflow {
    static constexpr std::uint64_t _max_value = UINT64_MAX;
};

// Records live packed in pool memory at any byte address, so the class is byte-aligned and never
// created as an ordinary object: every constructor builds the record in place, into raw memory of
// _ngrams_memory_sizes[members count of the type] bytes.
class __attribute__((packed)) NGram {
public:
    struct __attribute__((packed)) Member {
        TaggedLemma tagged_lemma;
        std::uint8_t parent_position;  // 1-based among the full N-gram's members, 0 for the root
        std::uint8_t dependency_code;  // dependency::head for the root

        std::uint32_t lemma() const { return tagged_lemma.lemma(); }
        std::uint8_t tag() const { return tagged_lemma.tag(); }
    };

    // Record layout: the header word, then the members, then (while contexts are traced) the
    // context list's address.
    static constexpr std::size_t _header_size = 4;
    static constexpr std::size_t _member_size = sizeof(Member);

    static constexpr std::uint8_t _type_mask = 0x7F;
    static constexpr std::uint8_t _overflow_flag_mask = 0x80;
    static constexpr std::uint32_t _max_frequency = 0xFFFFFF;
    static constexpr std::size_t _last_bit_index = 3;

    static bool _context_tracing_on;
    static std::uint8_t _types_count;
    static std::uint8_t _full_ngram_type;
    static std::vector<std::uint8_t> _members_count;
    static std::vector<std::uint64_t> _ngrams_memory_sizes;
    // Overflowed part of the counts of records whose counter ran full, keyed by record.
    static std::map<const NGram*, std::uint64_t> _overflows;

    // Recomputes every class-wide value from settings::n and settings::context_tracing_on().
    static void init();

    // The sub-N-gram of the given type of an extracted N-gram, counter 1.
    NGram(const MemberList& members, std::uint8_t type);
    // Projection of a full N-gram onto type; counter and overflow flag are kept.
    NGram(const NGram& ngram, std::uint8_t type);
    // Copy of a record of any type; the copy's context list starts empty.
    NGram(const NGram& ngram);
    NGram& operator=(const NGram&) = delete;

    std::uint8_t type() const { return static_cast<std::uint8_t>(_header >> 24) & _type_mask; }
    bool overflowed() const { return (_header >> 24) & _overflow_flag_mask; }
    std::uint32_t counter() const { return _header & _max_frequency; }
    // Overflow part plus counter, saturating.
    std::uint64_t frequency() const { return overflowed() ? _overflowed_frequency() : counter(); }
    std::uint8_t members_count() const { return _members_count[type()]; }
    std::size_t memory_size() const { return _ngrams_memory_sizes[members_count()]; }

    const Member* members() const {
        return reinterpret_cast<const Member*>(reinterpret_cast<const char*>(this) + _header_size);
    }
    Member* members() { return reinterpret_cast<Member*>(reinterpret_cast<char*>(this) + _header_size); }
    const Member& member(std::size_t k) const { return members()[k]; }

    // Counts one more occurrence; a full counter moves into _overflows.
    void inc();

    // Records one occurrence of a context word; does nothing while contexts are not traced.
    void add_to_context(const PartOfContext& part);
    // The same for each in turn.
    void add_to_context(std::span<const PartOfContext> parts);
    // The context list, or null when none was recorded or contexts are not traced.
    const ContextList* context_list() const;
    // Starts loading the record into the cache: its first byte and the last one the longest
    // record could have, as the record's own size is only known from its header.
    void prefetch() const {
        __builtin_prefetch(this);
        __builtin_prefetch(reinterpret_cast<const char*>(this) + (_ngrams_memory_sizes.back() - 1));
    }
    // Starts loading the context list's header, then the slots where the searches for parts
    // would start: for a caller that adds parts to several records' lists.
    void prefetch_context_list() const;
    void prefetch_context(std::span<const PartOfContext> parts) const;
    // The context entries in list order (empty when none were recorded).
    std::vector<PartOfContext> context() const;
    // Gives back the context list's entries; only for a store thrown away before the process ends.
    void release_context();

    // The raw header word (tests and diagnostics).
    std::uint32_t header() const { return _header; }

protected:
    // A record of type 0 with counter 0 (the store's own header).
    NGram() : _header(0) {}

private:
    void _type(std::uint8_t type) {
        _header = (_header & 0x80FFFFFFu) | (static_cast<std::uint32_t>(type & _type_mask) << 24);
    }
    std::uint64_t _overflowed_frequency() const;
    // Address of the context list slot, behind the last member.
    char* _context_slot() { return reinterpret_cast<char*>(this) + _header_size + _member_size * members_count(); }
    const char* _context_slot() const {
        return reinterpret_cast<const char*>(this) + _header_size + _member_size * members_count();
    }
    ContextList* _context_list() const;
    // The list to add to, made on first use; null while contexts are not traced.
    ContextList* _context_list_for_adding();
    void _clear_context_slot();

    std::uint32_t _header;
};
static_assert(sizeof(NGram) == NGram::_header_size && alignof(NGram) == 1);
static_assert(sizeof(NGram::Member) == 6 && alignof(NGram::Member) == 1);

bool operator==(const NGram& a, const NGram& b);
bool operator<(const NGram& a, const NGram& b);

// The single scratch record through which N-grams and projections are built without allocating;
// valid until the next get.
class NGramToken {
public:
    // Allocates the space for a full record of the current n (again when n changed).
    static void init();
    // Null before init().
    static NGram* get(const NGram* ngram, std::uint8_t type);
    static NGram* get(const MemberList& members, std::uint8_t type);

    static char* _ngram_space;
    static std::size_t _ngram_space_size;
};

}  // namespace dgx
