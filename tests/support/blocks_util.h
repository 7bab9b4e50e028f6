// Splits output datafiles and context files into their per-N-gram blocks, so that runs of the
// 64-bit and the 32-bit build, whose stores walk the N-grams in different orders, can be
// compared block by block.
#pragma once

#include <algorithm>
#include <string>
#include <vector>

#include "test_util.h"

namespace dgx_test {

// Output datafile (and statistics files): the runs of non-empty lines.
inline std::vector<std::string> line_runs(const std::string& text) {
    std::vector<std::string> blocks;
    std::string current;
    for (const std::string& line : lines_of(text)) {
        if (!line.empty()) {
            current += line + "\n";
        } else if (!current.empty()) {
            blocks.push_back(current);
            current.clear();
        }
    }
    if (!current.empty()) blocks.push_back(current);
    return blocks;
}

// Context file of n-member N-grams, read by its structure: n member lines and an empty line;
// for the full type (no "*" member) the narrow context lines and an empty line; the wide
// context lines, an empty line and one more. An empty context list leaves an empty line too, so
// empty lines alone cannot tell blocks apart. Text that breaks the structure comes back as one
// last block starting with "malformed at line".
inline std::vector<std::string> context_blocks(const std::string& text, unsigned n) {
    std::vector<std::string> lines;
    std::string::size_type start = 0;
    while (start < text.size()) {
        const auto end = text.find('\n', start);
        if (end == std::string::npos) break;
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    std::vector<std::string> blocks;
    std::size_t i = 0;
    const auto malformed = [&](std::size_t at) {
        blocks.push_back("malformed at line " + std::to_string(at + 1));
        return blocks;
    };
    // Lines up to the next empty one, which is taken too.
    const auto through_empty = [&](std::size_t& at, std::string& block) {
        while (at < lines.size() && !lines[at].empty()) block += lines[at++] + "\n";
        if (at == lines.size()) return false;
        block += "\n";
        ++at;
        return true;
    };
    // The file ends with one line break after the last block.
    while (i + 1 < lines.size()) {
        std::string block;
        bool full = true;
        for (unsigned k = 1; k <= n; ++k, ++i) {
            const std::string number = std::to_string(k) + "\t";
            if (i >= lines.size() || lines[i].compare(0, number.size(), number) != 0) return malformed(i);
            if (lines[i] == number + "*") full = false;
            block += lines[i] + "\n";
        }
        if (i >= lines.size() || !lines[i].empty()) return malformed(i);
        block += "\n";
        ++i;
        if (full && !through_empty(i, block)) return malformed(i);
        if (!through_empty(i, block)) return malformed(i);
        if (i >= lines.size() || !lines[i].empty()) return malformed(i);
        block += "\n";
        ++i;
        blocks.push_back(block);
    }
    if (i + 1 != lines.size() || !lines[i].empty()) return malformed(i);
    return blocks;
}

inline std::vector<std::string> sorted(std::vector<std::string> blocks) {
    std::sort(blocks.begin(), blocks.end());
    return blocks;
}

}  // namespace dgx_test
