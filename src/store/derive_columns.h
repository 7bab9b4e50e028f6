// Columns of the sub-N-gram counts that NGramStore::derive works out from the full N-grams.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace dgx {

// The sub-N-gram counts derived from the full N-grams: per sub-type, the number of distinct
// sub-N-grams and, for every accepted full N-gram in walk order, the count of its projection.
class SubNGramCounts {
public:
    // Cells are 32 bits wide while every count fits, which the number of extractions bounds.
    void init(std::size_t types, bool wide);
    // Room for the cells of one type, for ngrams full N-grams.
    void allocate(std::size_t type, std::size_t ngrams);
    bool empty() const { return _distinct.empty(); }
    std::uint64_t cell(std::size_t type, std::size_t rank) const {
        return _wide ? _wide_columns[type][rank] : _narrow_columns[type][rank];
    }
    void set(std::size_t type, std::size_t rank, std::uint64_t value) {
        if (_wide)
            _wide_columns[type][rank] = value;
        else
            _narrow_columns[type][rank] = static_cast<std::uint32_t>(value);
    }
    std::vector<std::size_t> _distinct;

private:
    bool _wide = false;
    // Every accepted full N-gram's cell is written, so the columns start uninitialised.
    std::vector<std::unique_ptr<std::uint32_t[]>> _narrow_columns;
    std::vector<std::unique_ptr<std::uint64_t[]>> _wide_columns;
};

}  // namespace dgx
