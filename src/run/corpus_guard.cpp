/*
 * Judges from the start of each existing output file whether writing there would destroy input
 * data. corpus_problem reads up to head_size bytes of a file and hands them to corpus_kind, which
 * tests the binary signatures first and only then looks for a first telling text line, passed on
 * to _line_kind. The outputs are taken in order, and the first one refused ends the check with its
 * message. Nothing is written here and no state is kept between calls.
 */
#include "run/corpus_guard.h"

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "read/compressed.h"
#include "run/count_file.h"

namespace dgx {

namespace {

// Enough for any first line worth telling apart; a head of comments this long holds no corpus
// that a user would name as an output by mistake.
constexpr std::size_t head_size = 1 << 16;

bool _digits(std::string_view text) {
    return !text.empty() && text.find_first_not_of("0123456789") == std::string_view::npos;
}

// A word ID (1), a multiword range (1-2) or an empty node's decimal ID (1.1).
bool _word_id(std::string_view id) {
    const std::size_t mark = id.find_first_of("-.");
    if (mark == std::string_view::npos) return _digits(id);
    // Both sides must be digits, so "1-2" passes while "-1" (empty left side) and "1-2-3" (right
    // side "2-3") fail.
    return _digits(id.substr(0, mark)) && _digits(id.substr(mark + 1));
}

// Keeps empty fields: n separators give n + 1 fields, so "a\t\tb" gives three and an empty line
// one. The fields are views into line and live no longer than its bytes.
std::vector<std::string_view> _split(std::string_view line, std::string_view separators) {
    std::vector<std::string_view> fields;
    for (std::size_t start = 0;;) {
        const std::size_t end = line.find_first_of(separators, start);
        fields.push_back(line.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
        if (end == std::string_view::npos) return fields;
        start = end + 1;
    }
}

CorpusKind _line_kind(std::string_view line) {
    const std::vector<std::string_view> tab_fields = _split(line, "\t");
    if (tab_fields.size() == 10 && _word_id(tab_fields[0])) return CorpusKind::conllu;
    // Must come before the split at blanks, where five TAB-separated fields with one inner blank
    // would count as six.
    if (tab_fields.size() == 5) return CorpusKind::none;
    std::vector<std::string_view> fields;
    // A run of blanks leaves empty fields between its separators; dropping them makes the run
    // count as one.
    for (std::string_view field : _split(line, " \t\v\f\r"))
        if (!field.empty()) fields.push_back(field);
    if (fields.size() == 6 && _digits(fields[0]) && _digits(fields[4])) return CorpusKind::six_column;
    return CorpusKind::none;
}

const char* _what(CorpusKind kind, const char* compression) {
    switch (kind) {
        case CorpusKind::compressed:
            return compression;
        case CorpusKind::count_file:
            return "a count file";
        case CorpusKind::conllu:
            return "a CoNLL-U corpus";
        case CorpusKind::six_column:
            return "a six-column corpus";
        case CorpusKind::none:
            break;
    }
    return "";
}

}  // namespace

CorpusKind corpus_kind(std::string_view head) {
    if (head.size() >= sizeof count_file::magic &&
        std::memcmp(head.data(), count_file::magic, sizeof count_file::magic) == 0)
        return CorpusKind::count_file;
    if (sniff_compression(head) != Compression::none) return CorpusKind::compressed;
    if (head.substr(0, 3) == "\xEF\xBB\xBF") head.remove_prefix(3);
    while (!head.empty()) {
        const std::size_t lf = head.find('\n');
        std::string_view line = head.substr(0, lf);
        head.remove_prefix(lf == std::string_view::npos ? head.size() : lf + 1);
        // Without this a blank line ending in CR LF would pass for content and decide the kind.
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (line.empty() || line.front() == '#') continue;
        return _line_kind(line);
    }
    return CorpusKind::none;
}

std::optional<std::string> corpus_problem(const std::vector<NamedFile>& outputs) {
    for (const NamedFile& output : outputs) {
        std::error_code error;
        // With the error_code overload a path that does not exist gives false instead of throwing.
        if (!std::filesystem::is_regular_file(output.path, error)) continue;
        std::ifstream in(output.path, std::ios::binary);
        std::string head(head_size, '\0');
        in.read(head.data(), static_cast<std::streamsize>(head.size()));
        // Cuts the zero padding off a file shorter than head_size; one that cannot be opened
        // leaves an empty head, hence none.
        head.resize(static_cast<std::size_t>(in.gcount()));
        const CorpusKind kind = corpus_kind(head);
        if (kind == CorpusKind::none || (kind == CorpusKind::count_file && output.role == "--save-counts")) continue;
        // A named string, since _what may return its c_str() pointer.
        const std::string compressed = std::string(compression_name(sniff_compression(head))) + "-compressed data";
        return "The output file of option " + output.role + " holds " + _what(kind, compressed.c_str()) + ": " +
               output.path + "! Give --force to replace it.";
    }
    return std::nullopt;
}

}  // namespace dgx
