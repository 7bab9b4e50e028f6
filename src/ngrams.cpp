#include "ngrams.h"

#include <algorithm>
#include <cstring>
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
void HashVector<T, Hasher>::_expand() {
    const std::size_t old_count = _buckets.size();
    const std::size_t new_count = 2 * old_count;
    _buckets.resize(new_count);
    _indexes.resize(new_count);
    for (std::size_t k = 0; k < old_count; ++k) {
        Bucket& bucket = _buckets[k];
        Bucket& upper = _buckets[k + old_count];
        std::size_t kept = 0;
        for (std::size_t i = 0; i < bucket.size(); ++i) {
            const Entry entry = bucket[i];
            if (hasher(entry_item(entry)) % new_count == k + old_count)
                upper.push_back(entry);
            else
                bucket[kept++] = entry;
        }
        // Positions hold when nothing left the bucket, as for the long buckets of frequent first members.
        if (kept != bucket.size()) _indexes[k].reset();
        bucket.resize(kept);
        // A split leaves the old bucket with spare room that it may never use again.
        if (_crop_ratio != 0 && bucket.capacity() > _crop_ratio * bucket.size()) Bucket(bucket).swap(bucket);
    }
}

template <typename T, typename Hasher>
void HashVector<T, Hasher>::_build_index(std::size_t b) const {
    const Bucket& bucket = _buckets[b];
    BucketIndex& index = _indexes[b];
    if (bucket.size() <= _indexed_length || bucket.size() > BucketIndex::max_length) {
        index.reset();
        return;
    }
    // The smallest table that holds the bucket within the fill limit: a fresh index costs
    // about 1.3 to 2.7 slots per record, and a grown one starts at 2.7.
    std::size_t size = 1;
    while (size * 3 < bucket.size() * 4) size *= 2;
    BucketIndex built;
    built.slots = std::make_unique<std::uint32_t[]>(size);
    built.mask = static_cast<std::uint32_t>(size - 1);
    if (index) {
        // Growing: every digest bit the home needs is in the old slots and the bucket entries.
        for (std::size_t i = 0; i <= index.mask; ++i) {
            const std::uint32_t slot = index.slots[i];
            if (slot == 0) continue;
            const std::size_t position = (slot & BucketIndex::position_mask) - 1;
            built.place(entry_fingerprint(bucket[position]), slot >> 24, position);
        }
        // The newest entry is the one that did not fit.
        const std::size_t last = bucket.size() - 1;
        if (built.used == last) built.add(Hasher::digest(entry_item(bucket[last])), last);
    } else {
        for (std::size_t i = 0; i < bucket.size(); ++i) built.add(Hasher::digest(entry_item(bucket[i])), i);
    }
    index = std::move(built);
}

template <typename T, typename Hasher>
std::pair<typename HashVector<T, Hasher>::Position, bool> HashVector<T, Hasher>::_locate(Key key, std::uint64_t hash,
                                                                                      std::uint64_t digest) const {
    const std::size_t b = hash % _buckets.size();
    const Bucket& bucket = _buckets[b];
    const std::uint64_t tag = digest & 0xFFFF000000000000ull;
    if (bucket.size() > _indexed_length) {
        if (!_indexes[b]) _build_index(b);
        const BucketIndex& index = _indexes[b];
        if (index) {
            const std::uint32_t check = BucketIndex::check(digest);
            for (std::size_t i = index.home(static_cast<std::uint32_t>(digest >> 48), check);; i = (i + 1) & index.mask) {
                const std::uint32_t slot = index.slots[i];
                if (slot == 0) return {Position{b, bucket.size()}, false};
                if ((slot >> 24) != check) continue;
                const std::size_t position = (slot & BucketIndex::position_mask) - 1;
                const Entry entry = bucket[position];
                if (((entry ^ tag) >> 48) == 0 && *entry_item(entry) == *key) return {Position{b, position}, true};
            }
        }
    }
    for (std::size_t i = 0; i < bucket.size(); ++i) {
        const Entry entry = bucket[i];
        // Most other records differ in the fingerprint and are skipped without a memory access.
        if ((entry ^ tag) >> 48) continue;
        if (*entry_item(entry) == *key) return {Position{b, i}, true};
    }
    return {Position{b, bucket.size()}, false};
}

template class HashVector<NGram*, NGramHasher>;

NGramStore::NGramStore(std::size_t ngrams_within_block) : NGram() {
    if (ngrams_within_block != 0) init(ngrams_within_block);
}

// What the two builds' tables need from the store, kept together: the 64-bit build's tables are
// tuned by -xb and -xc and can be sorted; the 32-bit build's chained sets have no settings.
#if DGX_STORE_TUNING
namespace {

NGramTable _header_table() { return NGramTable(1, 1, 0); }

NGramTable _new_table() {
    const std::size_t power = settings::bucket_size;
    // 2^power must stay meaningful; the option check keeps it below 31.
    const std::size_t bucket_size = power < 63 ? std::size_t(1) << power : std::size_t(1) << 62;
    return NGramTable(256, bucket_size, settings::crop_ratio);
}

}  // namespace

void NGramStore::sort(unsigned char type) {
    auto by_frequency = [](Table::Entry a, Table::Entry b) {
        return Table::entry_item(a)->frequency() > Table::entry_item(b)->frequency();
    };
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
    _tables.reserve(NGram::_types_count);
    _tables.push_back(_header_table());
    for (unsigned t = 1; t < NGram::_types_count; ++t) _tables.push_back(_new_table());
    const std::size_t n = NGram::_ngrams_memory_sizes.size() - 1;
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
    const auto [position, found] = _find(ngram);
    return found ? _tables[ngram->type()].at(position) : nullptr;
}

NGramsProcessor::NGramsProcessor(const NGramStore& store)
    : _store(&store), _current_ngram(nullptr), _frequencies(NGram::_types_count, 0) {
    if (store._tables.size() > NGram::_full_ngram_type) {
        const NGramStore::Table& table = store.table(NGram::_full_ngram_type);
        _position = table.begin();
        _end = table.end();
    }
}

bool NGramsProcessor::next() {
    if (_position == _end) return false;
    _current_ngram = *_position;
    const std::uint8_t full = NGram::_full_ngram_type;
    _frequencies[full] = _current_ngram->frequency();
    for (unsigned t = 0; t < full; ++t) {
        const NGram* stored = _store->get(NGramToken::get(_current_ngram, static_cast<std::uint8_t>(t)));
        // Every projection of a stored N-gram is stored too; a missing one would count as never seen.
        _frequencies[t] = stored != nullptr ? stored->frequency() : 0;
    }
    ++_position;
    return true;
}

}  // namespace dgx
