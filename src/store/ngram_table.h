// The store's table, chosen once at compile time.
#pragma once

#include "cli/config.h"
#include "store/ngram.h"
#include "store/ngram_hash.h"
#include "util/chained_hash_set.h"
#include "util/hash_vector.h"

namespace dgx {

// The store's table: the tuned HashVector of the 64-bit build, the chained set of the 32-bit one.
#if DGX_STORE_TUNING
using NGramTable = HashVector<NGram*, NGramHasher>;
#else
using NGramTable = ChainedHashSet<NGram*, NGramHasher32>;
#endif

}  // namespace dgx
