// Deriving the sub-N-gram counts from the full N-grams: every projection of a full N-gram
// onto a sub-type is grouped with its equals, one type at a time. The projections are cut by
// the top bits of their digest into pieces small enough for the cache, so grouping touches
// memory in streams rather than probing one large table at random.
#include <algorithm>
#include <bit>
#include <cstring>
#include <new>
#include <stdexcept>
#include <string>
#include <unordered_map>

#include "store/derive.h"

#include "store/ngram_hash.h"
#include "store/ngram_store.h"
#include "util/hash_mix.h"
#include "util/huge_pages.h"

namespace dgx {

void SubNGramCounts::init(std::size_t types, bool wide) {
    _wide = wide;
    _distinct.assign(types, 0);
    _narrow_columns.clear();
    _wide_columns.clear();
    if (wide)
        _wide_columns.resize(types);
    else
        _narrow_columns.resize(types);
}

void SubNGramCounts::allocate(std::size_t type, std::size_t ngrams) {
    if (_wide) {
        _wide_columns[type].reset(new std::uint64_t[ngrams]);
        advise_huge_pages(_wide_columns[type].get(), ngrams * sizeof(std::uint64_t));
    } else {
        _narrow_columns[type].reset(new std::uint32_t[ngrams]);
        advise_huge_pages(_narrow_columns[type].get(), ngrams * sizeof(std::uint32_t));
    }
}

namespace {

constexpr std::uint32_t no_rank = UINT32_MAX;
constexpr std::size_t member_size = sizeof(NGram::Member);
// Projections per piece: a piece and its grouping table stay within the second-level cache.
constexpr std::size_t piece_target = 8192;
constexpr std::size_t max_pieces = 1024;
// Bytes of projections materialised at once; more pieces are done in further rounds, which
// cost little: each record's piece is noted once per type, so a round projects only its own.
constexpr std::size_t round_budget = std::size_t(64) << 20;

// One member's six bytes as a number, read as four and two bytes: an eight-byte read could pass
// the end of the record, and reading right after a narrower write would stall the load.
std::uint64_t _member_bits(const char* member) {
    std::uint32_t low;
    std::uint16_t high;
    std::memcpy(&low, member, 4);
    std::memcpy(&high, member + 4, 2);
    return low | (static_cast<std::uint64_t>(high) << 32);
}

// Memory for the projections of one round, kept from type to type: fresh memory would be
// zeroed and faulted in again for each.
class Scratch {
public:
    char* get(std::size_t bytes) {
        if (bytes > _size) {
            _space.reset();
            _space.reset(new char[bytes]);
            advise_huge_pages(_space.get(), bytes);
            _size = bytes;
        }
        return _space.get();
    }

private:
    std::unique_ptr<char[]> _space;
    std::size_t _size = 0;
};

// M is the number of members a projection keeps: with it known at compile time, copying and
// comparing the projected members are a few moves instead of library calls.
template <std::size_t M>
class TypeDeriver {
public:
    // One projection in a piece: digest, count of its full N-gram, walk rank of the full N-gram
    // (no_rank for a rejected one), then the projected members.
    static constexpr std::size_t key_size = member_size * M;
    static constexpr std::size_t stride = 20 + key_size;

    TypeDeriver(const RecordDirectory& records, const NGramOverflows& overflows,
                const std::vector<std::uint32_t>& ranks, std::uint16_t* piece_of, unsigned n, std::uint8_t type,
                MultiRulesFilter& filter, const StringStore<unsigned char>& tags, SubNGramCounts& counts)
        : _records(records),
          _overflows(overflows),
          _ranks(ranks),
          _piece_of(piece_of),
          _n(n),
          _type(type),
          _filter(filter),
          _tags(tags),
          _counts(counts) {
        std::size_t j = 0;
        for (unsigned k = 0; k < n; ++k)
            if ((static_cast<unsigned>(type) >> (n - 1 - k)) & 1u) _selected[j++] = k;
        const std::size_t wanted = std::bit_ceil(std::max<std::size_t>(records.size() / piece_target, 1));
        _pieces = std::min(wanted, max_pieces);
        _shift = static_cast<unsigned>(64 - std::countr_zero(_pieces));
        _filter_tags.assign(n, std::string());
    }

    void run(Scratch& scratch) {
        std::vector<std::size_t> sizes(_pieces, 0);
        char key[key_size];
        _records.for_each([&](std::uint32_t i, const void* record) {
            const std::size_t p = _piece(_project(static_cast<const NGram*>(record), key));
            _piece_of[i] = static_cast<std::uint16_t>(p);
            ++sizes[p];
        });
        for (std::size_t first = 0; first < _pieces;) {
            // a round takes pieces while they fit the budget, at least one
            std::size_t last = first, bytes = 0;
            while (last < _pieces && (last == first || bytes + sizes[last] * stride <= round_budget))
                bytes += sizes[last++] * stride;
            std::vector<std::size_t> starts(last - first + 1, 0);
            for (std::size_t p = first; p < last; ++p) starts[p - first + 1] = starts[p - first] + sizes[p];
            char* space = scratch.get(bytes);
            std::vector<std::size_t> cursor(starts.begin(), starts.end() - 1);
            _records.for_each([&](std::uint32_t i, const void* memory) {
                const std::size_t p = _piece_of[i];
                if (p < first || p >= last) return;
                const NGram* record = static_cast<const NGram*>(memory);
                const std::uint64_t digest = _project(record, key);
                char* at = space + cursor[p - first]++ * stride;
                const std::uint64_t count = record->frequency(_overflows);
                std::memcpy(at, &digest, 8);
                std::memcpy(at + 8, &count, 8);
                std::memcpy(at + 16, &_ranks[i], 4);
                std::memcpy(at + 20, key, key_size);
            });
            for (std::size_t p = first; p < last; ++p) _group(space + starts[p - first] * stride, sizes[p]);
            first = last;
        }
    }

private:
    std::size_t _piece(std::uint64_t digest) const {
        return _pieces == 1 ? 0 : static_cast<std::size_t>(digest >> _shift);
    }

    std::uint64_t _project(const NGram* record, char* key) const {
        const char* members = reinterpret_cast<const char*>(record->members());
        std::uint64_t acc = hash_mix_seed;
        for (std::size_t j = 0; j < M; ++j) {
            const char* member = members + _selected[j] * member_size;
            acc = hash_mix(acc, _member_bits(member));
            std::memcpy(key + j * member_size, member, member_size);
        }
        return acc;
    }

    // Groups the projections of one piece and hands every accepted full N-gram its group's sum.
    void _group(const char* piece, std::size_t size) {
        if (size == 0) return;
        const std::size_t slots = std::bit_ceil(2 * size);
        const std::size_t mask = slots - 1;
        _slots.assign(slots, no_rank);
        _sums.clear();
        _leaders.clear();
        _group_of.resize(size);
        for (std::size_t e = 0; e < size; ++e) {
            const char* at = piece + e * stride;
            std::uint64_t digest, count;
            std::memcpy(&digest, at, 8);
            std::memcpy(&count, at + 8, 8);
            for (std::size_t s = static_cast<std::size_t>(digest) & mask;; s = (s + 1) & mask) {
                const std::uint32_t g = _slots[s];
                if (g == no_rank) {
                    _slots[s] = static_cast<std::uint32_t>(_sums.size());
                    _group_of[e] = static_cast<std::uint32_t>(_sums.size());
                    _sums.push_back(count);
                    _leaders.push_back(static_cast<std::uint32_t>(e));
                    break;
                }
                const char* leader = piece + _leaders[g] * stride;
                if (std::memcmp(leader, at, 8) == 0 && std::memcmp(leader + 20, at + 20, key_size) == 0) {
                    _group_of[e] = g;
                    const std::uint64_t sum = _sums[g];
                    _sums[g] = sum > UINT64_MAX - count ? UINT64_MAX : sum + count;
                    break;
                }
            }
        }
        // a sub-N-gram the filter rejects is not counted: its cell is 0
        if (_filter.is_on())
            for (std::size_t g = 0; g < _sums.size(); ++g)
                if (!_accepts(piece + _leaders[g] * stride + 20)) _sums[g] = 0;
        std::size_t& distinct = _counts._distinct[_type];
        for (const std::uint64_t sum : _sums) distinct += sum != 0;
        for (std::size_t e = 0; e < size; ++e) {
            std::uint32_t rank;
            std::memcpy(&rank, piece + e * stride + 16, 4);
            if (rank != no_rank) _counts.set(_type, rank, _sums[_group_of[e]]);
        }
    }

    // The filter's decision depends on the selected members' tags alone, so it is asked once per
    // combination of tags.
    bool _accepts(const char* key) {
        std::uint64_t combination = 0;
        for (std::size_t j = 0; j < M; ++j) {
            NGram::Member member;
            std::memcpy(&member, key + j * member_size, member_size);
            combination = (combination << 8) | member.tag();
        }
        const auto known = _decisions.find(combination);
        if (known != _decisions.end()) return known->second;
        for (std::string& tag : _filter_tags) tag.clear();
        for (std::size_t j = 0; j < M; ++j) {
            NGram::Member member;
            std::memcpy(&member, key + j * member_size, member_size);
            _filter_tags[_n - 1 - _selected[j]].assign(_tags.get(member.tag()));
        }
        const bool accepted = _filter.match(_filter_tags, false);
        _decisions.emplace(combination, accepted);
        return accepted;
    }

    const RecordDirectory& _records;
    const NGramOverflows& _overflows;
    const std::vector<std::uint32_t>& _ranks;
    std::uint16_t* _piece_of;
    unsigned _n;
    std::uint8_t _type;
    MultiRulesFilter& _filter;
    const StringStore<unsigned char>& _tags;
    SubNGramCounts& _counts;
    unsigned _selected[M > 0 ? M : 1] = {};
    std::size_t _pieces = 1;
    unsigned _shift = 64;
    std::vector<std::uint32_t> _slots;
    std::vector<std::uint64_t> _sums;
    std::vector<std::uint32_t> _leaders;
    std::vector<std::uint32_t> _group_of;
    std::unordered_map<std::uint64_t, bool> _decisions;
    std::vector<std::string> _filter_tags;
};

// The deriver for the type's member count: M counts up to the type's number of members.
template <std::size_t M = 1>
void _derive_type(const RecordDirectory& records, const NGramOverflows& overflows,
                  const std::vector<std::uint32_t>& ranks, std::uint16_t* piece_of, unsigned n, std::uint8_t type,
                  MultiRulesFilter& filter, const StringStore<unsigned char>& tags, SubNGramCounts& counts,
                  Scratch& scratch) {
    // a sub-N-gram leaves out at least one of at most 7 members
    if constexpr (M < 7) {
        if (static_cast<std::size_t>(std::popcount(static_cast<unsigned>(type))) != M)
            return _derive_type<M + 1>(records, overflows, ranks, piece_of, n, type, filter, tags, counts, scratch);
        TypeDeriver<M>(records, overflows, ranks, piece_of, n, type, filter, tags, counts).run(scratch);
    } else {
        throw std::logic_error("sub-N-gram of " + std::to_string(std::popcount(type)) + " members");
    }
}

}  // namespace

void NGramStore::derive(MultiRulesFilter& filter, const StringStore<unsigned char>& tags) {
    const std::uint8_t full = _layout.full_type;
    if (_tables.size() <= full || full == 0) return;
    const unsigned n = _layout.n;
    const RecordDirectory& directory = full_directory();
    const std::size_t total = directory.size();
    // nothing is looked up from here on; the walk order stays
    _tables[full].release_lookup();
    for (Table& rejected : _rejected) rejected.release_lookup();
    const Table& accepted = _tables[full];

    std::vector<std::uint32_t> ranks(total, no_rank);
    std::uint32_t rank = 0;
    for (const NGram* ngram : accepted) ranks[directory.number(ngram)] = rank++;
    // each record's piece for the type at hand (pieces are fewer than 2^16)
    static_assert(max_pieces <= 65536);
    std::unique_ptr<std::uint16_t[]> piece_of(new std::uint16_t[std::max<std::size_t>(total, 1)]);
    advise_huge_pages(piece_of.get(), total * sizeof(std::uint16_t));

    Scratch scratch;
    SubNGramCounts counts;
    counts.init(_layout.types_count, frequency(*header()) > UINT32_MAX);
    for (unsigned t = 1; t < full; ++t) {
        counts.allocate(t, accepted.size());
        _derive_type(directory, _overflows, ranks, piece_of.get(), n, static_cast<std::uint8_t>(t), filter, tags,
                     counts, scratch);
    }
    counts._distinct[full] = accepted.size();
    _derived = std::move(counts);
}

}  // namespace dgx
