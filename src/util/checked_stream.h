// Binary streams with a running checksum, for files that must be read back exactly as written.
#pragma once

#include <cstddef>
#include <cstdint>
#include <istream>
#include <ostream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace dgx {

// A 64-bit checksum of a byte stream, the same however the bytes are cut into pieces: 8-byte
// little-endian words folded in with hash_mix, the last partial word and the length at the end.
class StreamChecksum {
public:
    void update(const char* bytes, std::size_t size);
    std::uint64_t value() const;

private:
    std::uint64_t _state = 0x9E3779B97F4A7C15ull;
    std::uint64_t _pending = 0;
    unsigned _pending_bytes = 0;
    std::uint64_t _length = 0;
};

// Writes through a buffer, summing every byte; integers little-endian, counts as LEB128 varints.
class CheckedWriter {
public:
    explicit CheckedWriter(std::ostream& out);
    CheckedWriter(const CheckedWriter&) = delete;
    CheckedWriter& operator=(const CheckedWriter&) = delete;

    void bytes(const void* data, std::size_t size);
    void u8(std::uint8_t value) { bytes(&value, 1); }
    void u16(std::uint16_t value);
    void u32(std::uint32_t value);
    void u64(std::uint64_t value);
    void varint(std::uint64_t value);
    // Length as a varint, then the bytes.
    void text(std::string_view value);
    // The checksum of everything written so far, written unsummed as 8 bytes, then a flush.
    void finish();
    // False once the stream failed.
    bool good() const { return _out.good(); }

private:
    void _spill();
    std::ostream& _out;
    std::vector<char> _buffer;
    std::size_t _used = 0;
    StreamChecksum _sum;
};

// Why a stream could not be read as written: names the fault, not the file.
class stream_fault : public std::runtime_error {
public:
    explicit stream_fault(const std::string& what) : std::runtime_error(what) {}
};

// A LEB128 varint of the bytes next() gives; throws stream_fault for one longer than 64 bits.
template <typename Next>
std::uint64_t decode_varint(Next&& next) {
    std::uint64_t value = 0;
    for (unsigned shift = 0;; shift += 7) {
        const std::uint8_t byte = next();
        if (shift == 63 && (byte & 0x7E) != 0) throw stream_fault("a number out of range");
        value |= std::uint64_t{byte & 0x7Fu} << shift;
        if ((byte & 0x80) == 0) return value;
        if (shift == 63) throw stream_fault("a number out of range");
    }
}

// Reads what CheckedWriter wrote, summing every byte; throws stream_fault at the stream's end
// ("truncated") and for a varint longer than 64 bits.
class CheckedReader {
public:
    explicit CheckedReader(std::istream& in);
    CheckedReader(const CheckedReader&) = delete;
    CheckedReader& operator=(const CheckedReader&) = delete;

    void bytes(void* data, std::size_t size);
    // Inline for the buffered byte: a count file's records are mostly single bytes.
    std::uint8_t u8() {
        if (_begin != _end) {
            ++_offset;
            return static_cast<std::uint8_t>(_buffer[_begin++]);
        }
        return _refilled_u8();
    }
    std::uint16_t u16();
    std::uint32_t u32();
    std::uint64_t u64();
    std::uint64_t varint();
    // A text of at most longest bytes (longer ones are a fault).
    std::string text(std::size_t longest);
    // Reads the stored checksum and compares; throws when it differs or bytes follow it.
    void finish();
    // The bytes buffered ahead, at least `wanted` of them (at most 64 kB) unless the stream ends
    // before; they count as read once skip() takes them, so that others may parse them.
    std::string_view ahead(std::size_t wanted);
    // Takes the first size bytes of those ahead() gave.
    void skip(std::size_t size) {
        _begin += size;
        _offset += size;
    }
    // Bytes read so far.
    std::uint64_t offset() const { return _offset; }

private:
    void _fill();
    std::uint8_t _refilled_u8();
    // The little-endian integer of size bytes, from the buffer when it holds them all.
    std::uint64_t _fixed(std::size_t size);
    std::istream& _in;
    std::vector<char> _buffer;
    std::size_t _begin = 0, _end = 0;
    std::uint64_t _offset = 0;
    StreamChecksum _sum;
};

// Reads numbers out of bytes in memory (taken from a CheckedReader's ahead()) with the faults
// CheckedReader throws.
class SpanReader {
public:
    explicit SpanReader(std::string_view bytes) : _at(bytes.data()), _end(bytes.data() + bytes.size()) {}

    std::uint8_t u8() {
        if (_at == _end) throw stream_fault("truncated");
        return static_cast<std::uint8_t>(*_at++);
    }
    std::uint16_t u16() { return static_cast<std::uint16_t>(_fixed(2)); }
    std::uint32_t u32() { return static_cast<std::uint32_t>(_fixed(4)); }
    std::uint64_t varint() {
        return decode_varint([this] { return u8(); });
    }
    bool at_end() const { return _at == _end; }

private:
    std::uint64_t _fixed(std::size_t size) {
        if (static_cast<std::size_t>(_end - _at) < size) throw stream_fault("truncated");
        std::uint64_t value = 0;
        for (std::size_t i = 0; i < size; ++i) value |= std::uint64_t{static_cast<unsigned char>(_at[i])} << (8 * i);
        _at += size;
        return value;
    }
    const char* _at;
    const char* _end;
};

}  // namespace dgx
