// The extraction pass over a datafile in chunks read and extracted on worker threads, each
// with strings of its own. In chunk order the calling thread renumbers each chunk's strings
// into the run's stores (the first-seen order one thread gives), translates its full N-grams,
// hands them to the counting thread, gives its warnings and moves the progress bar, so that
// the run's files and messages are those of reading on one thread.
#pragma once

#include <boost/progress.hpp>
#include <cstddef>
#include <optional>

#include "extract/extractor.h"
#include "read/datafile_input.h"
#include "read/datafile_stats.h"

namespace dgx {

// Whether --threads reads in chunks: a 32-bit build keeps reading on one thread (its address
// space has no room for chunks in flight beside the store).
inline constexpr bool chunked_reading = sizeof(void*) >= 8;

// Counts the full N-grams of a run that counts them alone (no context) over the started input,
// with threads threads reading. bar is the datafile's progress bar (bar_on while it is shown).
// Returns what extract() returns.
std::size_t extract_in_chunks(DatafileInput& input, DataFileStats& stats, const ExtractionTarget& target,
                              unsigned threads, std::optional<boost::progress_display>& bar, bool bar_on);

}  // namespace dgx
