// Context words of stored N-grams: the (lemma, tag) words seen around an N-gram, with counts.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "read/parser.h"
#include "util/table_pool.h"

namespace dgx {

// A lemma index in bits 0-23 and a tag index in bits 24-31 of one 32-bit word. Byte-aligned so
// that it can sit inside the packed N-gram members.
struct __attribute__((packed)) TaggedLemma {
    static constexpr std::uint32_t _lemma_bits_mask = 0xFFFFFF;
    static constexpr std::size_t _last_bit_index = 3;

    std::uint32_t value;

    // The lemma index with its top byte replaced by the tag index.
    static TaggedLemma make(std::uint32_t lemma, std::uint8_t tag) {
        return TaggedLemma{(lemma & _lemma_bits_mask) | (static_cast<std::uint32_t>(tag) << (8 * _last_bit_index))};
    }
    std::uint32_t lemma() const { return value & _lemma_bits_mask; }
    std::uint8_t tag() const { return static_cast<std::uint8_t>(value >> (8 * _last_bit_index)); }
};
static_assert(sizeof(TaggedLemma) == 4 && alignof(TaggedLemma) == 1);

// One context word of an N-gram with its count; the top bit of frequency marks the word just
// before or after a full N-gram (narrow context) rather than a word of the context window.
struct PartOfContext {
    static constexpr std::uint32_t _max_frequency = 0x7fffffff;
    static constexpr std::uint32_t _narrow_flag_bitmask = 0x80000000;

    std::uint32_t frequency;
    TaggedLemma tagged_lemma;

    PartOfContext() : frequency(0), tagged_lemma{0} {}
    // An entry of count 1 for the given word.
    PartOfContext(TaggedLemma word, bool narrow)
        : frequency(1 | (narrow ? _narrow_flag_bitmask : 0)), tagged_lemma(word) {}
    // An entry of a word of a run of narrow members (8-bit tag indices).
    PartOfContext(const Word& word, bool narrow)
        : PartOfContext(TaggedLemma::make(word.lemma, static_cast<std::uint8_t>(word.tag)), narrow) {}

    // One more occurrence; the count stops at _max_frequency.
    void inc() {
        if ((frequency & _max_frequency) != _max_frequency) ++frequency;
    }

    std::uint32_t count() const { return frequency & _max_frequency; }
    bool narrow() const { return (frequency & _narrow_flag_bitmask) != 0; }
    std::uint32_t lemma() const { return tagged_lemma.lemma(); }
    std::uint8_t tag() const { return tagged_lemma.tag(); }

    // Same word and same kind; counts are not compared.
    bool operator==(const PartOfContext& other) const {
        return tagged_lemma.value == other.tagged_lemma.value && narrow() == other.narrow();
    }
};

// The context list of one N-gram. Its entries sit in an open-addressing table keyed by word and
// kind, each with a stamp from the list's clock: the occurrence that last changed its count. The
// list order (count descending, equal counts in the order in which they reached that count) is
// made by sorting on (count, stamp) when the list is read.
//
// A table starts with 8-byte slots that hold counts up to 1023 and 21-bit stamps, and turns into
// 12-byte slots (whole counts, 32-bit stamps) when an entry outgrows them: most lists never do,
// and runs hold hundreds of millions of entries. Stamps only need to keep their order, so when a
// clock runs out the list's stamps are numbered afresh from 0.
// The memory of the context lists' tables (see util/table_pool.h). A list's table comes from
// the one its entries are added with, and goes back with it: a list must not be used after its
// tables are gone.
class ContextTables : public TablePool {
public:
    ContextTables();
};

// Space the ordering of lists reuses from list to list: a writer sorts every list of a run.
struct ContextSortSpace {
    struct Keyed {
        std::uint64_t key;
        PartOfContext part;
    };
    std::vector<Keyed> counted;
    std::vector<std::uint32_t> once;  // slots of the entries seen once
    std::vector<std::uint32_t> by_stamp;
};

class ContextList {
public:
    ContextList() = default;
    // A list whose clock starts at first_stamp, in wide slots from the start when wide is set;
    // tests reach the clocks' ends this way.
    explicit ContextList(std::uint32_t first_stamp, bool wide = false) : _clock(first_stamp), _wide(wide) {}
    ContextList(const ContextList&) = delete;
    ContextList& operator=(const ContextList&) = delete;

    std::size_t size() const { return _size; }
    bool empty() const { return _size == 0; }
    // Whether the table has the 12-byte slots.
    bool wide() const { return _wide; }

    // The entries in list order, into out (replacing what it held).
    void sorted(std::vector<PartOfContext>& out, ContextSortSpace& space) const;
    void sorted(std::vector<PartOfContext>& out) const;
    std::vector<PartOfContext> sorted() const;

    // The entries with their counts in the order their counts last changed, into out: a list
    // rebuilt by adding them in this order, each with its count, sorts as this one does.
    void by_last_change(std::vector<PartOfContext>& out) const;

    // Starts loading the entries into the cache, for a reader that will get to them soon.
    void prefetch() const;
    // Starts loading the slots where the searches for entries start.
    void prefetch(std::span<const PartOfContext> entries) const;

    // Gives the table back to the tables it came from; the list is empty afterwards.
    void release(ContextTables& tables);

private:
    friend void add_to_context_list(ContextTables& tables, ContextList& list, const PartOfContext& entry);
    friend void add_to_context_list(ContextTables& tables, ContextList& list, std::span<const PartOfContext> entries);
    // Adds each entry's whole count, in turn, as if its occurrences came now: a known word's count
    // grows by it (stopping at _max_frequency, where a count no longer moves) and the word moves
    // behind the others of its count. Lists merged so are the lists of the occurrences one after
    // the other.
    void merge_into_context_list(ContextTables& tables, ContextList& list, std::span<const PartOfContext> entries);
    friend void merge_into_context_list(ContextTables& tables, ContextList& list,
                                        std::span<const PartOfContext> entries);
    template <typename Slot>
    friend struct ContextTable;

    // Counts one occurrence (more for a known word), in whichever slots the table has.
    void _add(TablePool& pool, const PartOfContext& entry, std::uint32_t more = 1);
    // Moves the entries into 12-byte slots.
    void _widen(TablePool& pool);
    std::size_t _slot_size() const;

    void* _slots = nullptr;
    std::uint32_t _capacity = 0;
    std::uint32_t _size = 0;
    std::uint32_t _clock = 0;
    std::uint8_t _size_class = 0;  // of the table, when there is one
    bool _wide = false;
};

// Counts one occurrence of entry's word in list: a new word comes in with entry's count, at least
// 1 (the extraction adds them with 1); a known one gains one unless its count has reached
// _max_frequency, after which it stays where it is.
void add_to_context_list(ContextTables& tables, ContextList& list, const PartOfContext& entry);
// The same for every entry in turn: the occurrences of one N-gram's context window.
void add_to_context_list(ContextTables& tables, ContextList& list, std::span<const PartOfContext> entries);
// Adds each entry's whole count, in turn, as if its occurrences came now: a known word's count
// grows by it (stopping at _max_frequency, where a count no longer moves) and the word moves
// behind the others of its count. Lists merged so are the lists of the occurrences one after
// the other.
void merge_into_context_list(ContextTables& tables, ContextList& list, std::span<const PartOfContext> entries);

}  // namespace dgx
