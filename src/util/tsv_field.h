// One field of a tab-separated table, quoted CSV-style where a reader's defaults would split or
// misread it.
#pragma once

#include <string>
#include <string_view>

namespace dgx {

// A field holding a double quote, a TAB, a CR or a LF.
inline bool tsv_needs_quotes(std::string_view field) {
    for (const char c : field) {
        // all four are at most '"': one comparison passes nearly every byte of a word
        if (static_cast<unsigned char>(c) <= '"' && (c == '"' || c == '\t' || c == '\r' || c == '\n')) return true;
    }
    return false;
}

// Appends field to out: as it is, or in double quotes with inner quotes doubled.
inline void append_tsv_field(std::string& out, std::string_view field) {
    if (!tsv_needs_quotes(field)) {
        out.append(field);
        return;
    }
    out.push_back('"');
    for (const char c : field) {
        if (c == '"') out.push_back('"');
        out.push_back(c);
    }
    out.push_back('"');
}

}  // namespace dgx
