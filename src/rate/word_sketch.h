// A word sketch (--sketch): one lemma's collocates grouped by relation and direction, from the
// pairs counted in tree order, with the collocation measures of word sketches.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "rate/row_selection.h"
#include "read/string_stores.h"
#include "store/ngram.h"
#include "store/ngram_store.h"

namespace dgx {

// dependent: the sketch's lemma is the head and the collocate depends on it; head: the lemma
// depends on the collocate.
enum class SketchDirection : std::uint8_t { dependent, head };

const char* sketch_direction_name(SketchDirection direction);

// A whole tag index, in either member layout.
using SketchTag = std::uint16_t;

// One collocate of a relation and direction. freq counts the pairs of the lemma (any of its
// tags, unless one is asked for) with this collocate; relation_freq the lemma's pairs in the
// relation and direction; collocate_freq the pairs the collocate (with its tag) takes part in,
// as head or as dependent, in any relation (a pair with it in both places once).
struct SketchRow {
    std::uint32_t collocate = 0;
    SketchTag collocate_tag = 0;
    std::uint64_t freq = 0;
    std::uint64_t relation_freq = 0;
    std::uint64_t collocate_freq = 0;
    // in the order of sketch_measure_names(): logdice, mi, mi3, t
    double logdice = 0, mi = 0, mi3 = 0, t = 0;
    // the counted pairs the row sums (one per tag of the lemma), in walk order
    std::vector<const NGram*> pairs;
};

struct SketchGroup {
    std::uint8_t relation = 0;  // dependency code
    SketchDirection direction = SketchDirection::dependent;
    std::uint64_t relation_freq = 0;
    std::vector<SketchRow> rows;
};

struct WordSketch {
    // the pairs the lemma takes part in (each pair once), and every counted pair (N)
    std::uint64_t lemma_freq = 0;
    std::uint64_t pairs = 0;
    // whether the lemma was counted at all, and its tags that take part in a pair, by bytes
    bool lemma_seen = false;
    std::vector<std::string> lemma_tags;
    // by relation_freq, largest first, then relation name and direction
    std::vector<SketchGroup> groups;
};

struct SketchQuery {
    // as the run counted lemmas (folded under --lower), and a tag as counted, or any tag
    std::string lemma;
    std::optional<std::string> tag;
    // -tf: the least freq of a row
    std::uint64_t min_freq = 0;
    // an index into sketch_measure_names(), or sort_by_frequency; rows per group
    std::size_t sort_column = 0;
    std::size_t top = 25;
};

// logDice, MI, MI3 and t of f, f_x, f_y and N (see docs/measures.md), in the order of
// sketch_measure_names().
struct SketchMeasures {
    double logdice, mi, mi3, t;
};
SketchMeasures sketch_measures(double f, double f_x, double f_y, double n);

// The sketch of the pairs of a store counted at n = 2 in tree order (member 1 the head, member 2
// its dependent): one pass over every counted pair for the marginals and the lemma's rows; only
// pairs the selection (when given) accepts make rows, but every pair counts in the marginals.
WordSketch word_sketch(const NGramStore& store, const StringStores& strings, const SketchQuery& query,
                       const RowSelection* selection = nullptr);

}  // namespace dgx
