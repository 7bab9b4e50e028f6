/*
 * Makes a word sketch in one pass over the counted pairs, followed by a step that groups and
 * sorts. The pass adds every pair to the counts by word and, where the lemma takes part, to its
 * relation counts and a row per relation, direction and collocate. Measures come afterwards,
 * because they need the totals of the whole pass. Rows hold pointers to the store's pairs, so the
 * store must outlive the sketch and keep those records in place.
 */
#include "rate/word_sketch.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <unordered_map>

#include "cli/table_options.h"
#include "read/dependencies.h"
#include "util/hash_mix.h"

namespace dgx {

namespace {

// A pair's member as the sketch reads it: whole indices, in either layout.
struct SketchWord {
    std::uint32_t lemma;
    SketchTag tag;
};

SketchWord _word(const NGram& pair, std::size_t k, const NGramLayout& layout) {
    return {pair.lemma(k, layout), pair.tag(k, layout)};
}

// A (lemma, tag) as one number; the tag is the low 16 bits.
std::uint64_t _word_key(const SketchWord& word) { return (static_cast<std::uint64_t>(word.lemma) << 16) | word.tag; }

// Pair counts by word: linear probing over keys stored plus one, as the walk looks up two words
// per counted pair and a node-based map would chase a pointer for each.
class WordCounts {
public:
    // The size stays a power of two, as the probes wrap with size - 1 as a mask.
    WordCounts() : _slots(1024) {}
    void add(std::uint64_t key, std::uint64_t count) {
        Slot& slot = _find(key);
        if (slot.key == 0) {
            // Key 0 is a real word (lemma 0, tag 0), so the stored value is one higher and 0 is
            // left to mean an empty slot; word keys have 48 bits, so the addition cannot overflow.
            slot.key = key + 1;
            // At most half the slots stay in use, so each probe meets an empty slot and ends. The
            // 513th key makes 1026 > 1024 and doubles the table.
            if (++_used * 2 > _slots.size()) {
                _grow();
                // _grow() replaced the array that slot refers to, so the key, carried over with
                // count 0, is looked up again.
                _find(key).count += count;
                return;
            }
        }
        slot.count += count;
    }
    std::uint64_t get(std::uint64_t key) const {
        const std::size_t mask = _slots.size() - 1;
        for (std::size_t i = hash_mix(hash_mix_seed, key) & mask;; i = (i + 1) & mask) {
            if (_slots[i].key == key + 1) return _slots[i].count;
            if (_slots[i].key == 0) return 0;
        }
    }

private:
    struct Slot {
        std::uint64_t key = 0;
        std::uint64_t count = 0;
    };
    Slot& _find(std::uint64_t key) {
        const std::size_t mask = _slots.size() - 1;
        for (std::size_t i = hash_mix(hash_mix_seed, key) & mask;; i = (i + 1) & mask)
            if (_slots[i].key == key + 1 || _slots[i].key == 0) return _slots[i];
    }
    void _grow() {
        std::vector<Slot> old(_slots.size() * 2);
        // After the swap _slots is the empty doubled array and old the full one; slots move with
        // their counts and _used stays the same.
        old.swap(_slots);
        for (const Slot& slot : old)
            if (slot.key != 0) _find(slot.key - 1) = slot;
    }
    std::vector<Slot> _slots;
    std::size_t _used = 0;
};

// A row's place before its measures are known: relation, direction and collocate.
std::uint64_t _row_key(std::uint8_t relation, SketchDirection direction, const SketchWord& collocate) {
    // Bits 56 to 63 hold the relation, bit 55 the direction and bits 0 to 47 the word, so the
    // parts never overlap and can be cut out again: relation 3 with direction head gives 7 in the
    // top nine bits.
    return (static_cast<std::uint64_t>(relation) << 56) | (static_cast<std::uint64_t>(direction) << 55) |
           _word_key(collocate);
}

double _sort_key(const SketchRow& row, std::size_t column) {
    switch (column) {
        case 0:
            return row.logdice;
        case 1:
            return row.mi;
        case 2:
            return row.mi3;
        case 3:
            return row.t;
        default:
            return static_cast<double>(row.freq);
    }
}

}  // namespace

const char* sketch_direction_name(SketchDirection direction) {
    return direction == SketchDirection::dependent ? "dependent" : "head";
}

// With f = 8, f_x = f_y = 16 and n = 1024, logdice is 14 + log2(16 / 32) = 13, mi is log2(32) = 5,
// mi3 is log2(2048) = 11 and t is 7.75 / sqrt(8), about 2.74. If all counts are 0 the divisions
// give NaN, which the row sort provides for.
SketchMeasures sketch_measures(double f, double f_x, double f_y, double n) {
    SketchMeasures m{};
    m.logdice = 14.0 + std::log2(2.0 * f / (f_x + f_y));
    m.mi = std::log2(f * n / (f_x * f_y));
    m.mi3 = std::log2(f * f * f * n / (f_x * f_y));
    m.t = (f - f_x * f_y / n) / std::sqrt(f);
    return m;
}

WordSketch word_sketch(const NGramStore& store, const StringStores& strings, const SketchQuery& query,
                       const RowSelection* selection) {
    WordSketch sketch;
    // the lemma's index, and which tag indices it may have
    std::optional<std::uint32_t> lemma;
    for (unsigned long l = 0; l < strings.lemmas.size() && !lemma; ++l)
        if (strings.lemmas.view(static_cast<unsigned int>(l)) == query.lemma) lemma = static_cast<std::uint32_t>(l);
    // by tag index: the tag is one the query takes
    std::vector<char> tag_ok(strings.tags.size(), query.tag ? 0 : 1);
    // An asked tag that is not stored leaves every entry 0: no row is made, though lemma_seen can
    // still be true.
    if (query.tag)
        for (unsigned long t = 0; t < strings.tags.size(); ++t)
            if (strings.tags.view(static_cast<SketchTag>(t)) == *query.tag) tag_ok[t] = 1;
    sketch.lemma_seen = lemma.has_value();

    WordCounts words;
    std::unordered_map<std::uint64_t, std::size_t> row_of;
    std::vector<SketchRow> rows;
    std::vector<std::uint64_t> row_keys;
    // by (relation << 1 | direction)
    std::vector<std::uint64_t> relation_freq(512, 0);
    std::vector<char> lemma_tags(strings.tags.size(), 0);
    const NGramLayout& layout = store.layout();
    const NGramStore::Table& pairs = store.table(layout.full_type);
    for (const NGram* pair : pairs) {
        const std::uint64_t f = store.frequency(*pair);
        // member 1 is the head in tree order; looked up by parent all the same
        const bool first_heads = pair->member(0, layout).parent_position == 0;
        const SketchWord head = _word(*pair, first_heads ? 0 : 1, layout);
        const SketchWord dependent = _word(*pair, first_heads ? 1 : 0, layout);
        sketch.pairs += f;
        const std::uint64_t head_key = _word_key(head), dependent_key = _word_key(dependent);
        words.add(head_key, f);
        // The same word in both places counts once, so a pair of frequency 4 adds 4 to that word
        // and not 8.
        if (dependent_key != head_key) words.add(dependent_key, f);
        if (!lemma) continue;
        const bool lemma_heads = head.lemma == *lemma && tag_ok[head.tag];
        const bool lemma_depends = dependent.lemma == *lemma && tag_ok[dependent.tag];
        if (!lemma_heads && !lemma_depends) continue;
        // Added once even when the lemma is both head and dependent; such a pair then goes to both
        // directions below.
        sketch.lemma_freq += f;
        const std::uint8_t relation = pair->member(first_heads ? 1 : 0, layout).dependency_code;
        const bool selected = selection == nullptr || selection->accepts(*pair);
        auto add = [&](SketchDirection direction, const SketchWord& lemma_member, const SketchWord& collocate) {
            lemma_tags[lemma_member.tag] = 1;
            // Added before the selection is looked at: if it refuses pairs worth 30 out of 100,
            // the remaining rows are still measured against 100.
            relation_freq[(std::size_t(relation) << 1) | static_cast<std::size_t>(direction)] += f;
            if (!selected) return;
            const std::uint64_t key = _row_key(relation, direction, collocate);
            // The map holds an index and not a pointer, as rows moves its elements when it grows.
            const auto [at, inserted] = row_of.emplace(key, rows.size());
            if (inserted) {
                rows.emplace_back();
                rows.back().collocate = collocate.lemma;
                rows.back().collocate_tag = collocate.tag;
                row_keys.push_back(key);
            }
            rows[at->second].freq += f;
            rows[at->second].pairs.push_back(pair);
        };
        if (lemma_heads) add(SketchDirection::dependent, head, dependent);
        if (lemma_depends) add(SketchDirection::head, dependent, head);
    }
    for (unsigned t = 0; t < lemma_tags.size(); ++t)
        if (lemma_tags[t]) sketch.lemma_tags.emplace_back(strings.tags.view(static_cast<SketchTag>(t)));
    std::sort(sketch.lemma_tags.begin(), sketch.lemma_tags.end());

    // groups in the order the walk met them first, then ordered
    std::unordered_map<std::size_t, std::size_t> group_of;
    const auto n = static_cast<double>(sketch.pairs);
    for (std::size_t r = 0; r < rows.size(); ++r) {
        SketchRow& row = rows[r];
        // Dropped before a group is made, so a relation with only rarer rows gets no group; the
        // dropped pairs stay in relation_freq.
        if (row.freq < query.min_freq) continue;
        const auto relation = static_cast<std::uint8_t>(row_keys[r] >> 56);
        const auto direction = static_cast<SketchDirection>((row_keys[r] >> 55) & 1);
        const std::size_t group_index = (std::size_t(relation) << 1) | static_cast<std::size_t>(direction);
        row.relation_freq = relation_freq[group_index];
        // The low 55 bits are the collocate's word key, the one its counts were added under.
        row.collocate_freq = words.get(row_keys[r] & ((std::uint64_t(1) << 55) - 1));
        const SketchMeasures m = sketch_measures(static_cast<double>(row.freq), static_cast<double>(row.relation_freq),
                                                 static_cast<double>(row.collocate_freq), n);
        row.logdice = m.logdice;
        row.mi = m.mi;
        row.mi3 = m.mi3;
        row.t = m.t;
        const auto [at, inserted] = group_of.emplace(group_index, sketch.groups.size());
        if (inserted) sketch.groups.push_back({relation, direction, row.relation_freq, {}});
        sketch.groups[at->second].rows.push_back(std::move(row));
    }

    const auto relation_name = [](std::uint8_t code) { return dependency2cstring(code); };
    std::sort(sketch.groups.begin(), sketch.groups.end(), [&](const SketchGroup& a, const SketchGroup& b) {
        if (a.relation_freq != b.relation_freq) return a.relation_freq > b.relation_freq;
        if (const int c = std::strcmp(relation_name(a.relation), relation_name(b.relation)); c != 0) return c < 0;
        return a.direction < b.direction;
    });
    const std::size_t column = query.sort_column;
    for (SketchGroup& group : sketch.groups) {
        // larger keys first, NaN after every number; then freq; then the collocate's bytes and its tag's
        std::sort(group.rows.begin(), group.rows.end(), [&](const SketchRow& a, const SketchRow& b) {
            const double x = _sort_key(a, column), y = _sort_key(b, column);
            const bool x_nan = std::isnan(x), y_nan = std::isnan(y);
            // A NaN compares false with every number, so x > y alone would not give the consistent
            // order that std::sort requires.
            if (x_nan != y_nan) return y_nan;
            if (!x_nan && x != y) return x > y;
            if (a.freq != b.freq) return a.freq > b.freq;
            if (a.collocate != b.collocate)
                if (const int c = strings.lemmas.view(a.collocate).compare(strings.lemmas.view(b.collocate)); c != 0)
                    return c < 0;
            // Two rows of a group differ in lemma or tag, so this last step leaves no ties for
            // std::sort to order freely.
            return strings.tags.view(a.collocate_tag) < strings.tags.view(b.collocate_tag);
        });
        // Cut only after sorting; relation_freq still covers the rows removed.
        if (group.rows.size() > query.top) group.rows.resize(query.top);
    }
    // a group whose every row was cut by --top=0 stays out
    std::erase_if(sketch.groups, [](const SketchGroup& group) { return group.rows.empty(); });
    return sketch;
}

}  // namespace dgx
