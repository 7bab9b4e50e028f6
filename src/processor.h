// The loop over the datafiles of a run.
#pragma once

#include <cstddef>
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

extern std::uint32_t processing_progress_precision;

void process(std::vector<std::string>& files, std::size_t total);

}  // namespace dgx
