#include "store/context.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <utility>

#include "store/ngram.h"
#include "util/hash_mix.h"

namespace dgx {

namespace {
// A table is at most 7/8 full.
constexpr std::uint64_t _load_numerator = 7;
constexpr std::uint64_t _load_denominator = 8;

bool _overfull(std::uint64_t entries, std::uint64_t capacity) {
    return entries * _load_denominator > capacity * _load_numerator;
}

// The capacities a table comes in, each half as large again as the one before.
struct SizeClasses {
    static constexpr std::size_t count = 53;
    std::uint32_t capacity[count] = {};

    constexpr SizeClasses() {
        std::uint64_t c = 4;
        for (std::size_t k = 0; k < count; ++k, c += c / 2)
            capacity[k] = c > UINT32_MAX ? UINT32_MAX : static_cast<std::uint32_t>(c);
    }
};
constexpr SizeClasses _classes;
static_assert(_classes.capacity[_classes.count - 1] == UINT32_MAX);

// Word and kind as one key of 33 bits.
std::uint64_t _key(const PartOfContext& entry) {
    return entry.tagged_lemma.value | (std::uint64_t{entry.narrow()} << 32);
}

// Where the search for a key starts: the key spread over the top bits, then scaled to the
// capacity, which need not be a power of two.
std::uint32_t _home(std::uint64_t key, std::uint32_t capacity) {
    const std::uint64_t hash = (key * hash_mix_seed) >> 32;
    return static_cast<std::uint32_t>((hash * capacity) >> 32);
}

PartOfContext _entry(std::uint64_t key, std::uint32_t count) {
    PartOfContext part(TaggedLemma{static_cast<std::uint32_t>(key)}, (key >> 32) != 0);
    part.frequency = (part.frequency & PartOfContext::_narrow_flag_bitmask) | count;
    return part;
}

// The 8-byte slot: the key in bits 0-32, the count in bits 33-42, the stamp in bits 43-63.
struct CompactSlot {
    static constexpr bool wide = false;
    static constexpr unsigned count_shift = 33;
    static constexpr unsigned stamp_shift = 43;
    static constexpr std::uint64_t key_mask = (std::uint64_t{1} << count_shift) - 1;
    static constexpr std::uint32_t max_count = (1u << (stamp_shift - count_shift)) - 1;
    // stamps stay below this
    static constexpr std::uint32_t stamp_end = 1u << (64 - stamp_shift);

    std::uint64_t bits;  // 0 in a free slot: a count is at least 1

    static CompactSlot free_slot() { return {0}; }
    bool is_free() const { return bits == 0; }
    std::uint64_t key() const { return bits & key_mask; }
    std::uint32_t count() const { return static_cast<std::uint32_t>(bits >> count_shift) & max_count; }
    std::uint32_t stamp() const { return static_cast<std::uint32_t>(bits >> stamp_shift); }
    PartOfContext part() const { return _entry(key(), count()); }
    void set(std::uint64_t key, std::uint32_t count, std::uint32_t stamp) {
        bits = key | (std::uint64_t{count} << count_shift) | (std::uint64_t{stamp} << stamp_shift);
    }
    void restamp(std::uint32_t stamp) { set(key(), count(), stamp); }
};

// The 12-byte slot: the whole entry and a 32-bit stamp.
struct WideSlot {
    static constexpr bool wide = true;
    static constexpr std::uint32_t max_count = PartOfContext::_max_frequency;
    // stamps stay below this, which marks a free slot
    static constexpr std::uint32_t stamp_end = UINT32_MAX;

    PartOfContext entry;
    std::uint32_t reading;  // the clock when the count last changed

    static WideSlot free_slot() { return {PartOfContext(), stamp_end}; }
    bool is_free() const { return reading == stamp_end; }
    std::uint64_t key() const { return _key(entry); }
    std::uint32_t count() const { return entry.count(); }
    std::uint32_t stamp() const { return reading; }
    PartOfContext part() const { return entry; }
    void set(std::uint64_t key, std::uint32_t count, std::uint32_t stamp) {
        entry = _entry(key, count);
        reading = stamp;
    }
    void restamp(std::uint32_t stamp) { reading = stamp; }
};
static_assert(sizeof(CompactSlot) == 8 && sizeof(WideSlot) == 12);
}  // namespace

// The table operations for one slot format.
template <typename Slot>
struct ContextTable {
    static Slot* slots(const ContextList& list) { return static_cast<Slot*>(list._slots); }
    static std::size_t kind(std::size_t size_class) { return size_class + (Slot::wide ? SizeClasses::count : 0); }

    static Slot* make(TablePool& pool, std::size_t size_class) {
        const std::uint32_t capacity = _classes.capacity[size_class];
        Slot* table = static_cast<Slot*>(pool.get(kind(size_class), sizeof(Slot) * std::size_t{capacity}));
        std::uninitialized_fill_n(table, capacity, Slot::free_slot());
        return table;
    }

    static void give_back(TablePool& pool, Slot* table, std::size_t size_class) {
        pool.put(table, kind(size_class), sizeof(Slot) * std::size_t{_classes.capacity[size_class]});
    }

    // The slot holding key, or the free slot where it would go.
    static Slot* find(const ContextList& list, std::uint64_t key) {
        Slot* table = slots(list);
        std::uint32_t i = _home(key, list._capacity);
        for (;;) {
            Slot& slot = table[i];
            if (slot.is_free() || slot.key() == key) return &slot;
            if (++i == list._capacity) i = 0;
        }
    }

    // Moves the entries into the next larger table, or the first one large enough for entries.
    static void grow(TablePool& pool, ContextList& list, std::size_t entries) {
        std::size_t size_class = list._slots == nullptr ? 0 : list._size_class + std::size_t{1};
        while (size_class < SizeClasses::count && _overfull(entries, _classes.capacity[size_class])) ++size_class;
        if (size_class >= SizeClasses::count || _classes.capacity[size_class] <= list._capacity) throw std::bad_alloc();
        Slot* const old = slots(list);
        const std::uint32_t old_capacity = list._capacity;
        const std::size_t old_class = list._size_class;
        list._slots = make(pool, size_class);
        list._capacity = _classes.capacity[size_class];
        list._size_class = static_cast<std::uint8_t>(size_class);
        if (old == nullptr) return;
        for (std::uint32_t k = 0; k < old_capacity; ++k)
            if (!old[k].is_free()) *find(list, old[k].key()) = old[k];
        give_back(pool, old, old_class);
    }

    // Only the order of the stamps matters: numbers them 0, 1, ... in that order.
    static void renumber(ContextList& list) {
        Slot* table = slots(list);
        std::vector<Slot*> live;
        live.reserve(list._size);
        for (std::uint32_t k = 0; k < list._capacity; ++k)
            if (!table[k].is_free()) live.push_back(&table[k]);
        std::sort(live.begin(), live.end(), [](const Slot* a, const Slot* b) { return a->stamp() < b->stamp(); });
        for (std::uint32_t k = 0; k < live.size(); ++k) live[k]->restamp(k);
        list._clock = static_cast<std::uint32_t>(live.size());
    }

    // The next stamp; false when the compact stamps would have to be renumbered too often.
    static bool tick(ContextList& list, std::uint32_t& stamp) {
        if (list._clock >= Slot::stamp_end) {
            renumber(list);
            if (!Slot::wide && list._clock > Slot::stamp_end / 2) return false;
        }
        stamp = list._clock++;
        return true;
    }

    // Counts one occurrence, or more of a known word; false, with the entries as they were, when
    // the slots cannot hold it.
    static bool add(TablePool& pool, ContextList& list, const PartOfContext& entry, std::uint32_t more) {
        if (list._slots == nullptr) grow(pool, list, 1);
        const std::uint64_t key = _key(entry);
        Slot* slot = find(list, key);
        std::uint32_t stamp;
        if (slot->is_free()) {
            const std::uint32_t count = std::max<std::uint32_t>(entry.count(), 1);
            if (count > Slot::max_count) return false;
            if (_overfull(std::uint64_t{list._size} + 1, list._capacity)) {
                grow(pool, list, 0);
                slot = find(list, key);
            }
            if (!tick(list, stamp)) return false;
            slot->set(key, count, stamp);
            ++list._size;
            return true;
        }
        const std::uint32_t count = slot->count();
        // a count at its cap no longer moves, and neither does its place
        if (count == PartOfContext::_max_frequency) return true;
        const std::uint64_t total = std::min<std::uint64_t>(std::uint64_t{count} + more, PartOfContext::_max_frequency);
        if (total > Slot::max_count) return false;
        if (!tick(list, stamp)) return false;
        slot->set(key, static_cast<std::uint32_t>(total), stamp);
        return true;
    }

    static void by_last_change(const ContextList& list, std::vector<PartOfContext>& out) {
        const Slot* table = slots(list);
        std::vector<const Slot*> live;
        live.reserve(list._size);
        for (std::uint32_t k = 0; k < list._capacity; ++k)
            if (!table[k].is_free()) live.push_back(&table[k]);
        std::sort(live.begin(), live.end(), [](const Slot* a, const Slot* b) { return a->stamp() < b->stamp(); });
        out.clear();
        for (const Slot* slot : live) out.push_back(slot->part());
    }

    // Starts loading the slot where each entry's search begins.
    static void prefetch(const ContextList& list, std::span<const PartOfContext> entries) {
        const Slot* table = slots(list);
        for (const PartOfContext& entry : entries) __builtin_prefetch(&table[_home(_key(entry), list._capacity)]);
    }

    static void sorted(const ContextList& list, std::vector<PartOfContext>& out, ContextSortSpace& space) {
        using Keyed = ContextSortSpace::Keyed;
        std::vector<Keyed>& counted = space.counted;
        std::vector<std::uint32_t>& once = space.once;
        std::vector<std::uint32_t>& by_stamp = space.by_stamp;
        const Slot* table = slots(list);
        counted.clear();
        once.clear();
        std::uint32_t first = UINT32_MAX, last = 0;
        for (std::uint32_t k = 0; k < list._capacity; ++k) {
            const Slot& slot = table[k];
            if (slot.is_free()) continue;
            const std::uint32_t count = slot.count();
            if (count == 1) {
                once.push_back(k);
                first = std::min(first, slot.stamp());
                last = std::max(last, slot.stamp());
                continue;
            }
            // higher counts first, then the earlier stamp
            const std::uint64_t rank = PartOfContext::_max_frequency - count;
            counted.push_back({(rank << 32) | slot.stamp(), slot.part()});
        }
        std::sort(counted.begin(), counted.end(), [](const Keyed& a, const Keyed& b) { return a.key < b.key; });
        out.clear();
        out.reserve(counted.size() + once.size());
        for (const Keyed& k : counted) out.push_back(k.part);
        if (once.empty()) return;
        // Most entries were seen once and come last, in stamp order. Their stamps are nearly
        // dense (one tick per occurrence), so they are put in place by stamp rather than sorted.
        const std::uint64_t span = std::uint64_t{last} - first + 1;
        if (span <= 4 * std::uint64_t{once.size()} + 64) {
            by_stamp.assign(span, UINT32_MAX);
            for (const std::uint32_t k : once) by_stamp[table[k].stamp() - first] = k;
            for (const std::uint32_t k : by_stamp)
                if (k != UINT32_MAX) out.push_back(table[k].part());
        } else {
            std::sort(once.begin(), once.end(),
                      [table](std::uint32_t a, std::uint32_t b) { return table[a].stamp() < table[b].stamp(); });
            for (const std::uint32_t k : once) out.push_back(table[k].part());
        }
    }
};

using Compact = ContextTable<CompactSlot>;
using Wide = ContextTable<WideSlot>;

ContextTables::ContextTables() : TablePool(2 * SizeClasses::count) {}

void ContextList::_widen(TablePool& pool) {
    _wide = true;
    if (_slots == nullptr) return;
    // the same capacity in wide slots: the entries keep their counts and stamps
    CompactSlot* const old = Compact::slots(*this);
    _slots = Wide::make(pool, _size_class);
    for (std::uint32_t k = 0; k < _capacity; ++k)
        if (!old[k].is_free()) Wide::find(*this, old[k].key())->set(old[k].key(), old[k].count(), old[k].stamp());
    Compact::give_back(pool, old, _size_class);
}

void ContextList::_add(TablePool& pool, const PartOfContext& entry, std::uint32_t more) {
    if (_wide) {
        Wide::add(pool, *this, entry, more);
    } else if (!Compact::add(pool, *this, entry, more)) {
        _widen(pool);
        Wide::add(pool, *this, entry, more);
    }
}

void ContextList::by_last_change(std::vector<PartOfContext>& out) const {
    if (_slots == nullptr)
        out.clear();
    else if (_wide)
        Wide::by_last_change(*this, out);
    else
        Compact::by_last_change(*this, out);
}

void merge_into_context_list(ContextTables& tables, ContextList& list, std::span<const PartOfContext> entries) {
    for (const PartOfContext& entry : entries) list._add(tables, entry, std::max<std::uint32_t>(entry.count(), 1));
}

std::size_t ContextList::_slot_size() const { return _wide ? sizeof(WideSlot) : sizeof(CompactSlot); }

void add_to_context_list(ContextTables& tables, ContextList& list, const PartOfContext& entry) {
    list._add(tables, entry);
}

void add_to_context_list(ContextTables& tables, ContextList& list, std::span<const PartOfContext> entries) {
    if (entries.empty()) return;
    // a new list takes the size of its first window at once
    if (list._slots == nullptr) {
        if (list._wide)
            Wide::grow(tables, list, entries.size());
        else
            Compact::grow(tables, list, entries.size());
    }
    for (const PartOfContext& entry : entries) list._add(tables, entry);
}

void ContextList::sorted(std::vector<PartOfContext>& out, ContextSortSpace& space) const {
    if (_slots == nullptr) {
        out.clear();
    } else if (_wide) {
        Wide::sorted(*this, out, space);
    } else {
        Compact::sorted(*this, out, space);
    }
}

void ContextList::sorted(std::vector<PartOfContext>& out) const {
    ContextSortSpace space;
    sorted(out, space);
}

std::vector<PartOfContext> ContextList::sorted() const {
    std::vector<PartOfContext> out;
    sorted(out);
    return out;
}

void ContextList::prefetch() const {
    // the first lines; a long list's scan keeps the hardware prefetcher going after them
    constexpr std::size_t lines = 32;
    const char* begin = static_cast<const char*>(_slots);
    const char* end = begin + std::min<std::size_t>(_slot_size() * _capacity, 64 * lines);
    for (const char* line = begin; line < end; line += 64) __builtin_prefetch(line);
}

void ContextList::prefetch(std::span<const PartOfContext> entries) const {
    if (_slots == nullptr) return;
    if (_wide)
        Wide::prefetch(*this, entries);
    else
        Compact::prefetch(*this, entries);
}

void ContextList::release(ContextTables& tables) {
    if (_slots != nullptr) {
        if (_wide)
            Wide::give_back(tables, Wide::slots(*this), _size_class);
        else
            Compact::give_back(tables, Compact::slots(*this), _size_class);
    }
    _slots = nullptr;
    _capacity = 0;
    _size = 0;
}

void NGram::prefetch_context_list(const NGramLayout& layout) const {
    if (const ContextList* list = context_list(layout)) __builtin_prefetch(list);
}

void NGram::prefetch_context(const NGramLayout& layout, std::span<const PartOfContext> parts) const {
    if (const ContextList* list = context_list(layout)) list->prefetch(parts);
}

}  // namespace dgx
