#include "util/case_fold.h"

#if DGX_CASE_FOLDING
#include <utf8proc.h>

#include <cstdlib>
#include <memory>
#endif

namespace dgx {

#if DGX_CASE_FOLDING

namespace {

const utf8proc_uint8_t* _bytes(const char* p) {
    // utf8proc reads UTF-8 as unsigned bytes
    return reinterpret_cast<const utf8proc_uint8_t*>(p);
}

// Folds a stretch of valid UTF-8 onto out. Folding maps each code point on its own (no context),
// so stretches can be folded one by one.
void _fold_valid(std::string_view stretch, std::string& out) {
    if (stretch.empty()) return;
    utf8proc_uint8_t* folded = nullptr;
    // CASEFOLD alone: no COMPOSE or DECOMPOSE, so nothing is normalised or reordered
    const utf8proc_ssize_t length =
        utf8proc_map(_bytes(stretch.data()), static_cast<utf8proc_ssize_t>(stretch.size()), &folded, UTF8PROC_CASEFOLD);
    const std::unique_ptr<utf8proc_uint8_t, decltype(&std::free)> owner(folded, &std::free);
    if (length < 0) {
        out.append(stretch);  // not expected for valid UTF-8; keep the bytes rather than lose them
        return;
    }
    out.append(reinterpret_cast<const char*>(folded), static_cast<std::size_t>(length));
}

}  // namespace

bool case_folding_available() { return true; }

void fold_case(std::string_view text, std::string& out) {
    out.clear();
    std::size_t i = 0;
    // ASCII needs no library: A-Z are its only letters that fold
    while (i < text.size() && static_cast<unsigned char>(text[i]) < 0x80) {
        const char c = text[i++];
        out.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c);
    }
    std::size_t start = i;
    while (i < text.size()) {
        utf8proc_int32_t code_point = 0;
        const utf8proc_ssize_t length =
            utf8proc_iterate(_bytes(text.data() + i), static_cast<utf8proc_ssize_t>(text.size() - i), &code_point);
        if (length > 0) {
            i += static_cast<std::size_t>(length);
            continue;
        }
        _fold_valid(text.substr(start, i - start), out);
        out.push_back(text[i++]);
        start = i;
    }
    _fold_valid(text.substr(start), out);
}

std::string case_folding_unicode_version() { return utf8proc_unicode_version(); }

#else

bool case_folding_available() { return false; }

void fold_case(std::string_view text, std::string& out) { out.assign(text); }

std::string case_folding_unicode_version() { return {}; }

#endif

std::string fold_case(std::string_view text) {
    std::string out;
    fold_case(text, out);
    return out;
}

}  // namespace dgx
