// The loop over the datafiles of a run.
#pragma once

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "buffer.h"

namespace dgx {

class fatal_error : public std::runtime_error {
public:
    explicit fatal_error(const std::string& text) : std::runtime_error(text) {}
    virtual ~fatal_error() = default;
};

struct NamedDataFileStats : DataFileStats {
    std::string name;
};

// Significant digits of the overall progress percentage.
extern std::uint32_t processing_progress_precision;

// Runs the extraction pass over every datafile in turn, with progress messages, per-datafile
// statistics and the optional frequency sort afterwards. Exhausted memory and a full string
// store end the loop with fatal_error.
void process(std::vector<std::string>& files, std::size_t total);

}  // namespace dgx
