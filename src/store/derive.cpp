// Deriving the sub-N-gram counts from the full N-grams: every projection of a full N-gram
// onto a sub-type is grouped with its equals, one type at a time. The projections are cut by
// the top bits of their digest into pieces small enough for the cache, so grouping touches
// memory in streams rather than probing one large table at random. A type with few groups next to
// the full N-grams keeps them, and the types of its subsets are grouped from those groups instead.
#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cstring>
#include <exception>
#include <mutex>
#include <new>
#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>
#include <unordered_map>

#include "store/derive.h"

#include "store/ngram_hash.h"
#include "store/ngram_store.h"
#include "util/cancel.h"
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
// Projections per piece: a piece and its grouping table stay within the second-level cache.
constexpr std::size_t piece_target = 8192;
constexpr std::size_t max_pieces = 1024;
// Bytes of projections materialised at once; more pieces are done in further rounds, which
// cost little: each record's piece is noted once per type, so a round projects only its own.
constexpr std::size_t round_budget = std::size_t(64) << 20;

// One member's bytes as a number. A narrow member's six are read as four and two bytes: an
// eight-byte read could pass the end of the record, and reading right after a narrower write
// would stall the load.
template <std::size_t member_size>
std::uint64_t _member_bits(const char* member) {
    if constexpr (member_size == NGramLayout::wide_member_size) {
        std::uint64_t bits;
        std::memcpy(&bits, member, 8);
        return bits;
    } else {
        std::uint32_t low;
        std::uint16_t high;
        std::memcpy(&low, member, 4);
        std::memcpy(&high, member + 4, 2);
        return low | (static_cast<std::uint64_t>(high) << 32);
    }
}

// The whole tag index of a member.
template <std::size_t member_size>
std::uint16_t _member_tag(const char* member) {
    NGram::Member low;
    std::memcpy(&low, member, sizeof low);
    if constexpr (member_size == NGramLayout::wide_member_size)
        return static_cast<std::uint16_t>(low.tag() | static_cast<unsigned char>(member[7]) << 8);
    return low.tag();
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

// Projections of M members of member_size bytes cut into pieces by the top bits of their digest,
// each piece grouped within the cache. One projection in a piece: digest, count, a 4-byte number
// of what it stands for, then the members.
template <std::size_t member_size, std::size_t M>
class PieceGrouping {
public:
    static constexpr std::size_t key_size = member_size * M;
    static constexpr std::size_t stride = 20 + key_size;

    explicit PieceGrouping(std::size_t entries) {
        const std::size_t wanted = std::bit_ceil(std::max<std::size_t>(entries / piece_target, 1));
        _pieces = std::min(wanted, max_pieces);
        _shift = static_cast<unsigned>(64 - std::countr_zero(_pieces));
    }

    std::size_t pieces() const { return _pieces; }
    // The digest of the M members at the offsets, which go side by side into key.
    static std::uint64_t project(const char* members, const std::size_t* offsets, char* key) {
        std::uint64_t acc = hash_mix_seed;
        for (std::size_t j = 0; j < M; ++j) {
            const char* member = members + offsets[j];
            acc = hash_mix(acc, _member_bits<member_size>(member));
            std::memcpy(key + j * member_size, member, member_size);
        }
        return acc;
    }
    std::size_t piece(std::uint64_t digest) const {
        return _pieces == 1 ? 0 : static_cast<std::size_t>(digest >> _shift);
    }

    // Materialises the projections in rounds that fit the budget, at least one piece each:
    // fill(first, last, place) writes those of the pieces [first, last), place(p) giving where the
    // next one of piece p goes; then group(piece, size) takes each piece of the round.
    template <class Fill, class Group>
    void in_rounds(const std::vector<std::size_t>& sizes, Scratch& scratch, Fill&& fill, Group&& group) const {
        for (std::size_t first = 0; first < _pieces;) {
            std::size_t last = first, bytes = 0;
            while (last < _pieces && (last == first || bytes + sizes[last] * stride <= round_budget))
                bytes += sizes[last++] * stride;
            std::vector<std::size_t> starts(last - first + 1, 0);
            for (std::size_t p = first; p < last; ++p) starts[p - first + 1] = starts[p - first] + sizes[p];
            char* space = scratch.get(bytes);
            std::vector<std::size_t> cursor(starts.begin(), starts.end() - 1);
            check_cancel();
            fill(first, last, [&](std::size_t p) { return space + cursor[p - first]++ * stride; });
            for (std::size_t p = first; p < last; ++p) group(space + starts[p - first] * stride, sizes[p]);
            first = last;
        }
    }

    // Groups the projections of one piece with their equals (digest and members): then every
    // projection has its group, and every group its first projection and the sum of its counts,
    // saturating at UINT64_MAX (which does not depend on the order the counts come in).
    void group(const char* piece, std::size_t size) {
        const std::size_t slots = std::bit_ceil(2 * size);
        const std::size_t mask = slots - 1;
        _slots.assign(slots, no_rank);
        sums.clear();
        leaders.clear();
        group_of.resize(size);
        for (std::size_t e = 0; e < size; ++e) {
            const char* at = piece + e * stride;
            std::uint64_t digest, count;
            std::memcpy(&digest, at, 8);
            std::memcpy(&count, at + 8, 8);
            for (std::size_t s = static_cast<std::size_t>(digest) & mask;; s = (s + 1) & mask) {
                const std::uint32_t g = _slots[s];
                if (g == no_rank) {
                    _slots[s] = static_cast<std::uint32_t>(sums.size());
                    group_of[e] = static_cast<std::uint32_t>(sums.size());
                    sums.push_back(count);
                    leaders.push_back(static_cast<std::uint32_t>(e));
                    break;
                }
                const char* leader = piece + leaders[g] * stride;
                if (std::memcmp(leader, at, 8) == 0 && std::memcmp(leader + 20, at + 20, key_size) == 0) {
                    group_of[e] = g;
                    const std::uint64_t sum = sums[g];
                    sums[g] = sum > UINT64_MAX - count ? UINT64_MAX : sum + count;
                    break;
                }
            }
        }
    }

    std::vector<std::uint64_t> sums;
    std::vector<std::uint32_t> leaders;
    std::vector<std::uint32_t> group_of;

private:
    std::size_t _pieces = 1;
    unsigned _shift = 64;
    std::vector<std::uint32_t> _slots;
};

// The filter's decision on a projection of M members depends on their tags alone, so it is asked
// once per combination of tags.
template <std::size_t member_size, std::size_t M>
class TagDecisions {
    // 16-bit tags of up to 6 members need more than 64 bits
    static constexpr unsigned tag_bits = member_size == NGramLayout::wide_member_size ? 16 : 8;
    static constexpr std::size_t words = (tag_bits * M + 63) / 64;
    using Combination = std::array<std::uint64_t, words ? words : 1>;
    struct CombinationHash {
        std::size_t operator()(const Combination& c) const {
            std::uint64_t h = hash_mix_seed;
            for (const std::uint64_t w : c) h = hash_mix(h, w);
            return static_cast<std::size_t>(h);
        }
    };

public:
    TagDecisions(MultiRulesFilter& filter, const TagStore& tags, unsigned n)
        : _filter(filter), _tags(tags), _n(n), _filter_tags(n, std::string()) {}
    // selected[j] is the word place of the member kept j-th.
    void init(const unsigned* selected) { std::copy(selected, selected + M, _selected); }

    bool accepts(const char* key) {
        Combination combination{};
        for (std::size_t j = 0; j < M; ++j) {
            std::uint64_t& word = combination[j * tag_bits / 64];
            word = (word << tag_bits) | _member_tag<member_size>(key + j * member_size);
        }
        const auto known = _decisions.find(combination);
        if (known != _decisions.end()) return known->second;
        for (std::string& tag : _filter_tags) tag.clear();
        for (std::size_t j = 0; j < M; ++j)
            _filter_tags[_n - 1 - _selected[j]].assign(_tags.get(_member_tag<member_size>(key + j * member_size)));
        const bool accepted = _filter.match(_filter_tags, false);
        _decisions.emplace(combination, accepted);
        return accepted;
    }

private:
    MultiRulesFilter& _filter;
    const TagStore& _tags;
    unsigned _n;
    unsigned _selected[M > 0 ? M : 1] = {};
    std::unordered_map<Combination, bool, CombinationHash> _decisions;
    std::vector<std::string> _filter_tags;
};

// The groups of a parent type, kept while the types of its subsets are derived from them: per
// group its sum before the filter zeroes any, its cell (the sum after) and its members. Until the
// children are done, the parent's column holds each accepted full N-gram's group number.
struct ParentGroups {
    // Kept from parent to parent: fresh memory would be faulted in again for each.
    void start(std::size_t records, std::size_t members, std::size_t member_size) {
        key_size = members * member_size;
        sums.clear();
        cells.clear();
        keys.clear();
        // untouched pages cost nothing: room for the most groups there can be
        _reserve(sums, records);
        _reserve(cells, records);
        _reserve(keys, records * key_size);
    }
    std::size_t size() const { return sums.size(); }

    std::size_t key_size = 0;
    std::vector<std::uint64_t> sums;
    std::vector<std::uint64_t> cells;
    std::vector<char> keys;

private:
    template <typename T>
    static void _reserve(std::vector<T>& items, std::size_t count) {
        if (items.capacity() >= count) return;
        items.reserve(count);
        advise_huge_pages(items.data(), count * sizeof(T));
    }
};

// M is the number of members a projection keeps: with it and the member size known at compile
// time, copying and comparing the projected members are a few moves instead of library calls.
template <std::size_t member_size, std::size_t M>
class TypeDeriver {
public:
    // One projection in a piece: digest, count of its full N-gram, walk rank of the full N-gram
    // (no_rank for a rejected one), then the projected members.
    static constexpr std::size_t key_size = PieceGrouping<member_size, M>::key_size;
    static constexpr std::size_t stride = PieceGrouping<member_size, M>::stride;

    TypeDeriver(const RecordDirectory& records, const NGramOverflows& overflows,
                const std::vector<std::uint32_t>& ranks, std::uint16_t* piece_of, unsigned n, std::uint8_t type,
                MultiRulesFilter& filter, const TagStore& tags, SubNGramCounts& counts, ParentGroups* keep = nullptr)
        : _records(records),
          _overflows(overflows),
          _ranks(ranks),
          _piece_of(piece_of),
          _n(n),
          _type(type),
          _filter(filter),
          _counts(counts),
          _keep(keep),
          _grouping(records.size()),
          _decisions(filter, tags, n) {
        std::size_t j = 0;
        for (unsigned k = 0; k < n; ++k)
            if ((static_cast<unsigned>(type) >> (n - 1 - k)) & 1u) {
                _selected[j] = k;
                _offsets[j++] = k * member_size;
            }
        _decisions.init(_selected);
    }

    void run(Scratch& scratch) {
        std::vector<std::size_t> sizes(_grouping.pieces(), 0);
        char key[key_size];
        _records.for_each([&](std::uint32_t i, const void* record) {
            const std::size_t p = _grouping.piece(_project(static_cast<const NGram*>(record), key));
            _piece_of[i] = static_cast<std::uint16_t>(p);
            ++sizes[p];
        });
        const auto fill = [&](std::size_t first, std::size_t last, auto&& place) {
            _records.for_each([&](std::uint32_t i, const void* memory) {
                const std::size_t p = _piece_of[i];
                if (p < first || p >= last) return;
                const NGram* record = static_cast<const NGram*>(memory);
                const std::uint64_t digest = _project(record, key);
                char* at = place(p);
                const std::uint64_t count = record->frequency(_overflows);
                std::memcpy(at, &digest, 8);
                std::memcpy(at + 8, &count, 8);
                std::memcpy(at + 16, &_ranks[i], 4);
                std::memcpy(at + 20, key, key_size);
            });
        };
        _grouping.in_rounds(sizes, scratch, fill, [&](const char* piece, std::size_t size) { _group(piece, size); });
    }

private:
    std::uint64_t _project(const NGram* record, char* key) const {
        return PieceGrouping<member_size, M>::project(reinterpret_cast<const char*>(record->member_bytes()), _offsets,
                                                      key);
    }

    // Groups the projections of one piece and hands every accepted full N-gram its group's sum.
    void _group(const char* piece, std::size_t size) {
        if (size == 0) return;
        _grouping.group(piece, size);
        std::vector<std::uint64_t>& sums = _grouping.sums;
        const std::vector<std::uint32_t>& leaders = _grouping.leaders;
        const std::vector<std::uint32_t>& group_of = _grouping.group_of;
        if (_keep != nullptr) {
            _keep->sums.insert(_keep->sums.end(), sums.begin(), sums.end());
            for (const std::uint32_t leader : leaders) {
                const char* key = piece + leader * stride + 20;
                _keep->keys.insert(_keep->keys.end(), key, key + key_size);
            }
        }
        // a sub-N-gram the filter rejects is not counted: its cell is 0
        if (_filter.is_on())
            for (std::size_t g = 0; g < sums.size(); ++g)
                if (!_decisions.accepts(piece + leaders[g] * stride + 20)) sums[g] = 0;
        std::size_t& distinct = _counts._distinct[_type];
        for (const std::uint64_t sum : sums) distinct += sum != 0;
        if (_keep != nullptr) {
            // the group numbers, not yet the cells: the children's cells follow from them too
            const std::size_t base = _keep->cells.size();
            _keep->cells.insert(_keep->cells.end(), sums.begin(), sums.end());
            for (std::size_t e = 0; e < size; ++e) {
                std::uint32_t rank;
                std::memcpy(&rank, piece + e * stride + 16, 4);
                if (rank != no_rank) _counts.set(_type, rank, base + group_of[e]);
            }
            return;
        }
        for (std::size_t e = 0; e < size; ++e) {
            std::uint32_t rank;
            std::memcpy(&rank, piece + e * stride + 16, 4);
            if (rank != no_rank) _counts.set(_type, rank, sums[group_of[e]]);
        }
    }

    const RecordDirectory& _records;
    const NGramOverflows& _overflows;
    const std::vector<std::uint32_t>& _ranks;
    std::uint16_t* _piece_of;
    unsigned _n;
    std::uint8_t _type;
    MultiRulesFilter& _filter;
    SubNGramCounts& _counts;
    ParentGroups* _keep;
    unsigned _selected[M > 0 ? M : 1] = {};
    std::size_t _offsets[M > 0 ? M : 1] = {};
    PieceGrouping<member_size, M> _grouping;
    TagDecisions<member_size, M> _decisions;
};

// A type whose members are a subset of a parent's, derived from the parent's groups: they are
// grouped as TypeDeriver groups the full N-grams, and each parent group's cell in this type goes
// to its row (rows[group * row + slot]), from which the accepted full N-grams take theirs.
template <std::size_t member_size, std::size_t M>
class ChildDeriver {
public:
    // One projection in a piece: digest, raw sum of the parent's group, the group's number, then
    // the projected members.
    static constexpr std::size_t key_size = PieceGrouping<member_size, M>::key_size;
    static constexpr std::size_t stride = PieceGrouping<member_size, M>::stride;

    ChildDeriver(const ParentGroups& parent, unsigned parent_type, std::uint64_t* rows, std::size_t row,
                 std::uint16_t* piece_of, unsigned n, std::uint8_t type, MultiRulesFilter& filter, const TagStore& tags,
                 SubNGramCounts& counts)
        : _parent(parent),
          _rows(rows),
          _row(row),
          _piece_of(piece_of),
          _type(type),
          _filter(filter),
          _counts(counts),
          _grouping(parent.size()),
          _decisions(filter, tags, n) {
        // the child's members by word place, and where each sits in the parent's key
        std::size_t j = 0, at = 0;
        for (unsigned k = 0; k < n; ++k) {
            const unsigned bit = 1u << (n - 1 - k);
            if (static_cast<unsigned>(type) & bit) {
                _selected[j] = k;
                _offsets[j++] = at * member_size;
            }
            if (parent_type & bit) ++at;
        }
        _decisions.init(_selected);
    }

    void run(Scratch& scratch) {
        const std::size_t entries = _parent.size();
        std::vector<std::size_t> sizes(_grouping.pieces(), 0);
        char key[key_size];
        for (std::size_t g = 0; g < entries; ++g) {
            const std::size_t p = _grouping.piece(_project(g, key));
            _piece_of[g] = static_cast<std::uint16_t>(p);
            ++sizes[p];
        }
        const auto fill = [&](std::size_t first, std::size_t last, auto&& place) {
            for (std::size_t g = 0; g < entries; ++g) {
                const std::size_t p = _piece_of[g];
                if (p < first || p >= last) continue;
                const std::uint64_t digest = _project(g, key);
                char* at = place(p);
                const std::uint32_t id = static_cast<std::uint32_t>(g);
                std::memcpy(at, &digest, 8);
                std::memcpy(at + 8, &_parent.sums[g], 8);
                std::memcpy(at + 16, &id, 4);
                std::memcpy(at + 20, key, key_size);
            }
        };
        _grouping.in_rounds(sizes, scratch, fill, [&](const char* piece, std::size_t size) { _group(piece, size); });
    }

private:
    // The same digest as TypeDeriver's of the same members.
    std::uint64_t _project(std::size_t g, char* key) const {
        return PieceGrouping<member_size, M>::project(_parent.keys.data() + g * _parent.key_size, _offsets, key);
    }

    // Groups the projections of one piece and hands every parent group its group's sum.
    void _group(const char* piece, std::size_t size) {
        if (size == 0) return;
        _grouping.group(piece, size);
        std::vector<std::uint64_t>& sums = _grouping.sums;
        const std::vector<std::uint32_t>& leaders = _grouping.leaders;
        const std::vector<std::uint32_t>& group_of = _grouping.group_of;
        if (_filter.is_on())
            for (std::size_t g = 0; g < sums.size(); ++g)
                if (!_decisions.accepts(piece + leaders[g] * stride + 20)) sums[g] = 0;
        std::size_t& distinct = _counts._distinct[_type];
        for (const std::uint64_t sum : sums) distinct += sum != 0;
        for (std::size_t e = 0; e < size; ++e) {
            std::uint32_t id;
            std::memcpy(&id, piece + e * stride + 16, 4);
            _rows[id * _row] = sums[group_of[e]];
        }
    }

    const ParentGroups& _parent;
    // the slot of this type in the first group's row, and the row's length
    std::uint64_t* _rows;
    std::size_t _row;
    std::uint16_t* _piece_of;
    std::uint8_t _type;
    MultiRulesFilter& _filter;
    SubNGramCounts& _counts;
    unsigned _selected[M > 0 ? M : 1] = {};
    std::size_t _offsets[M > 0 ? M : 1] = {};
    PieceGrouping<member_size, M> _grouping;
    TagDecisions<member_size, M> _decisions;
};

// What the derivation of every type shares.
struct Derivation {
    const RecordDirectory& records;
    const NGramOverflows& overflows;
    const std::vector<std::uint32_t>& ranks;
    std::size_t accepted;
    unsigned n;
    MultiRulesFilter& filter;
    const TagStore& tags;
    SubNGramCounts& counts;
    bool wide;
};

// The deriver for the type's member count: M counts up to the type's number of members.
template <std::size_t member_size, std::size_t M = 1>
void _derive_type(const Derivation& d, std::uint16_t* piece_of, std::uint8_t type, Scratch& scratch,
                  ParentGroups* keep = nullptr) {
    // a sub-N-gram leaves out at least one of at most 7 members
    if constexpr (M < 7) {
        if (static_cast<std::size_t>(std::popcount(static_cast<unsigned>(type))) != M)
            return _derive_type<member_size, M + 1>(d, piece_of, type, scratch, keep);
        TypeDeriver<member_size, M>(d.records, d.overflows, d.ranks, piece_of, d.n, type, d.filter, d.tags, d.counts,
                                    keep)
            .run(scratch);
    } else {
        throw std::logic_error("sub-N-gram of " + std::to_string(std::popcount(type)) + " members");
    }
}

template <std::size_t member_size, std::size_t M = 1>
void _derive_child(const Derivation& d, const ParentGroups& parent, unsigned parent_type, std::uint64_t* rows,
                   std::size_t row, std::uint16_t* piece_of, std::uint8_t type, Scratch& scratch) {
    // a child has fewer members than its parent, a sub-N-gram
    if constexpr (M < 6) {
        if (static_cast<std::size_t>(std::popcount(static_cast<unsigned>(type))) != M)
            return _derive_child<member_size, M + 1>(d, parent, parent_type, rows, row, piece_of, type, scratch);
        ChildDeriver<member_size, M>(parent, parent_type, rows, row, piece_of, d.n, type, d.filter, d.tags, d.counts)
            .run(scratch);
    } else {
        throw std::logic_error("child type of " + std::to_string(std::popcount(type)) + " members");
    }
}

// The deriver of the layout's member size, chosen once per type.
void _derive_type(const Derivation& d, std::uint16_t* piece_of, std::uint8_t type, Scratch& scratch,
                  ParentGroups* keep = nullptr) {
    if (d.wide)
        _derive_type<NGramLayout::wide_member_size>(d, piece_of, type, scratch, keep);
    else
        _derive_type<NGramLayout::narrow_member_size>(d, piece_of, type, scratch, keep);
}

void _derive_child(const Derivation& d, const ParentGroups& parent, unsigned parent_type, std::uint64_t* rows,
                   std::size_t row, std::uint16_t* piece_of, std::uint8_t type, Scratch& scratch) {
    if (d.wide)
        _derive_child<NGramLayout::wide_member_size>(d, parent, parent_type, rows, row, piece_of, type, scratch);
    else
        _derive_child<NGramLayout::narrow_member_size>(d, parent, parent_type, rows, row, piece_of, type, scratch);
}

// One piece of work: a type derived from the full N-grams and, where it is a parent, the types
// of its children from its groups after it.
struct Unit {
    unsigned type;
    std::vector<unsigned> children;
};

// The members a parent has: the types with fewer are derived from parents (none below 5 members).
// Types of n - 1 members have nearly as many groups as the full N-grams (9-10M of 13M at n = 5,
// 1M words), those of n - 2 about half as many. At n = 4 keeping a parent's groups cost more than
// its children saved (1M words: 1.34 s for two parents with their children against 1.01 s
// directly), at n = 5 the types took 34.9 s against 39.4 s with the same peak.
unsigned _parent_members(unsigned n) { return n < 5 ? n : n - 2; }

// The parents first, each covering the most small types not covered yet, then every larger type:
// a parent's groups are freed before the columns of the large types are made.
std::vector<Unit> _plan(unsigned n) {
    const unsigned full = (1u << n) - 1;
    const auto members = [](unsigned type) { return static_cast<unsigned>(std::popcount(type)); };
    const unsigned p = _parent_members(n);
    std::vector<bool> covered(full, false);
    std::vector<Unit> units;
    for (;;) {
        unsigned best = 0;
        std::size_t best_count = 0;
        for (unsigned type = 1; type < full; ++type) {
            if (members(type) != p) continue;
            std::size_t count = 0;
            for (unsigned child = 1; child < type; ++child)
                if ((child & type) == child && members(child) < p && !covered[child]) ++count;
            if (count > best_count) best = type, best_count = count;
        }
        if (best_count == 0) break;
        Unit unit{best, {}};
        for (unsigned child = 1; child < best; ++child)
            if ((child & best) == child && members(child) < p && !covered[child]) {
                covered[child] = true;
                unit.children.push_back(child);
            }
        units.push_back(std::move(unit));
    }
    for (unsigned type = 1; type < full; ++type) {
        const bool parent = std::any_of(units.begin(), units.end(), [type](const Unit& u) { return u.type == type; });
        if (!covered[type] && !parent) units.push_back(Unit{type, {}});
    }
    return units;
}

// What one thread reuses from unit to unit.
class Workspace {
public:
    // Room for each entry's piece (pieces are fewer than 2^16).
    std::uint16_t* piece_of(std::size_t entries) {
        static_assert(max_pieces <= 65536);
        if (!_piece_of) {
            _piece_of.reset(new std::uint16_t[std::max<std::size_t>(entries, 1)]);
            advise_huge_pages(_piece_of.get(), entries * sizeof(std::uint16_t));
        }
        return _piece_of.get();
    }
    // Room for count cells of a parent's groups and its children.
    std::uint64_t* rows(std::size_t count) {
        if (count > _rows_size) {
            _rows.reset();
            _rows.reset(new std::uint64_t[count]);
            advise_huge_pages(_rows.get(), count * sizeof(std::uint64_t));
            _rows_size = count;
        }
        return _rows.get();
    }
    // What only parents need, given back before the types derived directly.
    void release_parents() {
        parent = ParentGroups();
        _rows.reset();
        _rows_size = 0;
    }
    Scratch scratch;
    ParentGroups parent;

private:
    std::unique_ptr<std::uint16_t[]> _piece_of;
    std::unique_ptr<std::uint64_t[]> _rows;
    std::size_t _rows_size = 0;
};

void _run_unit(const Derivation& d, const Unit& unit, Workspace& workspace) {
    std::uint16_t* piece_of = workspace.piece_of(d.records.size());
    d.counts.allocate(unit.type, d.accepted);
    const std::uint8_t type = static_cast<std::uint8_t>(unit.type);
    if (unit.children.empty()) {
        workspace.release_parents();
        return _derive_type(d, piece_of, type, workspace.scratch);
    }
    ParentGroups& parent = workspace.parent;
    parent.start(d.records.size(), static_cast<std::size_t>(std::popcount(unit.type)),
                 d.wide ? NGramLayout::wide_member_size : NGramLayout::narrow_member_size);
    _derive_type(d, piece_of, type, workspace.scratch, &parent);
    // per parent group a row: its own cell, then one per child
    const std::size_t row = unit.children.size() + 1;
    const std::size_t groups = parent.size();
    std::uint64_t* rows = workspace.rows(std::max<std::size_t>(groups * row, 1));
    for (std::size_t g = 0; g < groups; ++g) rows[g * row] = parent.cells[g];
    // a parent's groups are no more than the records, so the pieces' room serves them too
    for (std::size_t c = 0; c < unit.children.size(); ++c) {
        const std::uint8_t child = static_cast<std::uint8_t>(unit.children[c]);
        d.counts.allocate(child, d.accepted);
        _derive_child(d, parent, unit.type, rows + c + 1, row, piece_of, child, workspace.scratch);
    }
    // one pass over the full N-grams gives each its cells of the parent and the children at once
    constexpr std::size_t ahead = 16;
    for (std::size_t r = 0; r < d.accepted; ++r) {
        if (r + ahead < d.accepted)
            __builtin_prefetch(rows + static_cast<std::size_t>(d.counts.cell(unit.type, r + ahead)) * row);
        const std::uint64_t* cells = rows + static_cast<std::size_t>(d.counts.cell(unit.type, r)) * row;
        d.counts.set(unit.type, r, cells[0]);
        for (std::size_t c = 0; c < unit.children.size(); ++c) d.counts.set(unit.children[c], r, cells[c + 1]);
    }
}

// Runs every unit on up to threads threads (the calling thread one of them), taking them in
// order. An exception stops the others taking units; the first is thrown again once all are
// joined.
template <typename Run>
void _run_units(std::size_t count, unsigned threads, Run&& run) {
    const std::size_t workers = std::min<std::size_t>(std::max(threads, 1u), count);
    if (workers <= 1) {
        Workspace workspace;
        for (std::size_t i = 0; i < count; ++i) {
            check_cancel();
            run(i, workspace);
        }
        return;
    }
    std::atomic<std::size_t> next{0};
    std::atomic<bool> failed{false};
    std::exception_ptr first_error;
    std::mutex error_lock;
    auto work = [&]() {
        try {
            Workspace workspace;
            for (std::size_t i = next++; i < count && !failed; i = next++) {
                check_cancel();
                run(i, workspace);
            }
        } catch (...) {
            const std::lock_guard<std::mutex> lock(error_lock);
            if (!first_error) first_error = std::current_exception();
            failed = true;
        }
    };
    std::vector<std::thread> others;
    others.reserve(workers - 1);
    for (std::size_t w = 1; w < workers; ++w) {
        try {
            others.emplace_back(work);
        } catch (const std::system_error&) {
            break;  // fewer threads do the same units
        }
    }
    work();
    for (std::thread& thread : others) thread.join();
    if (first_error) std::rethrow_exception(first_error);
}

// Every accepted full N-gram's walk rank by its number in the directory (no_rank for the others).
std::vector<std::uint32_t> _walk_ranks(const NGramStore::Table& accepted, const RecordDirectory& directory) {
    std::vector<std::uint32_t> ranks(directory.size(), no_rank);
    std::uint32_t rank = 0;
    for (const NGram* ngram : accepted) ranks[directory.number(ngram)] = rank++;
    return ranks;
}

}  // namespace

void NGramStore::derive(MultiRulesFilter& filter, const TagStore& tags, unsigned threads) {
    const std::uint8_t full = _layout.full_type;
    if (_tables.size() <= full || full == 0) return;
    const RecordDirectory& directory = full_directory();
    // nothing is looked up from here on; the walk order stays
    _tables[full].release_lookup();
    for (Table& rejected : _rejected) rejected.release_lookup();
    const Table& accepted = _tables[full];
    const std::vector<std::uint32_t> ranks = _walk_ranks(accepted, directory);

    SubNGramCounts counts;
    counts.init(_layout.types_count, frequency(*header()) > UINT32_MAX);
    const Derivation d{directory, _overflows, ranks, accepted.size(), _layout.n, filter, tags, counts, _layout.wide};
    const std::vector<Unit> units = _plan(_layout.n);
    std::atomic<std::size_t> units_left{_derive_units_left};
    _run_units(units.size(), threads, [&](std::size_t i, Workspace& workspace) {
        if (units_left.fetch_sub(1) == 0) throw std::bad_alloc();
        _run_unit(d, units[i], workspace);
    });
    counts._distinct[full] = accepted.size();
    _derived = std::move(counts);
}

void NGramStore::derive_directly(MultiRulesFilter& filter, const TagStore& tags) {
    const std::uint8_t full = _layout.full_type;
    if (_tables.size() <= full || full == 0) return;
    const RecordDirectory& directory = full_directory();
    const std::size_t total = directory.size();
    _tables[full].release_lookup();
    for (Table& rejected : _rejected) rejected.release_lookup();
    const Table& accepted = _tables[full];
    const std::vector<std::uint32_t> ranks = _walk_ranks(accepted, directory);
    // each record's piece for the type at hand (pieces are fewer than 2^16)
    static_assert(max_pieces <= 65536);
    std::unique_ptr<std::uint16_t[]> piece_of(new std::uint16_t[std::max<std::size_t>(total, 1)]);
    advise_huge_pages(piece_of.get(), total * sizeof(std::uint16_t));

    Scratch scratch;
    SubNGramCounts counts;
    counts.init(_layout.types_count, frequency(*header()) > UINT32_MAX);
    const Derivation d{directory, _overflows, ranks, accepted.size(), _layout.n, filter, tags, counts, _layout.wide};
    for (unsigned t = 1; t < full; ++t) {
        counts.allocate(t, accepted.size());
        _derive_type(d, piece_of.get(), static_cast<std::uint8_t>(t), scratch);
    }
    counts._distinct[full] = accepted.size();
    _derived = std::move(counts);
}

}  // namespace dgx
