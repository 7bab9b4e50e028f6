// What the extraction hands its full N-gram batches to, in corpus order, to be counted while it
// reads on.
#pragma once

#include <cstddef>
#include <exception>

#include "extract/full_ngram_batch.h"
#include "read/datafile_stats.h"

namespace dgx {

class BatchCounter {
public:
    virtual ~BatchCounter() = default;
    // The batch to add the next sentences to.
    virtual FullNGramBatch& filling() = 0;
    // Hands the filling batch over when it is big enough. False once counting has failed:
    // reading on would be in vain.
    virtual bool hand_over() = 0;
    // The sentences counted so far, in the order their batches were handed over.
    virtual std::size_t counted() const = 0;
    // Hands over the ended sentences of the filling batch and waits until every batch is
    // counted or counting has failed; adds the counters of the batches to stats. Returns the
    // failure, or null.
    virtual std::exception_ptr drain(DataFileStats& stats) = 0;
};

}  // namespace dgx
