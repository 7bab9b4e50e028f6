/*
 * Moves bytes between a stream and a 64 kB buffer, and feeds them to the checksum in bulk as the
 * buffer is emptied rather than at each call. On the writing side the integer and text calls end
 * in bytes(), which spills a full buffer. On the reading side _fill() sums what was consumed, then
 * refills. Each finish() must come last: it sums what is still outstanding before the stored
 * checksum is written or compared.
 */
#include "util/checked_stream.h"

#include <algorithm>
#include <cstring>

#include "util/hash_mix.h"

namespace dgx {

namespace {
constexpr std::size_t buffer_size = std::size_t(1) << 16;

// The cast to unsigned char matters where char is signed: a byte such as 0x80 would otherwise
// extend its sign over the higher bytes. size is at most 8.
std::uint64_t _load_le(const char* bytes, std::size_t size) {
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < size; ++i) value |= std::uint64_t{static_cast<unsigned char>(bytes[i])} << (8 * i);
    return value;
}
}  // namespace

void StreamChecksum::update(const char* bytes, std::size_t size) {
    _length += size;
    // Completes the word left over from the last call first, so that cuts between calls do not
    // show. With 3 bytes pending and 10 arriving, 5 complete the word and 5 become the new pending
    // ones.
    while (size > 0 && _pending_bytes != 0) {
        _pending |= std::uint64_t{static_cast<unsigned char>(*bytes++)} << (8 * _pending_bytes);
        --size;
        if (++_pending_bytes == 8) {
            _state = hash_mix(_state, _pending);
            _pending = 0;
            _pending_bytes = 0;
        }
    }
    for (; size >= 8; bytes += 8, size -= 8) _state = hash_mix(_state, _load_le(bytes, 8));
    if (size > 0) {
        // Overwriting is right here: bytes left at this point mean the loop above ended with
        // nothing pending.
        _pending = _load_le(bytes, size);
        _pending_bytes = static_cast<unsigned>(size);
    }
}

// Works on copies of the state, so summing can go on afterwards. The length tells apart streams
// whose last words differ only in trailing zero bytes.
std::uint64_t StreamChecksum::value() const { return hash_mix(hash_mix(_state, _pending), _length); }

CheckedWriter::CheckedWriter(std::ostream& out) : _out(out), _buffer(buffer_size) {}

void CheckedWriter::_spill() {
    _sum.update(_buffer.data(), _used);
    _out.write(_buffer.data(), static_cast<std::streamsize>(_used));
    _used = 0;
}

void CheckedWriter::bytes(const void* data, std::size_t size) {
    const char* at = static_cast<const char*>(data);
    while (size > 0) {
        if (_used == _buffer.size()) _spill();
        const std::size_t step = std::min(size, _buffer.size() - _used);
        std::memcpy(_buffer.data() + _used, at, step);
        _used += step;
        at += step;
        size -= step;
    }
}

void CheckedWriter::u16(std::uint16_t value) {
    const char out[2] = {static_cast<char>(value), static_cast<char>(value >> 8)};
    bytes(out, 2);
}

void CheckedWriter::u32(std::uint32_t value) {
    char out[4];
    for (unsigned i = 0; i < 4; ++i) out[i] = static_cast<char>(value >> (8 * i));
    bytes(out, 4);
}

void CheckedWriter::u64(std::uint64_t value) {
    char out[8];
    for (unsigned i = 0; i < 8; ++i) out[i] = static_cast<char>(value >> (8 * i));
    bytes(out, 8);
}

void CheckedWriter::varint(std::uint64_t value) {
    // Ten bytes hold any 64-bit value at 7 bits each. 300 becomes 0xAC 0x02: the low 7 bits with
    // the continuation bit set, then the remaining 2. Zero still takes one byte.
    char out[10];
    std::size_t size = 0;
    do {
        const auto low = static_cast<unsigned char>(value & 0x7F);
        value >>= 7;
        out[size++] = static_cast<char>(value != 0 ? low | 0x80 : low);
    } while (value != 0);
    bytes(out, size);
}

void CheckedWriter::text(std::string_view value) {
    varint(value.size());
    bytes(value.data(), value.size());
}

void CheckedWriter::finish() {
    _spill();
    const std::uint64_t sum = _sum.value();
    char out[8];
    for (unsigned i = 0; i < 8; ++i) out[i] = static_cast<char>(sum >> (8 * i));
    // Goes straight to the stream, since bytes() would count the checksum into itself.
    _out.write(out, 8);
    _out.flush();
}

CheckedReader::CheckedReader(std::istream& in) : _in(in), _buffer(buffer_size) {}

void CheckedReader::_fill() {
    // what was consumed is summed before the buffer is reused
    _sum.update(_buffer.data(), _begin);
    // Unread bytes move to the front, which makes room behind them and invalidates views from
    // ahead(). The ranges may overlap, hence memmove.
    std::memmove(_buffer.data(), _buffer.data() + _begin, _end - _begin);
    _end -= _begin;
    _begin = 0;
    _in.read(_buffer.data() + _end, static_cast<std::streamsize>(_buffer.size() - _end));
    _end += static_cast<std::size_t>(_in.gcount());
}

void CheckedReader::bytes(void* data, std::size_t size) {
    char* at = static_cast<char*>(data);
    while (size > 0) {
        if (_begin == _end) {
            _fill();
            // Still empty after a refill means that the stream gave nothing more.
            if (_begin == _end) throw stream_fault("truncated");
        }
        const std::size_t step = std::min(size, _end - _begin);
        std::memcpy(at, _buffer.data() + _begin, step);
        _begin += step;
        _offset += step;
        at += step;
        size -= step;
    }
}

std::uint8_t CheckedReader::_refilled_u8() {
    std::uint8_t value;
    bytes(&value, 1);
    return value;
}

std::uint64_t CheckedReader::_fixed(std::size_t size) {
    // loaded in place: a copy through bytes() would cost a call to memcpy per number
    if (_end - _begin >= size) {
        const std::uint64_t value = _load_le(_buffer.data() + _begin, size);
        _begin += size;
        _offset += size;
        return value;
    }
    // Reached when the number straddles the end of the buffered bytes; bytes() joins the parts or
    // throws.
    char in[8];
    bytes(in, size);
    return _load_le(in, size);
}

std::uint16_t CheckedReader::u16() { return static_cast<std::uint16_t>(_fixed(2)); }

std::uint32_t CheckedReader::u32() { return static_cast<std::uint32_t>(_fixed(4)); }

std::uint64_t CheckedReader::u64() { return _fixed(8); }

std::uint64_t CheckedReader::varint() {
    return decode_varint([this] { return u8(); });
}

std::string_view CheckedReader::ahead(std::size_t wanted) {
    if (_end - _begin < wanted) _fill();
    return {_buffer.data() + _begin, _end - _begin};
}

std::string CheckedReader::text(std::size_t longest) {
    const std::uint64_t size = varint();
    // Checked before the string is allocated, so a damaged length cannot ask for a huge one.
    if (size > longest) throw stream_fault("a text too long");
    std::string value(static_cast<std::size_t>(size), '\0');
    bytes(value.data(), value.size());
    return value;
}

void CheckedReader::finish() {
    // everything before the stored checksum is summed; the checksum itself is not
    _sum.update(_buffer.data(), _begin);
    std::memmove(_buffer.data(), _buffer.data() + _begin, _end - _begin);
    _end -= _begin;
    _begin = 0;
    const std::uint64_t expected = _sum.value();
    // The checksum may be partly or wholly unbuffered still.
    if (_end < 8) {
        _in.read(_buffer.data() + _end, static_cast<std::streamsize>(_buffer.size() - _end));
        _end += static_cast<std::size_t>(_in.gcount());
    }
    if (_end < 8) throw stream_fault("truncated");
    const std::uint64_t stored = _load_le(_buffer.data(), 8);
    if (stored != expected) throw stream_fault("checksum mismatch");
    // Surplus bytes may already be buffered or still wait in the stream, so both are looked at.
    if (_end > 8 || _in.peek() != std::char_traits<char>::eof()) throw stream_fault("bytes after the end");
}

}  // namespace dgx
