// Count files: a run's whole counting state after its datafiles (docs/count-files.md), written
// by --save-counts and merged where it is listed among the datafiles.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ostream>
#include <string>

#include "cli/config.h"
#include "run/run_state.h"
#include "util/checked_stream.h"

namespace dgx {

namespace count_file {
// The first bytes of every count file; no datafile format or compression starts so.
inline constexpr char magic[8] = {'\x89', 'D', 'G', 'X', 'C', 'N', 'T', '\n'};
inline constexpr std::uint32_t format_version = 1;
// Record tags: the type in the low 7 bits, a rejected full N-gram in the top bit; 0 ends them.
inline constexpr std::uint8_t rejected_flag = 0x80;
inline constexpr std::uint8_t end_of_records = 0;
}  // namespace count_file

// Whether the file at path is a regular file that starts with the count file magic (false when
// it cannot be read).
bool is_count_file(const std::string& path);

// Reads a count file's start: its magic, format and program versions, and returns the counting
// settings' text it carries; throws stream_fault for a file that is not one this program reads.
std::string read_count_file_start(CheckedReader& in);

// Writes the run's counting state (before or after the sub-N-grams are derived: only the
// counted records are written). False when the stream failed.
bool save_counts(std::ostream& out, const Settings& settings, const RunState& run);

// Merges the count file at path into the run as if the datafiles it was made from were counted
// now, and returns its size in bytes. Throws Failure naming the file and the reason when it
// cannot be merged (other settings, another format or program version, truncated, corrupt);
// exhausted memory and a full string store leave as the datafile loop expects them.
std::size_t merge_counts(const std::string& path, const Settings& settings, RunState& run);

// A merge on three threads or more parses its full N-grams in pieces of this many records on
// the others (0: a size that suits the partitions); the tests cut at every record.
void set_piece_records(std::size_t records);

}  // namespace dgx
