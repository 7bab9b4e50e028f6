/*
 * Reads a descriptor in blocks and decodes compressed data behind the same stream buffer
 * interface. The first bytes can be peeked at and sniffed without being consumed, so a
 * DecompressBuf built afterwards on the same FdBuf still receives the signature. It takes whole
 * blocks from there and runs them through a Decoder until output appears. Read errors throw, while
 * damaged data ends the output and leaves a message.
 */
#include "read/compressed.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ios>
#include <stdexcept>

namespace dgx {

namespace {

constexpr std::size_t block_size = 1 << 16;

bool _starts(std::string_view bytes, std::string_view signature) {
    return bytes.size() >= signature.size() && bytes.substr(0, signature.size()) == signature;
}

}  // namespace

Compression sniff_compression(std::string_view bytes) {
    using namespace std::string_view_literals;
    if (_starts(bytes, "\x1F\x8B"sv)) return Compression::gzip;
    // The literal is split because the \x escape would otherwise take the 7 as another hex digit.
    // The sv suffix keeps the closing NUL, which is part of the signature.
    if (_starts(bytes,
                "\xFD"
                "7zXZ\0"sv))
        return Compression::xz;
    if (_starts(bytes, "\x28\xB5\x2F\xFD"sv)) return Compression::zstd;
    // The fourth byte of a bzip2 stream is its block size digit, so BZh0 or a bare BZh is not
    // recognised.
    if (_starts(bytes, "BZh"sv) && bytes.size() >= 4 && bytes[3] >= '1' && bytes[3] <= '9') return Compression::bzip2;
    return Compression::none;
}

const char* compression_name(Compression kind) {
    switch (kind) {
        case Compression::gzip:
            return "gzip";
        case Compression::xz:
            return "xz";
        case Compression::zstd:
            return "zstd";
        case Compression::bzip2:
            return "bzip2";
        case Compression::none:
            break;
    }
    return "none";
}

bool compression_supported(Compression kind) { return kind != Compression::none && decoders_available(); }

FdBuf::FdBuf(int fd, bool owned) : _fd(fd), _owned(owned), _block(new char[block_size]) {
    setg(_block.get(), _block.get(), _block.get());
}

FdBuf::~FdBuf() {
    if (_owned) ::close(_fd);
}

// Moves the unread bytes to the front and reads in after them. There must be room left: with a
// full block unread, read would be asked for 0 bytes and its 0 taken for the end. peek calls this
// only while it has fewer than n bytes, the other callers only when nothing is unread.
bool FdBuf::_read_more() {
    char* base = _block.get();
    const auto have = static_cast<std::size_t>(egptr() - gptr());
    if (gptr() != base) {
        std::memmove(base, gptr(), have);
        setg(base, base, base + have);
    }
    for (;;) {
        const ssize_t got = ::read(_fd, base + have, block_size - have);
        if (got < 0) {
            // A signal interrupted the call before any data came, so the same read is tried again.
            if (errno == EINTR) continue;
            throw std::ios_base::failure("read error");
        }
        if (got == 0) return false;
        _read += static_cast<std::uint64_t>(got);
        setg(base, base, base + have + static_cast<std::size_t>(got));
        return true;
    }
}

std::string_view FdBuf::peek(std::size_t n) {
    // The block can hold no more than this. One read may bring less than asked, as from a pipe,
    // hence the loop below.
    n = std::min(n, block_size);
    while (static_cast<std::size_t>(egptr() - gptr()) < n && _read_more()) {
    }
    return {gptr(), std::min(n, static_cast<std::size_t>(egptr() - gptr()))};
}

std::string_view FdBuf::take_block() {
    if (gptr() == egptr() && !_read_more()) return {};
    std::string_view block(gptr(), static_cast<std::size_t>(egptr() - gptr()));
    // Marks the bytes as consumed but leaves them in place: the returned view holds until the next
    // read into the block.
    setg(eback(), egptr(), egptr());
    return block;
}

FdBuf::int_type FdBuf::underflow() {
    if (gptr() == egptr() && !_read_more()) return traits_type::eof();
    return traits_type::to_int_type(*gptr());
}

// Returns what is buffered without topping it up, so a count below n does not mean the end; for a
// positive n, 0 does.
std::streamsize FdBuf::xsgetn(char* s, std::streamsize n) {
    const auto avail = std::min<std::streamsize>(n, egptr() - gptr());
    if (avail > 0) {
        std::memcpy(s, gptr(), static_cast<std::size_t>(avail));
        gbump(static_cast<int>(avail));
        return avail;
    }
    // nothing buffered: read straight into the caller's block
    for (;;) {
        const ssize_t got = ::read(_fd, s, static_cast<std::size_t>(n));
        if (got < 0) {
            if (errno == EINTR) continue;
            throw std::ios_base::failure("read error");
        }
        _read += static_cast<std::uint64_t>(got);
        return got;
    }
}

namespace {

std::unique_ptr<Decoder> _make_decoder(Compression kind) {
    switch (kind) {
        case Compression::gzip:
            return make_gzip_decoder();
        case Compression::xz:
            return make_xz_decoder();
        case Compression::zstd:
            return make_zstd_decoder();
        case Compression::bzip2:
            return make_bzip2_decoder();
        case Compression::none:
            break;
    }
    return nullptr;
}

}  // namespace

DecompressBuf::DecompressBuf(FdBuf& source, Compression kind)
    : _source(source), _codec(_make_decoder(kind)), _out(new char[block_size]) {
    // Refusing a missing decoder here lets _decode use _codec without a check.
    if (_codec == nullptr) throw std::invalid_argument("compression not supported");
    setg(_out.get(), _out.get(), _out.get());
}

DecompressBuf::~DecompressBuf() = default;

// Fills up to cap bytes at out; 0 only at the end of the decoded input.
std::size_t DecompressBuf::_decode(unsigned char* out, std::size_t cap) {
    std::size_t out_left = cap;
    // Ends as soon as a step yields output, so the result may be less than cap. A stream that
    // decodes to nothing does not end the loop, which goes on to the next stream.
    while (!_done && out_left == cap) {
        if (_in_left == 0 && !_source_end) {
            const std::string_view block = _source.take_block();
            _in = reinterpret_cast<const unsigned char*>(block.data());
            _in_left = block.size();
            // Only an empty block tells the end, so the last bytes have been offered to the
            // decoder before this is set.
            _source_end = block.empty();
        }
        if (!_in_stream) {
            // the end of a stream at the end of the input is the clean end
            if (_in_left == 0 && _source_end) {
                _done = true;
                break;
            }
            if (_in_left == 0) continue;
            // Bytes that follow a finished stream are taken as the start of another one, which
            // needs a fresh decoder state.
            _codec->restart();
            _in_stream = true;
        }
        const std::size_t in_before = _in_left;
        const Decoder::Status status = _codec->step(_in, _in_left, out, out_left, _source_end);
        if (status == Decoder::Status::error) {
            // Output made in the same step is still returned by this call; the next call returns
            // 0.
            _damage = "corrupt data: " + _codec->message;
            _done = true;
        } else if (status == Decoder::Status::stream_end) {
            _in_stream = false;
        } else if (_in_left == in_before && out_left == cap) {
            // no step forward: the input ends inside a stream, or the decoder is stuck on it
            if (_source_end) {
                _damage = "unexpected end of data";
                _done = true;
            } else if (_in_left > 0) {
                _damage = "corrupt data";
                _done = true;
            }
        }
    }
    return cap - out_left;
}

DecompressBuf::int_type DecompressBuf::underflow() {
    if (gptr() < egptr()) return traits_type::to_int_type(*gptr());
    char* base = _out.get();
    const std::size_t got = _decode(reinterpret_cast<unsigned char*>(base), block_size);
    setg(base, base, base + got);
    return got == 0 ? traits_type::eof() : traits_type::to_int_type(*base);
}

// Output left over from underflow goes out first, since decoding into s before that would put
// later bytes ahead of earlier ones.
std::streamsize DecompressBuf::xsgetn(char* s, std::streamsize n) {
    const auto avail = std::min<std::streamsize>(n, egptr() - gptr());
    if (avail > 0) {
        std::memcpy(s, gptr(), static_cast<std::size_t>(avail));
        gbump(static_cast<int>(avail));
        return avail;
    }
    // nothing buffered: decode straight into the caller's block
    return static_cast<std::streamsize>(_decode(reinterpret_cast<unsigned char*>(s), static_cast<std::size_t>(n)));
}

}  // namespace dgx
