// The store's table, chosen once at compile time.
#pragma once

#include "cli/store_variant.h"
#include "store/ngram.h"
#include "store/ngram_hash.h"
#include "util/chained_hash_set.h"
#include "util/hash_vector.h"

namespace dgx {

// The store's table, as cli/store_variant.h chooses.
#if DGX_CHAINED_STORE
using NGramTable = ChainedHashSet<NGram*, NGramHasher32>;
#else
using NGramTable = HashVector<NGram*, NGramHasher>;
#endif

}  // namespace dgx
