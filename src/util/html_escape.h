// Text as it may stand in HTML, between tags or in a double-quoted attribute.
#pragma once

#include <string>
#include <string_view>

namespace dgx {

// Appends text with &, <, >, " and ' written as character references.
inline void append_html_escaped(std::string& out, std::string_view text) {
    for (const char c : text) {
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += "&quot;";
                break;
            case '\'':
                out += "&#39;";
                break;
            default:
                out += c;
        }
    }
}

}  // namespace dgx
