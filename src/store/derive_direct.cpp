// Every sub-type projected from the full N-grams, one after the other: what the derivation from
// parents' groups on any number of threads must equal.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "store/derive_grouping.h"
#include "store/ngram_store.h"
#include "store/sub_ngram_deriver.h"
#include "util/cancel.h"
#include "util/huge_pages.h"
#include "util/work_pool.h"

namespace dgx {

void NGramStore::derive_directly(MultiRulesFilter& filter, const TagStore& tags) {
    const std::uint8_t full = _layout.full_type;
    if (_tables.size() <= full || full == 0) return;
    const RecordDirectory& directory = full_directory();
    const std::size_t total = directory.size();
    _tables[full].release_lookup();
    for (Table& rejected : _rejected) rejected.release_lookup();
    const Table& accepted = _tables[full];
    const std::vector<std::uint32_t> ranks = derivation::walk_ranks(accepted, directory);
    // each record's piece for the type at hand (pieces are fewer than 2^16)
    static_assert(derivation::max_pieces <= 65536);
    std::unique_ptr<std::uint16_t[]> piece_of(new std::uint16_t[std::max<std::size_t>(total, 1)]);
    advise_huge_pages(piece_of.get(), total * sizeof(std::uint16_t));

    derivation::Scratch scratch;
    WorkPool pool(1);
    const derivation::TypeWork work{pool, piece_of.get(), scratch};
    SubNGramCounts counts;
    counts.init(_layout.types_count, frequency(*header()) > UINT32_MAX);
    const derivation::Derivation d{directory, _overflows, ranks, accepted.size(), _layout.n,
                                   filter,    tags,       counts, _layout.wide};
    for (unsigned t = 1; t < full; ++t) {
        check_cancel();
        counts.allocate(t, accepted.size());
        derivation::derive_from_full(d, work, static_cast<std::uint8_t>(t));
    }
    counts._distinct[full] = accepted.size();
    _derived = std::move(counts);
}

}  // namespace dgx
