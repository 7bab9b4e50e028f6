/*
 * Keeps N-gram records in hash tables picked by type, with memory drawn from pools picked by
 * member count. After init(), insert(), count_full() and merge() look a record up and copy it into
 * a pool when it is missing, while get() only looks. While full N-grams alone are counted,
 * rejected ones go to a table of their own but share one numbering with the accepted, and
 * _rejected_numbers holds a flag per number. Records counted elsewhere take another path: their
 * memory is numbered first and filled later, then _adopt_full() puts them into both full tables.
 */
#include "store/ngram_store.h"

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <new>

#include "store/ngram_hash.h"
#include "util/bucket_sort.h"

namespace dgx {

NGramStore::NGramStore(const NGramLayout& layout, std::size_t ngrams_within_block, const StoreTuning& tuning) {
    init(layout, ngrams_within_block, tuning);
}

// What the two builds' tables need from the store, kept together: the 64-bit build's tables are
// tuned by -xb and -xc and can be sorted; the 32-bit build's chained sets have no settings.
#if DGX_STORE_TUNING
namespace {

// Fills place 0 of _tables so that a type is its own index. The type-0 record is the store itself,
// and insert(), merge() and get() answer with header() before they would reach this table.
NGramTable _header_table(RecordDirectory* directory) { return NGramTable(1, 1, directory); }

NGramTable _new_table(RecordDirectory* directory, const StoreTuning& tuning, const NGramLayout& layout) {
    const std::size_t power = tuning.bucket_size;
    // 2^power must stay meaningful; the option check keeps it below 31.
    const std::size_t bucket_size = power < 63 ? std::size_t(1) << power : std::size_t(1) << 62;
    // -xc is accepted and changes nothing: no bucket is stored, so none has room to crop
    return NGramTable(256, bucket_size, directory, NGramHasher(layout));
}

}  // namespace

void NGramStore::sort(unsigned char type) {
    // Compares total frequencies, overflowed part included, so a record whose counter has
    // overflowed still sorts by its real count.
    auto by_frequency = [this](const NGram* a, const NGram* b) { return frequency(*a) > frequency(*b); };
    auto sort_table = [&](Table& table) { table.sort_buckets(by_frequency); };
    if (_tables.empty()) return;
    if (type != 0) {
        sort_table(_tables[type]);
        return;
    }
    for (unsigned t = 1; t <= _layout.full_type && t < _tables.size(); ++t) sort_table(_tables[t]);
}

void NGramStore::sort_by_frequency() {
    // Starting at 1 matters: sort(0) would order every type, the full one too. With n = 3 the full
    // type is 7 and types 1 to 6 are sorted.
    for (unsigned t = 1; t < _layout.full_type; ++t) sort(static_cast<unsigned char>(t));
}
#else
namespace {

NGramTable _header_table() { return NGramTable(); }
NGramTable _new_table(const NGramLayout& layout) {
    return NGramTable(ChainedHashSet<NGram*, NGramHasher32>::initial_buckets, NGramHasher32(layout));
}

}  // namespace

void NGramStore::sort_by_frequency() {}
#endif

void NGramStore::init(const NGramLayout& layout, std::size_t ngrams_within_block, const StoreTuning& tuning) {
    // A second call must not add tables behind the existing ones, since their places are the type
    // numbers.
    if (ngrams_within_block == 0 || !_tables.empty() || !_pools.empty()) return;
    _layout = layout;
    _context_words = ContextWords(layout.wide);
    const std::size_t n = layout.n;
    _tables.reserve(layout.types_count);
#if DGX_STORE_TUNING
    // The tables keep pointers to the directories, which therefore never move.
    _directories.reserve(n + 1);
    for (std::size_t m = 0; m <= n; ++m) _directories.emplace_back(layout.memory_size(m));
    _tables.push_back(_header_table(&_directories[0]));
    // A type has one bit per member it keeps, so its bit count picks the directory: with n = 3,
    // types 3, 5 and 6 all have two members and share _directories[2].
    for (unsigned t = 1; t < layout.types_count; ++t)
        _tables.push_back(_new_table(&_directories[static_cast<std::size_t>(std::popcount(t))], tuning, layout));
    // sharing the full type's directory numbers accepted and rejected full N-grams in one sequence
    _rejected.push_back(_new_table(&_directories[n], tuning, layout));
#else
    (void)tuning;
    _tables.push_back(_header_table());
    for (unsigned t = 1; t < layout.types_count; ++t) _tables.push_back(_new_table(layout));
    _rejected.push_back(_new_table(layout));
    // The chained sets are given no directory, so _new_record() and _new_full_memory() number the
    // full records here themselves.
    _full_directory.emplace_back(layout.memory_size(n));
#endif
    _pools.reserve(n + 1);
    _pools.emplace_back(0);
    // A block holds ngrams_within_block records of its size: narrow, untraced records of three
    // members take 4 + 3 * 6 = 22 bytes, so 1000 of them need 22000.
    for (std::size_t m = 1; m <= n; ++m) _pools.emplace_back(layout.memory_size(m) * ngrams_within_block);
}

// Has no special case for type 0, which get() answers before calling this.
std::pair<NGramStore::Position, bool> NGramStore::_find(const NGram* ngram) const {
    return _tables[ngram->type()].find(ngram);
}

std::pair<NGram*, bool> NGramStore::insert(const NGram* ngram) {
    if (ngram->type() == 0) return {header(), false};
    const std::size_t m = ngram->members_count();
    // This copy does not use up _records_left, and in the chained build it gets no number in
    // _full_directory. That is why for_each_record() walks the full table's nodes there unless
    // full N-grams alone are counted.
    return _tables[ngram->type()].insert(ngram, [&] {
        void* memory = _pools[m].get_raw_memory(_layout.memory_size(m));
        if (memory == nullptr) throw std::bad_alloc();
        return new (memory) NGram(*ngram, _layout);
    });
}

NGram* NGramStore::_new_record(const NGram& ngram, std::size_t m, [[maybe_unused]] bool numbered_as_full) {
    // The limit is tested before any memory is taken: after limit_records(2) two records are made
    // and the third throws.
    if (_records_left == 0) throw std::bad_alloc();
    --_records_left;
    void* memory = _pools[m].get_raw_memory(_layout.memory_size(m));
    if (memory == nullptr) throw std::bad_alloc();
    NGram* record = new (memory) NGram(ngram, _layout);
#if !DGX_STORE_TUNING
    // Numbered only once the copy exists, so a failed allocation leaves no number without a
    // record.
    if (numbered_as_full) _full_directory.front().add(record);
#endif
    return record;
}

void NGramStore::count_full(const NGram* ngram, bool accepted, [[maybe_unused]] std::uint64_t digest) {
    const std::size_t m = ngram->members_count();
    // Room for the flag is made before the table changes. Were push_back to run out of memory
    // after the insertion, a numbered record would lack its flag and later flags would sit at
    // wrong numbers. Capacity grows from 0 to 64, then to 192.
    if (_rejected_numbers.size() == _rejected_numbers.capacity())
        _rejected_numbers.reserve(2 * _rejected_numbers.size() + 64);
    Table& table = accepted ? _tables[ngram->type()] : _rejected.front();
    auto make = [&] { return _new_record(*ngram, m, true); };
#if DGX_STORE_TUNING
    const auto [stored, inserted] = table.insert(ngram, digest, make);
#else
    const auto [stored, inserted] = table.insert(ngram, make);
#endif
    if (inserted)
        _rejected_numbers.push_back(!accepted);
    else
        inc(*stored);
}

NGram* NGramStore::merge(const NGram* ngram, bool accepted, std::uint64_t count) {
    if (ngram->type() == 0) {
        header()->add(_overflows, count);
        return header();
    }
    const std::size_t m = ngram->members_count();
    const bool full = ngram->type() == _layout.full_type;
    // only while full N-grams alone are counted are the rejected ones kept
    if (!full || !_full_only) accepted = true;
    if (full && _full_only && _rejected_numbers.size() == _rejected_numbers.capacity())
        _rejected_numbers.reserve(2 * _rejected_numbers.size() + 64);
    Table& table = accepted ? _tables[ngram->type()] : _rejected.front();
    const auto [stored, inserted] = table.insert(ngram, [&] { return _new_record(*ngram, m, full && _full_only); });
    if (inserted && full && _full_only) _rejected_numbers.push_back(!accepted);
    stored->add(_overflows, count);
    return stored;
}

// The memory is numbered while still unwritten, so the record must be written before anything
// reads it through the directory.
char* NGramStore::_new_full_memory() {
    const std::size_t n = _layout.n;
    char* memory = static_cast<char*>(_pools[n].get_raw_memory(_layout.memory_size(n)));
    if (memory == nullptr) throw std::bad_alloc();
#if DGX_STORE_TUNING
    _directories[n].add(memory);
#else
    _full_directory.front().add(memory);
#endif
    return memory;
}

void NGramStore::_adopt_full(const FullRoom& room, std::size_t count, std::size_t rejected_count, WorkPool& pool) {
    const unsigned char* rejected = room.rejected.data();
    const RecordDirectory& directory = full_directory();
    // The records being adopted hold the newest numbers, so record i of the room has number first
    // + i.
    const auto first = static_cast<std::uint32_t>(directory.size() - count);
    const std::size_t before = _rejected_numbers.size();
    _rejected_numbers.resize(before + count, false);
    if (rejected_count != 0)
        for (std::size_t i = 0; i < count; ++i)
            if (rejected[i] != 0) _rejected_numbers[before + i] = true;
    const std::size_t counts[2] = {count - rejected_count, rejected_count};
    // Index 0 is accepted and 1 rejected, in tables as in counts and walks.
    Table* tables[2] = {&_tables[_layout.full_type], &_rejected.front()};
#if DGX_STORE_TUNING
    // both tables' walks from one stable sort by bucket, the rejected table's buckets after the
    // others
    const std::uint32_t* buckets = room.buckets.data();
    const std::size_t accepted_buckets = room.bucket_counts[0];
    using Walk = std::unique_ptr<std::uint32_t[], Table::Free>;
    auto new_walk = [](std::size_t size) {
        // At least one element is requested, because malloc(0) may return null, which would pass
        // for a failure when no record was rejected.
        Walk walk(static_cast<std::uint32_t*>(std::malloc(std::max<std::size_t>(size, 1) * sizeof(std::uint32_t))));
        if (!walk) throw std::bad_alloc();
        return walk;
    };
    Walk walks[2] = {new_walk(count), new_walk(counts[1])};
    // Rejected buckets are shifted past the accepted ones: with 8 accepted buckets, a rejected
    // record of bucket 2 sorts under 10. Stability keeps number order within a bucket, as counting
    // one by one would.
    stable_bucket_sort(
        count, accepted_buckets + room.bucket_counts[1],
        [&](std::size_t i) -> std::size_t { return rejected[i] != 0 ? accepted_buckets + buckets[i] : buckets[i]; },
        first, walks[0].get(), 4 * pool.size(), [&pool](std::size_t jobs, auto&& job) {
            pool.run_all(jobs, [&job](std::size_t j, unsigned) { job(j); });
        });
    // With five records, two of them rejected, entries 0 to 2 stay as the accepted walk and
    // entries 3 and 4 are copied out. walks[0] keeps its room for five, so its used length is
    // passed separately.
    std::copy(walks[0].get() + counts[0], walks[0].get() + count, walks[1].get());
    for (unsigned char r = 0; r < 2; ++r) tables[r]->adopt_released(counts[r], std::move(walks[r]));
#else
    (void)pool;
    for (unsigned char r = 0; r < 2; ++r) {
        // the directory walked along its runs rather than searched for each number
        tables[r]->adopt(counts[r], [&](auto&& visit) {
            directory.for_each([&](std::uint32_t number, void* record) {
                // Testing number >= first beforehand keeps the unsigned subtraction from wrapping
                // to a huge index.
                if (number >= first && rejected[number - first] == r)
                    visit(static_cast<NGram*>(record), room.hashes[number - first]);
            });
        });
    }
#endif
}

void NGramStore::prefetch_full(const NGram* ngram, bool accepted, bool record, std::uint64_t digest) const {
    if constexpr (!warms_lookups) return;
    // Picks the table just as count_full() does, so accepted must be the value passed there later,
    // or the wrong table is warmed.
    const Table& table = accepted ? _tables[ngram->type()] : _rejected.front();
    if (record)
        table.prefetch_record(digest);
    else
        table.prefetch_slot(digest);
}

void NGramStore::_new_full_memory(std::size_t count) {
    if (count == 0) return;
    const std::size_t n = _layout.n;
    // Taken as one piece, so the records lie memory_size(n) bytes apart. add_full_records() relies
    // on this piece following the record before it directly when it works out where the next one
    // should start.
    char* memory = static_cast<char*>(_pools[n].get_raw_memory(count * _layout.memory_size(n)));
    if (memory == nullptr) throw std::bad_alloc();
#if DGX_STORE_TUNING
    _directories[n].add_adjacent(memory, count);
#else
    _full_directory.front().add_adjacent(memory, count);
#endif
}

const RecordDirectory& NGramStore::full_directory() const {
#if DGX_STORE_TUNING
    return _directories[_layout.n];
#else
    return _full_directory.front();
#endif
}

const NGram* NGramStore::get(const NGram* ngram) const {
    if (ngram->type() == 0) return header();
#if DGX_STORE_TUNING
    return _tables[ngram->type()].get(ngram);
#else
    const auto [position, found] = _find(ngram);
    return found ? _tables[ngram->type()].at(position) : nullptr;
#endif
}

const NGram* NGramStore::get(const NGram* ngram, std::uint64_t digest) const {
#if DGX_STORE_TUNING
    if (ngram->type() == 0) return header();
    return _tables[ngram->type()].get(ngram, digest);
#else
    (void)digest;
    return get(ngram);
#endif
}

ContextList* NGramStore::_context_list_for_adding(NGram& ngram) {
    // Records without members, and all records of an untraced run, have no slot for a list
    // address, so reading one would go past the record.
    if (!_layout.context_tracing || ngram.members_count() == 0) return nullptr;
    ContextList* list = ngram._context_list(_layout);
    if (list == nullptr) {
        // The record keeps a bare pointer to its list; a deque leaves its elements in place when
        // it grows at the end, where a vector would move them.
        list = &_context_lists.emplace_back();
        ngram._context_list(_layout, list);
    }
    return list;
}

void NGramStore::add_to_context(NGram& ngram, const PartOfContext& part) {
    if (ContextList* list = _context_list_for_adding(ngram)) add_to_context_list(_context_tables, *list, part);
}

void NGramStore::merge_context(NGram& ngram, std::span<const PartOfContext> parts) {
    // Returns before a list is made, so a record with nothing to merge does not get an empty one.
    if (parts.empty()) return;
    if (ContextList* list = _context_list_for_adding(ngram)) merge_into_context_list(_context_tables, *list, parts);
}

void NGramStore::add_to_context(NGram& ngram, std::span<const PartOfContext> parts) {
    if (ContextList* list = _context_list_for_adding(ngram)) add_to_context_list(_context_tables, *list, parts);
}

}  // namespace dgx
