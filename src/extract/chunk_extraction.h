// The extraction pass over a datafile in chunks read and extracted on worker threads, each
// with strings of its own. In chunk order the calling thread renumbers each chunk's strings
// into the run's stores (the first-seen order one thread gives); a worker translates its full
// N-grams to those indices, and the calling thread then hands them to the counting thread in
// batches cut by the worker, gives its warnings and moves the progress bar, so that the run's
// files and messages are those of reading on one thread.
#pragma once

#include <boost/progress.hpp>
#include <cstddef>
#include <ios>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "extract/extractor.h"
#include "read/datafile_input.h"
#include "read/datafile_stats.h"

namespace dgx {

// Whether --threads reads in chunks: a 32-bit build keeps reading on one thread (its address
// space has no room for chunks in flight beside the store).
inline constexpr bool chunked_reading = sizeof(void*) >= 8;

// The datafiles of a run's list opened and cut into chunks ahead of the one being read, their
// chunks read on the same workers, so that a list of small datafiles keeps them busy too. Only
// regular files that may_read_ahead allows are opened early; a datafile's messages and counting
// keep their turn.
class ChunkReadAhead {
public:
    ChunkReadAhead(const std::vector<std::string>& files, std::vector<bool> may_read_ahead, const ReadOptions& options,
                   RelationWarnings& warned, const ExtractionTarget& target, unsigned threads);
    ~ChunkReadAhead();
    ChunkReadAhead(const ChunkReadAhead&) = delete;
    ChunkReadAhead& operator=(const ChunkReadAhead&) = delete;

    // The datafile at index in the list, as open_datafile() gives it: opened ahead, or now.
    std::unique_ptr<DatafileInput> open(std::size_t index, std::string& problem);
    // Drops what open() handed out last, unless its reading took it: before the input goes.
    void close();
    // The size the input's start() gave when it was opened ahead (and started then).
    std::optional<std::streamoff> started(const DatafileInput& input) const;

    struct State;
    State& state() { return *_state; }

private:
    std::unique_ptr<State> _state;
};

// Counts the full N-grams of a run that counts them alone (no context) over the started input,
// with threads threads reading. bar is the datafile's progress bar (bar_on while it is shown).
// Returns what extract() returns.
std::size_t extract_in_chunks(DatafileInput& input, DataFileStats& stats, const ExtractionTarget& target,
                              unsigned threads, std::optional<boost::progress_display>& bar, bool bar_on);

}  // namespace dgx
