#include "ngrams.h"

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <new>
#include <stdexcept>

#include "config.h"

namespace dgx {

const std::uint64_t NGramHashCounter::_bits_per_member[9] = {0, 64, 32, 22, 16, 13, 11, 10, 8};
const std::uint64_t NGramHashCounter::_lemma_bitmasks[9] = {0, 0xFFFFFFFF, 0xFFFFFF, 0xFFFF, 0x3FF, 0xFF, 0xFF, 0xFF, 0xFF};
const std::uint64_t NGramHashCounter::_parent_bitmasks[9] = {0, 0x3, 0x3, 0x3, 0x3, 0x3, 0x0, 0x0, 0x0};
const std::uint64_t NGramHashCounter::_dependency_bitmasks[9] = {0, 0x7C, 0x7C, 0x3C, 0x3C, 0x1C, 0x1C, 0x0C, 0x04};
const std::uint64_t NGramHashCounter::_dp_shift[9] = {0, 32, 24, 16, 10, 8, 6, 6, 0};

std::uint64_t NGramHashCounter::count_hash(const NGram* ngram) {
    const std::size_t m = ngram->members_count();
    const std::uint64_t lemma_mask = _lemma_bitmasks[m];
    const std::uint64_t parent_mask = _parent_bitmasks[m];
    const std::uint64_t dependency_mask = _dependency_bitmasks[m];
    const std::uint64_t dp_shift = _dp_shift[m];
    const std::uint64_t step = _bits_per_member[m];
    const NGram::Member* member = ngram->members();
    std::uint64_t h = _seed;
    std::uint64_t p = 0;
    for (std::size_t k = 0; k < m; ++k, p += step) {
        const std::uint64_t v =
            (((member[k].parent_position & parent_mask) | (member[k].dependency_code & dependency_mask)) << dp_shift) |
            (member[k].lemma() & lemma_mask);
        h ^= v << p;
    }
    return h;
}

bool NGramHashCounter::check(unsigned char n) { return n <= 8; }

const std::uint32_t NGramHashCounter32::_bits_per_member[9] = {0, 32, 16, 11, 8, 6, 5, 5, 4};
const std::uint32_t NGramHashCounter32::_lemma_bitmasks[9] = {0, 0xFFFFFF, 0x3FF, 0xFF, 0x3F, 0x3F, 0x1F, 0x1F, 0xF};
const std::uint32_t NGramHashCounter32::_parent_bitmasks[9] = {0, 0x3, 0x3, 0x3, 0x3, 0x0, 0x0, 0x0, 0x0};
const std::uint32_t NGramHashCounter32::_dependency_bitmasks[9] = {0, 0x7C, 0x3C, 0x04, 0x0, 0x0, 0x0, 0x0, 0x0};
const std::uint32_t NGramHashCounter32::_dp_shift[9] = {0, 24, 10, 8, 6, 0, 0, 0, 0};

std::uint32_t NGramHashCounter32::count_hash(const NGram* ngram) {
    const std::size_t m = ngram->members_count();
    const std::uint32_t lemma_mask = _lemma_bitmasks[m];
    const std::uint32_t parent_mask = _parent_bitmasks[m];
    const std::uint32_t dependency_mask = _dependency_bitmasks[m];
    const std::uint32_t dp_shift = _dp_shift[m];
    const std::uint32_t step = _bits_per_member[m];
    const NGram::Member* member = ngram->members();
    std::uint32_t h = _seed;
    std::uint32_t p = 0;
    for (std::size_t k = 0; k < m; ++k, p += step) {
        const std::uint32_t v =
            (((member[k].parent_position & parent_mask) | (member[k].dependency_code & dependency_mask)) << dp_shift) |
            (member[k].lemma() & lemma_mask);
        h ^= v << p;  // the last member's place is at most bit 30 for every member count
    }
    return h;
}

std::uint64_t NGramHasher::digest(const NGram* ngram) {
    const std::size_t m = ngram->members_count();
    const char* bytes = reinterpret_cast<const char*>(ngram->members());
    std::uint64_t acc = 0x9E3779B97F4A7C15ull;
    for (std::size_t k = 0; k < m; ++k, bytes += sizeof(NGram::Member)) {
        std::uint64_t x = 0;
        std::memcpy(&x, bytes, sizeof(NGram::Member));
        acc = (acc ^ x) * 0xFF51AFD7ED558CCDull;
        acc ^= acc >> 32;
    }
    return acc;
}

template <typename T, typename Hasher>
void HashVector<T, Hasher>::_grow_slots() {
    const std::size_t old_size = _mask_plus_one();
    const std::size_t size = old_size == 0 ? 64 : 2 * old_size;
    if (size > SIZE_MAX / sizeof(Entry)) throw std::bad_alloc();
    // Fresh zero pages: only the slots written become resident.
    std::unique_ptr<Entry[], Free> slots(static_cast<Entry*>(std::calloc(size, sizeof(Entry))));
    if (!slots) throw std::bad_alloc();
    std::unique_ptr<Entry[], Free> old(std::move(_slots));
    _slots = std::move(slots);
    _mask = size - 1;
    // The slot keeps only 16 digest bits, so each record's home comes from its digest again. The
    // old table is emptied from the top and cut down as it goes: a record moves to about its old
    // place or that plus old_size, so the new table's pages fill as the old one's are given back
    // and the two are never resident in full at once.
    constexpr std::size_t step = std::size_t(1) << 15;
    for (std::size_t high = old_size; high > 0;) {
        const std::size_t low = high > step ? high - step : 0;
        for (std::size_t i = low; i < high; ++i) {
            // The records lie all over memory: ask for one a few slots ahead while this one is hashed.
            constexpr std::size_t ahead = 8;
            if (i + ahead < high && old[i + ahead] != 0) __builtin_prefetch(entry_item(old[i + ahead]));
            if (const Entry entry = old[i]; entry != 0) _place(entry, Hasher::digest(entry_item(entry)));
        }
        high = low;
        if (high == 0) break;
        if (void* shrunk = std::realloc(old.get(), high * sizeof(Entry))) {
            (void)old.release();
            old.reset(static_cast<Entry*>(shrunk));
        }
    }
}

template <typename T, typename Hasher>
void HashVector<T, Hasher>::_order() const {
    if (_ordered == _count && _ordered_buckets == _bucket_count) return;
    // The records inserted since the last walk order, as a bitmap over their numbers: read in
    // order, it gives them in insertion order.
    const std::uint32_t numbered = _directory->size();
    std::vector<std::uint64_t> later((static_cast<std::size_t>(numbered - _numbered) + 63) / 64, 0);
    const Entry* slots = _slots.get();
    for (std::size_t i = 0; i < _mask_plus_one(); ++i) {
        if (slots[i] == 0) continue;
        const std::uint32_t number = _directory->number(entry_item(slots[i]));
        if (number < _numbered) continue;
        const std::uint32_t k = number - _numbered;
        later[k / 64] |= std::uint64_t(1) << (k % 64);
    }
    auto for_later = [&](auto&& visit) {
        for (std::size_t w = 0; w < later.size(); ++w)
            for (std::uint64_t bits = later[w]; bits != 0; bits &= bits - 1)
                visit(static_cast<std::uint32_t>(_numbered + w * 64 + static_cast<unsigned>(std::countr_zero(bits))));
    };
    // A stable counting sort by bucket of the last walk order followed by the later records.
    const std::uint32_t* walked = _walk.get();
    std::vector<std::size_t> starts(_bucket_count + 1, 0);
    for (std::size_t i = 0; i < _ordered; ++i) ++starts[_bucket_of(walked[i]) + 1];
    for_later([&](std::uint32_t number) { ++starts[_bucket_of(number) + 1]; });
    for (std::size_t b = 0; b < _bucket_count; ++b) starts[b + 1] += starts[b];
    std::unique_ptr<std::uint32_t[], Free> ordered(
        static_cast<std::uint32_t*>(std::malloc(std::max<std::size_t>(_count, 1) * sizeof(std::uint32_t))));
    if (!ordered) throw std::bad_alloc();
    for (std::size_t i = 0; i < _ordered; ++i) ordered[starts[_bucket_of(walked[i])]++] = walked[i];
    for_later([&](std::uint32_t number) { ordered[starts[_bucket_of(number)]++] = number; });
    _walk = std::move(ordered);
    _ordered = _count;
    _ordered_buckets = _bucket_count;
    _numbered = numbered;
}

template <typename T, typename Hasher>
std::pair<std::size_t, std::size_t> HashVector<T, Hasher>::_bucket_range(std::size_t b) const {
    const std::uint32_t* walk = _walk.get();
    const std::uint32_t* first =
        std::partition_point(walk, walk + _count, [&](std::uint32_t number) { return _bucket_of(number) < b; });
    const std::uint32_t* last =
        std::partition_point(first, walk + _count, [&](std::uint32_t number) { return _bucket_of(number) == b; });
    return {static_cast<std::size_t>(first - walk), static_cast<std::size_t>(last - walk)};
}

template <typename T, typename Hasher>
typename HashVector<T, Hasher>::Position HashVector<T, Hasher>::_position_of_rank(std::size_t rank) const {
    if (rank >= _count) return Position{_bucket_count, 0};
    _order();
    const std::size_t b = _bucket_of(_walk.get()[rank]);
    return Position{b, rank - _bucket_range(b).first};
}

template <typename T, typename Hasher>
std::pair<typename HashVector<T, Hasher>::Position, bool> HashVector<T, Hasher>::find(Key key) const {
    const T item = get(key);
    const std::size_t b = static_cast<std::size_t>(hasher(key) % _bucket_count);
    _order();
    const auto [first, last] = _bucket_range(b);
    if (item != nullptr)
        for (std::size_t i = first; i < last; ++i)
            if (_record(_walk.get()[i]) == item) return {Position{b, i - first}, true};
    return {Position{b, last - first}, false};
}

template <typename T, typename Hasher>
std::vector<typename HashVector<T, Hasher>::Bucket> HashVector<T, Hasher>::buckets() const {
    _order();
    std::vector<Bucket> buckets(_bucket_count);
    for (std::size_t i = 0; i < _count; ++i) buckets[_bucket_of(_walk.get()[i])].push_back(_record(_walk.get()[i]));
    return buckets;
}

std::uint32_t RecordDirectory::add(void* record) {
    if (_count == UINT32_MAX) throw std::length_error("too many N-gram records");
    char* at = static_cast<char*>(record);
    if (_runs.empty() || at != _next) {
        // Room in both first, so that a failed allocation leaves the directory as it was.
        for (std::vector<Run>* runs : {&_runs, &_by_address})
            if (runs->size() == runs->capacity()) runs->reserve(2 * runs->size() + 16);
        const Run run{at, _count};
        _runs.push_back(run);
        _by_address.insert(std::upper_bound(_by_address.begin(), _by_address.end(), at, _below), run);
    }
    _next = at + _record_size;
    return _count++;
}

template class HashVector<NGram*, NGramHasher>;

NGramStore::NGramStore(std::size_t ngrams_within_block) : NGram() {
    if (ngrams_within_block != 0) init(ngrams_within_block);
}

// What the two builds' tables need from the store, kept together: the 64-bit build's tables are
// tuned by -xb and -xc and can be sorted; the 32-bit build's chained sets have no settings.
#if DGX_STORE_TUNING
namespace {

NGramTable _header_table(RecordDirectory* directory) { return NGramTable(1, 1, 0, directory); }

NGramTable _new_table(RecordDirectory* directory) {
    const std::size_t power = settings::bucket_size;
    // 2^power must stay meaningful; the option check keeps it below 31.
    const std::size_t bucket_size = power < 63 ? std::size_t(1) << power : std::size_t(1) << 62;
    return NGramTable(256, bucket_size, settings::crop_ratio, directory);
}

}  // namespace

void NGramStore::sort(unsigned char type) {
    auto by_frequency = [](const NGram* a, const NGram* b) { return a->frequency() > b->frequency(); };
    auto sort_table = [&](Table& table) { table.sort_buckets(by_frequency); };
    if (_tables.empty()) return;
    if (type != 0) {
        sort_table(_tables[type]);
        return;
    }
    for (unsigned t = 1; t <= NGram::_full_ngram_type && t < _tables.size(); ++t) sort_table(_tables[t]);
}
#else
namespace {

NGramTable _header_table() { return NGramTable(); }
NGramTable _new_table() { return NGramTable(); }

}  // namespace
#endif

void NGramStore::init(std::size_t ngrams_within_block) {
    if (ngrams_within_block == 0 || !_tables.empty() || !_pools.empty()) return;
    const std::size_t n = NGram::_ngrams_memory_sizes.size() - 1;
    _tables.reserve(NGram::_types_count);
#if DGX_STORE_TUNING
    // The tables keep pointers to the directories, which therefore never move.
    _directories.reserve(n + 1);
    for (std::size_t m = 0; m <= n; ++m) _directories.emplace_back(NGram::_ngrams_memory_sizes[m]);
    _tables.push_back(_header_table(&_directories[0]));
    for (unsigned t = 1; t < NGram::_types_count; ++t)
        _tables.push_back(_new_table(&_directories[NGram::_members_count[t]]));
#else
    _tables.push_back(_header_table());
    for (unsigned t = 1; t < NGram::_types_count; ++t) _tables.push_back(_new_table());
#endif
    _pools.reserve(n + 1);
    _pools.emplace_back(0);
    for (std::size_t m = 1; m <= n; ++m) _pools.emplace_back(NGram::_ngrams_memory_sizes[m] * ngrams_within_block);
}

std::pair<NGramStore::Position, bool> NGramStore::_find(const NGram* ngram) const {
    return _tables[ngram->type()].find(ngram);
}

std::pair<NGram*, bool> NGramStore::insert(const NGram* ngram) {
    if (ngram->type() == 0) return {header(), false};
    const std::size_t m = ngram->members_count();
    return _tables[ngram->type()].insert(ngram, [&] {
        void* memory = _pools[m].get_raw_memory(NGram::_ngrams_memory_sizes[m]);
        if (memory == nullptr) throw std::bad_alloc();
        return new (memory) NGram(*ngram);
    });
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

NGramsProcessor::NGramsProcessor(const NGramStore& store)
    : _store(&store), _current_ngram(nullptr), _frequencies(NGram::_types_count, 0) {
    if (store._tables.size() > NGram::_full_ngram_type) {
        const NGramStore::Table& table = store.table(NGram::_full_ngram_type);
        _position = table.begin();
        _end = table.end();
    }
#if DGX_STORE_TUNING
    _projections.resize(NGram::_ngrams_memory_sizes.empty() ? 0
                                                            : NGram::_types_count * NGram::_ngrams_memory_sizes.back());
    _digests.resize(NGram::_types_count);
#endif
}

bool NGramsProcessor::next() {
    if (_position == _end) return false;
    _current_ngram = *_position;
    const std::uint8_t full = NGram::_full_ngram_type;
    _frequencies[full] = _current_ngram->frequency();
#if DGX_STORE_TUNING
    // The lookups of the sub-N-grams are independent: their slots, then their likely records,
    // are loaded together before any of them is compared, so the cache misses overlap.
    const std::size_t space = NGram::_ngrams_memory_sizes.back();
    _frequencies[0] = _store->header()->frequency();
    for (unsigned t = 1; t < full; ++t) {
        const NGram* projection = new (_projections.data() + t * space) NGram(*_current_ngram, static_cast<std::uint8_t>(t));
        _digests[t] = NGramHasher::digest(projection);
        _store->table(static_cast<unsigned char>(t)).prefetch_slot(_digests[t]);
    }
    for (unsigned t = 1; t < full; ++t) _store->table(static_cast<unsigned char>(t)).prefetch_record(_digests[t]);
    for (unsigned t = 1; t < full; ++t) {
        const NGram* projection = reinterpret_cast<const NGram*>(_projections.data() + t * space);
        const NGram* stored = _store->table(static_cast<unsigned char>(t)).get(projection, _digests[t]);
        // Every projection of a stored N-gram is stored too; a missing one would count as never seen.
        _frequencies[t] = stored != nullptr ? stored->frequency() : 0;
    }
    ++_position;
    return true;
#else
    for (unsigned t = 0; t < full; ++t) {
        const NGram* stored = _store->get(NGramToken::get(_current_ngram, static_cast<std::uint8_t>(t)));
        // Every projection of a stored N-gram is stored too; a missing one would count as never seen.
        _frequencies[t] = stored != nullptr ? stored->frequency() : 0;
    }
    ++_position;
    return true;
#endif
}

}  // namespace dgx
