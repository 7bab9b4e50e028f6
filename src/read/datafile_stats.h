// Counters of a datafile.
#pragma once

#include <cstddef>
#include <string>

namespace dgx {

// Counters of one datafile; the buffer fills words and sentences.
struct DataFileStats {
    std::size_t words = 0;
    std::size_t sentences = 0;
    std::size_t extracted = 0;
    std::size_t passed = 0;
    std::size_t filtered = 0;
};

// The counters of a datafile processed completely, under its path as the run printed it.
struct NamedDataFileStats : DataFileStats {
    std::string name;
};

}  // namespace dgx
