#include "store/ngram.h"

#include <bit>
#include <cstring>

#include "cli/config.h"
#include "read/dependencies.h"

namespace dgx {

bool NGram::_context_tracing_on = false;
std::uint8_t NGram::_types_count = 0;
std::uint8_t NGram::_full_ngram_type = 0;
std::vector<std::uint8_t> NGram::_members_count;
std::vector<std::uint64_t> NGram::_ngrams_memory_sizes;
std::map<const NGram*, std::uint64_t> NGram::_overflows;

char* NGramToken::_ngram_space = nullptr;
std::size_t NGramToken::_ngram_space_size = 0;

void NGram::init() {
    const unsigned n = settings::n;
    _context_tracing_on = settings::context_tracing_on();
    _types_count = static_cast<std::uint8_t>(1u << n);
    _members_count.clear();
    for (unsigned t = 0; t < _types_count; ++t)
        _members_count.push_back(static_cast<std::uint8_t>(std::popcount(static_cast<std::uint8_t>(t))));
    _full_ngram_type = static_cast<std::uint8_t>(~(0xFFu << n));
    _ngrams_memory_sizes.clear();
    for (unsigned m = 0; m <= n; ++m) _ngrams_memory_sizes.push_back(_header_size + _member_size * m);
    if (_context_tracing_on)
        for (unsigned m = 1; m <= n; ++m) _ngrams_memory_sizes[m] += sizeof(ContextList*);
}

NGram::NGram(const MemberList& list, std::uint8_t type) : _header(1) {
    _type(type);
    const std::size_t n = list.size();
    Member* out = members();
    for (std::size_t j = 0; j < n; ++j) {
        if (!((static_cast<unsigned>(type) >> (n - 1 - j)) & 1u)) continue;
        const auto& [parent, word] = list[j];
        Member member;
        member.tagged_lemma = TaggedLemma::make(word->lemma, word->tag);
        member.parent_position = parent;
        member.dependency_code = parent != 0 ? word->dependency : dependency::head;
        std::memcpy(static_cast<void*>(out++), &member, sizeof(Member));
    }
    if (_context_tracing_on && members_count() != 0) _clear_context_slot();
}

NGram::NGram(const NGram& ngram, std::uint8_t type) : _header(ngram._header) {
    const std::size_t n = ngram.members_count();
    _type(type);
    const char* in = reinterpret_cast<const char*>(ngram.members());
    char* out = reinterpret_cast<char*>(members());
    for (std::size_t j = 0; j < n; ++j) {
        if (!((static_cast<unsigned>(type) >> (n - 1 - j)) & 1u)) continue;
        // memmove: a projection of the token onto itself overlaps
        std::memmove(out, in + _member_size * j, _member_size);
        out += _member_size;
    }
    if (_context_tracing_on && members_count() != 0) _clear_context_slot();
}

NGram::NGram(const NGram& ngram) : _header(ngram._header) {
    std::memmove(reinterpret_cast<char*>(members()), reinterpret_cast<const char*>(ngram.members()),
                 _member_size * static_cast<std::size_t>(members_count()));
    if (_context_tracing_on && members_count() != 0) _clear_context_slot();
}

std::uint64_t NGram::_overflowed_frequency() const {
    auto found = _overflows.find(this);
    const std::uint64_t overflow = found == _overflows.end() ? 0 : found->second;
    const std::uint64_t count = counter();
    return overflow > Overflow::_max_value - count ? Overflow::_max_value : overflow + count;
}

void NGram::inc() {
    if (counter() < _max_frequency) {
        ++_header;
        return;
    }
    auto [entry, inserted] = _overflows.try_emplace(this, _max_frequency);
    if (!inserted)
        entry->second = entry->second > Overflow::_max_value - _max_frequency ? Overflow::_max_value
                                                                              : entry->second + _max_frequency;
    const std::uint8_t t = type();
    _header = 0;
    _type(t);
    _header |= static_cast<std::uint32_t>(_overflow_flag_mask) << 24;
    ++_header;
}

ContextList* NGram::_context_list() const {
    ContextList* list;
    std::memcpy(&list, _context_slot(), sizeof list);
    return list;
}

void NGram::_clear_context_slot() {
    ContextList* none = nullptr;
    std::memcpy(_context_slot(), &none, sizeof none);
}

void NGram::release_context() {
    if (!_context_tracing_on || members_count() == 0) return;
    // The list itself stays in the process-wide list of lists; its entries go.
    if (ContextList* list = _context_list()) list->release();
    _clear_context_slot();
}

const ContextList* NGram::context_list() const {
    if (!_context_tracing_on || members_count() == 0) return nullptr;
    return _context_list();
}

std::vector<PartOfContext> NGram::context() const {
    const ContextList* list = context_list();
    return list ? list->sorted() : std::vector<PartOfContext>();
}

bool operator==(const NGram& a, const NGram& b) {
    if (a.type() != b.type()) return false;
    const std::size_t m = a.members_count();
    const NGram::Member* x = a.members();
    const NGram::Member* y = b.members();
    for (std::size_t k = 0; k < m; ++k) {
        if (x[k].lemma() != y[k].lemma() || x[k].parent_position != y[k].parent_position ||
            x[k].dependency_code != y[k].dependency_code || x[k].tag() != y[k].tag())
            return false;
    }
    return true;
}

bool operator<(const NGram& a, const NGram& b) {
    if (a.type() != b.type()) return a.type() < b.type();
    const std::size_t m = a.members_count();
    const NGram::Member* x = a.members();
    const NGram::Member* y = b.members();
    for (std::size_t k = 0; k < m; ++k) {
        if (x[k].lemma() != y[k].lemma()) return x[k].lemma() < y[k].lemma();
        if (x[k].parent_position != y[k].parent_position) return x[k].parent_position < y[k].parent_position;
        if (x[k].dependency_code != y[k].dependency_code) return x[k].dependency_code < y[k].dependency_code;
        if (x[k].tag() != y[k].tag()) return x[k].tag() < y[k].tag();
    }
    return false;
}

void NGramToken::init() {
    const std::size_t size = NGram::_ngrams_memory_sizes.empty() ? 0 : NGram::_ngrams_memory_sizes.back();
    if (_ngram_space != nullptr && size == _ngram_space_size) return;
    delete[] _ngram_space;
    _ngram_space = nullptr;
    _ngram_space = new char[size == 0 ? 1 : size];
    _ngram_space_size = size;
}

NGram* NGramToken::get(const NGram* ngram, std::uint8_t type) {
    if (_ngram_space == nullptr) return nullptr;
    return new (_ngram_space) NGram(*ngram, type);
}

NGram* NGramToken::get(const MemberList& members, std::uint8_t type) {
    if (_ngram_space == nullptr) return nullptr;
    return new (_ngram_space) NGram(members, type);
}

}  // namespace dgx
