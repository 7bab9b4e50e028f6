// The N-gram store: one hash table per N-gram type over packed records kept in block pools.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <new>
#include <span>
#include <utility>
#include <vector>

#include "cli/config.h"
#include "filter/filter.h"
#include "read/string_stores.h"
#include "store/context.h"
#include "store/context_words.h"
#include "store/derive.h"
#include "store/ngram.h"
#include "store/ngram_hash.h"
#include "store/ngram_layout.h"
#include "store/ngram_table.h"
#include "util/pool.h"
#include "util/record_directory.h"
#include "util/work_pool.h"

namespace dgx {

class NGramStore : public NGram {
public:
    using Table = NGramTable;
    using Position = Table::Position;

    // Whether the tables can be told ahead where a lookup will go (prefetch_slot and
    // prefetch_record do something); without, there is no point in preparing lookups early.
    static constexpr bool warms_lookups = DGX_STORE_TUNING;

    // A store without tables, until init().
    NGramStore() = default;
    // The store for records of the layout, built at once unless ngrams_within_block is 0; -xb
    // comes in as tuning.bucket_size.
    NGramStore(const NGramLayout& layout, std::size_t ngrams_within_block, const StoreTuning& tuning);
    NGramStore(const NGramStore&) = delete;
    NGramStore& operator=(const NGramStore&) = delete;

    // One table per type and one pool per member count; does nothing when ngrams_within_block is 0
    // or the store is already built.
    void init(const NGramLayout& layout, std::size_t ngrams_within_block, const StoreTuning& tuning);

    // The stored record equal to ngram and false, or a new copy of ngram and true; for type 0 the
    // store's own header and false. Counting is left to the caller (inc(record)).
    std::pair<NGram*, bool> insert(const NGram* ngram);
    // The stored record equal to ngram, or null; for type 0 the store's header.
    const NGram* get(const NGram* ngram) const;
    // Where the record equal to ngram sits, and whether there is one.
    std::pair<Position, bool> _find(const NGram* ngram) const;

    // The digest a lookup of ngram starts from (0 where the tables do not use one).
    std::uint64_t digest(const NGram* ngram) const {
#if DGX_STORE_TUNING
        return _layout.wide ? NGramHasher::digest<NGramLayout::wide_member_size>(ngram) : NGramHasher::digest(ngram);
#else
        (void)ngram;
        return 0;
#endif
    }
    // Starts loading the lookup slot of an N-gram of the type with that digest, or the record the
    // slot likely points to; issued for several lookups before they are made, their cache misses
    // overlap. Nothing in the chained store.
    void prefetch_slot(std::uint8_t type, std::uint64_t digest) const { _tables[type].prefetch_slot(digest); }
    void prefetch_record(std::uint8_t type, std::uint64_t digest) const { _tables[type].prefetch_record(digest); }
    // get(ngram) with the digest already computed.
    const NGram* get(const NGram* ngram, std::uint64_t digest) const;

#if DGX_STORE_TUNING
    // Orders each bucket by descending total frequency (ties keep their order); type 0 sorts
    // every type from 1 to the full type.
    void sort(unsigned char type);
#endif
    // Orders the buckets of every type but the full one by descending total frequency (-xs): the
    // full type keeps its insertion order, the order of the output datafile. The chained store
    // has no such order and stays as it is.
    void sort_by_frequency();

    // Counting only the full N-grams while reading (the sub-N-grams are derived afterwards)
    // instead of every type; the full type's table then holds the accepted ones alone.
    void count_full_only(bool on) { _full_only = on; }
    bool counts_full_only() const { return _full_only; }
    // Counts one occurrence of a full N-gram; one the N-gram filter rejected is kept apart: it
    // feeds the sub-N-grams only.
    void count_full(const NGram* ngram, bool accepted) { count_full(ngram, accepted, digest(ngram)); }
    // The same with digest(ngram) already computed.
    void count_full(const NGram* ngram, bool accepted, std::uint64_t digest);
    // Starts loading what count_full(ngram, accepted) will look at: its lookup slot, or with
    // record set the record the slot likely points to. Issued for several N-grams before they
    // are counted, the cache misses overlap.
    void prefetch_full(const NGram* ngram, bool accepted, bool record) const {
        prefetch_full(ngram, accepted, record, digest(ngram));
    }
    // The same with digest(ngram) already computed.
    void prefetch_full(const NGram* ngram, bool accepted, bool record, std::uint64_t digest) const;
    // Adds count occurrences of ngram (of any type; type 0 is the header) to the store as
    // counting them one by one would: a new record goes behind the others of its table, a full
    // N-gram the filter rejected (accepted false) is kept apart while only full N-grams are
    // counted. Returns the stored record.
    NGram* merge(const NGram* ngram, bool accepted, std::uint64_t count);
    // Where the full N-grams counted elsewhere go (see add_full_records): the first index and
    // the address of each run of adjacent records, and what place() is told of each.
    struct FullRoom {
        std::vector<std::pair<std::size_t, char*>> runs;
        std::vector<unsigned char> rejected;
        // in the open-addressing store, each record's bucket once all are in its table
        std::vector<std::uint32_t> buckets;
        std::size_t bucket_counts[2] = {0, 0};
        NGramHasher hasher;
        // in the chained store, each record's hash, which its node keeps
        std::vector<std::uint32_t> hashes;
        NGramHasher32 chained_hasher;
        // Record i, written, and whether the N-gram filter rejected it.
        void place(std::size_t i, const NGram& record, bool is_rejected) {
            rejected[i] = is_rejected ? 1 : 0;
            if (!buckets.empty()) buckets[i] = static_cast<std::uint32_t>(hasher(&record) % bucket_counts[rejected[i]]);
            if (!hashes.empty()) hashes[i] = chained_hasher(&record);
        }
    };
    // For full N-grams counted elsewhere, while none is stored yet: count more full records, of
    // which rejected_count the N-gram filter rejected. fill(room) writes them (on any threads)
    // into the room and places each; they join the full tables as if counted one by one in
    // that order, put there on the pool's threads.
    template <typename Fill>
    void add_full_records(std::size_t count, std::size_t rejected_count, WorkPool& pool, Fill&& fill) {
        if (count > _records_left) throw std::bad_alloc();
        FullRoom room;
        room.rejected.resize(count);
        room.hasher = NGramHasher(_layout);
#if DGX_STORE_TUNING
        room.buckets.resize(count);
        room.bucket_counts[0] = _tables[_layout.full_type].bucket_count_for(count - rejected_count);
        room.bucket_counts[1] = _rejected.front().bucket_count_for(rejected_count);
#else
        (void)rejected_count;
        room.hashes.resize(count);
        room.chained_hasher = NGramHasher32(_layout);
#endif
        char* next = nullptr;
        const std::size_t size = _layout.memory_size(_layout.n);
        for (std::size_t i = 0; i < count;) {
            char* memory = _new_full_memory();
            if (memory != next) room.runs.emplace_back(i, memory);
            // the rest of its block at once, where one by one the records would go too
            const std::size_t more = std::min(count - i - 1, _pools[_layout.n].free_in_block() / size);
            _new_full_memory(more);
            i += 1 + more;
            next = memory + (1 + more) * size;
        }
        fill(room);
        _records_left -= count;
        _adopt_full(room, count, rejected_count, pool);
    }
    // Whether no full N-gram is stored, accepted or rejected.
    bool holds_no_full() const { return full_directory().size() == 0; }
    // Calls visit(record, accepted) for every stored record of the types from 1 up, the rejected
    // full N-grams included, each table's records in the order they were stored: merging them
    // in the order visited into an empty store of the same layout rebuilds every table's order.
    template <typename Visit>
    void for_each_record(Visit&& visit) const;

    // Derives every sub-type's counts from the full N-grams counted so far, the N-gram filter
    // deciding each sub-N-gram by its own tags; the small types from the groups of a larger one,
    // each type's work spread over up to threads threads. The result is the same for any count.
    void derive(MultiRulesFilter& filter, const TagStore& tags, unsigned threads = 1);
    // The same counts with every type projected from the full N-grams, one after the other.
    void derive_directly(MultiRulesFilter& filter, const TagStore& tags);
    // For tests of memory running out: once count pieces of derivation work have started (a type,
    // or a type and the smaller ones derived from it), the next throws std::bad_alloc.
    void limit_derive_units(std::size_t count) { _derive_units_left = count; }
    // For tests: derive() cuts each type into pieces of about piece_target projections and groups
    // at most round_budget bytes of them at once (0: as it would), so that a small store takes
    // many pieces and rounds.
    void derive_in_pieces(std::size_t piece_target, std::size_t round_budget) {
        _derive_piece_target = piece_target;
        _derive_round_budget = round_budget;
    }
    bool derived() const { return !_derived.empty(); }
    const SubNGramCounts& derived_counts() const { return _derived; }

    // The record shape of this store's run.
    const NGramLayout& layout() const { return _layout; }
    // A stored record's total frequency, its counter and any overflowed part.
    std::uint64_t frequency(const NGram& ngram) const { return ngram.frequency(_overflows); }
    // Counts one more occurrence of a record of this store.
    void inc(NGram& ngram) { ngram.inc(_overflows); }
    // The overflowed parts of the counts of this store's records.
    const NGramOverflows& overflows() const { return _overflows; }
    NGramOverflows& overflows() { return _overflows; }

    // Records occurrences of context words of one of this store's records; does nothing while
    // contexts are not traced.
    void add_to_context(NGram& ngram, const PartOfContext& part);
    void add_to_context(NGram& ngram, std::span<const PartOfContext> parts);
    // Adds the entries, each with its count, to a record's context list, as if their
    // occurrences came now in the order given (see merge_into_context_list).
    void merge_context(NGram& ngram, std::span<const PartOfContext> parts);
    // A record's context entries with their counts in the order their counts last changed.
    void context_by_last_change(const NGram& ngram, std::vector<PartOfContext>& out) const {
        const ContextList* list = ngram.context_list(_layout);
        if (list == nullptr)
            out.clear();
        else
            list->by_last_change(out);
    }
    // A record's context entries in list order (empty when none were recorded).
    std::vector<PartOfContext> context(const NGram& ngram) const { return ngram.context(_layout); }
    // The entry word of a context word, and the words of the entries.
    TaggedLemma context_word(const Word& word) { return _context_words.of(word.lemma, word.tag); }
    TaggedLemma context_word(std::uint32_t lemma, std::uint16_t tag) { return _context_words.of(lemma, tag); }
    const ContextWords& context_words() const { return _context_words; }

    // For tests of memory running out: once count more records are made, the next one throws
    // std::bad_alloc as an exhausted pool does.
    void limit_records(std::size_t count) { _records_left = count; }
    std::size_t records_left() const { return _records_left; }

    // The type-0 N-gram: counts all N-gram occurrences.
    NGram* header() { return this; }
    const NGram* header() const { return this; }

    const Table& table(unsigned char type) const { return _tables[type]; }
    // Number of distinct N-grams stored for type.
    std::size_t count(unsigned char type) const {
        if (derived() && type != 0 && type < _derived._distinct.size() && type != _layout.full_type)
            return _derived._distinct[type];
        return _tables[type]._count;
    }

    std::vector<VoidPool> _pools;
    std::vector<Table> _tables;
#if DGX_STORE_TUNING
    // Entry m numbers the records of _pools[m] for the tables.
    std::vector<RecordDirectory> _directories;
#else
    // Numbers the full N-gram records in first-seen order, rejected ones included.
    std::vector<RecordDirectory> _full_directory;
#endif
    // The full N-grams the N-gram filter rejected, and by first-seen number whether a full
    // N-gram is one of them.
    std::vector<Table> _rejected;
    std::vector<bool> _rejected_numbers;

    // The directory numbering every full N-gram record in first-seen order.
    const RecordDirectory& full_directory() const;

private:
    // Memory for one more full record, numbered in the full N-grams' directory.
    char* _new_full_memory();
    // The same for count records that fit in the pool's current block.
    void _new_full_memory(std::size_t count);
    // The last count full records numbered, rejected_count of them rejected, put into the full
    // tables in number order.
    void _adopt_full(const FullRoom& room, std::size_t count, std::size_t rejected_count, WorkPool& pool);
    // A copy of ngram (m members) in the pools; numbered_as_full also numbers it in the full
    // N-grams' first-seen directory where the variant keeps one.
    NGram* _new_record(const NGram& ngram, std::size_t m, bool numbered_as_full);
    // The list to add to, made on first use; null while contexts are not traced.
    ContextList* _context_list_for_adding(NGram& ngram);

    NGramLayout _layout;
    bool _full_only = false;
    std::size_t _records_left = SIZE_MAX;
    std::size_t _derive_units_left = SIZE_MAX;
    std::size_t _derive_piece_target = 0;
    std::size_t _derive_round_budget = 0;
    SubNGramCounts _derived;
    NGramOverflows _overflows;
    // The context lists of the records, which hold only a pointer to theirs; made on first use,
    // as many stored N-grams never get a context word. Their tables go with the store.
    ContextTables _context_tables;
    std::deque<ContextList> _context_lists;
    ContextWords _context_words;
};

template <typename Visit>
void NGramStore::for_each_record(Visit&& visit) const {
    const unsigned n = _layout.n;
    if (_tables.size() <= _layout.full_type || n == 0) return;
    auto rejected = [this](std::uint32_t number) {
        return number < _rejected_numbers.size() && _rejected_numbers[number];
    };
#if DGX_STORE_TUNING
    // one directory per member count numbers its tables' records in the order they were stored
    for (unsigned m = 1; m <= n; ++m)
        _directories[m].for_each([&](std::uint32_t number, const void* record) {
            visit(*static_cast<const NGram*>(record), !(m == n && rejected(number)));
        });
#else
    for (unsigned t = 1; t < _layout.full_type; ++t)
        for (const auto& node : _tables[t]._nodes) visit(*node.item, true);
    if (_full_only) {
        full_directory().for_each([&](std::uint32_t number, const void* record) {
            visit(*static_cast<const NGram*>(record), !rejected(number));
        });
    } else {
        for (const auto& node : _tables[_layout.full_type]._nodes) visit(*node.item, true);
    }
#endif
}

}  // namespace dgx
