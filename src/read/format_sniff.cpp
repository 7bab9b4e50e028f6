/*
 * Decides from the first meaningful line whether a datafile is CoNLL-U or the six-column format,
 * and makes the bytes used for that readable again. sniff_source gathers blocks into head until
 * sniff_format can answer. ReplayBuf then presents head followed by the rest of the source as one
 * unbroken stream, keeping a read error met while sniffing for the point where it belongs.
 */
#include "read/format_sniff.h"

#include <algorithm>
#include <ios>

namespace dgx {

namespace {

constexpr std::size_t block_size = 1 << 16;
// A head of only comments this long is not worth reading further: the six-column format it is.
constexpr std::size_t longest_head = 1 << 20;

bool _conllu_line(std::string_view line) {
    std::size_t fields = 0;
    for (std::size_t start = 0;;) {
        const std::size_t tab = line.find('\t', start);
        const std::size_t end = tab == std::string_view::npos ? line.size() : tab;
        // An empty field rules the format out, and that includes the one after a trailing TAB.
        if (end == start) return false;
        ++fields;
        if (tab == std::string_view::npos) break;
        start = tab + 1;
    }
    return fields == 10;
}

}  // namespace

// No value means that more bytes are needed. With complete set there is always an answer, which is
// what ends the loop in sniff_source.
std::optional<DatafileFormat> sniff_format(std::string_view head, bool complete) {
    if (head.substr(0, 3) == "\xEF\xBB\xBF") head.remove_prefix(3);
    while (!head.empty()) {
        const std::size_t lf = head.find('\n');
        // A line without its line feed may still grow: nine fields now could be ten after the next
        // block.
        if (lf == std::string_view::npos && !complete) return std::nullopt;
        std::string_view line = head.substr(0, lf);
        head.remove_prefix(lf == std::string_view::npos ? head.size() : lf + 1);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (line.empty() || line.front() == '#') continue;
        return _conllu_line(line) ? DatafileFormat::conllu : DatafileFormat::dep;
    }
    return complete ? std::optional(DatafileFormat::dep) : std::nullopt;
}

DatafileFormat sniff_source(std::streambuf& source, std::string& head, bool& read_error) {
    read_error = false;
    for (;;) {
        const std::size_t had = head.size();
        head.resize(had + block_size);
        std::streamsize got = 0;
        try {
            got = source.sgetn(head.data() + had, static_cast<std::streamsize>(block_size));
        } catch (...) {
            read_error = true;
        }
        // Cuts head back to what arrived. When the read throws, got is still 0, so nothing from
        // that block is kept.
        head.resize(had + static_cast<std::size_t>(std::max<std::streamsize>(got, 0)));
        // A short read does not count as the end; only a read that brings nothing does, or a head
        // of 1048576 bytes, which is 16 full blocks.
        const bool complete = got <= 0 || head.size() >= longest_head;
        if (const auto format = sniff_format(head, complete)) return *format;
    }
}

ReplayBuf::ReplayBuf(std::string head, std::streambuf& source, bool read_error)
    : _head(std::move(head)), _source(source), _read_error(read_error) {}

const std::string& ReplayBuf::damage() const {
    // Static, so the reference returned stays valid when the source reports no damage.
    static const std::string none;
    const auto* report = dynamic_cast<const DamageReport*>(&_source);
    return report != nullptr ? report->damage() : none;
}

// Serves the head once, then the source block by block. The error test stands between the two, so
// the head is offered before the failure is raised.
ReplayBuf::int_type ReplayBuf::underflow() {
    if (gptr() < egptr()) return traits_type::to_int_type(*gptr());
    if (!_head_given) {
        _head_given = true;
        if (!_head.empty()) {
            // The get area points into _head itself, so that string must not change while it is
            // being read.
            setg(_head.data(), _head.data(), _head.data() + _head.size());
            return traits_type::to_int_type(*gptr());
        }
    }
    if (_read_error) throw std::ios_base::failure("read error");
    if (_block == nullptr) _block = std::make_unique<char[]>(block_size);
    const std::streamsize got = _source.sgetn(_block.get(), static_cast<std::streamsize>(block_size));
    if (got <= 0) return traits_type::eof();
    setg(_block.get(), _block.get(), _block.get() + got);
    return traits_type::to_int_type(*gptr());
}

}  // namespace dgx
