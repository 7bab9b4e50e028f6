#include "read/compressed.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ios>
#include <new>
#include <stdexcept>

#if DGX_COMPRESSION
#include <bzlib.h>
#include <isa-l/igzip_lib.h>
#include <lzma.h>
#include <zstd.h>
#endif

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
    if (_starts(bytes,
                "\xFD"
                "7zXZ\0"sv))
        return Compression::xz;
    if (_starts(bytes, "\x28\xB5\x2F\xFD"sv)) return Compression::zstd;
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

bool compression_supported(Compression kind) {
#if DGX_COMPRESSION
    return kind != Compression::none;
#else
    (void)kind;
    return false;
#endif
}

FdBuf::FdBuf(int fd, bool owned) : _fd(fd), _owned(owned), _block(new char[block_size]) {
    setg(_block.get(), _block.get(), _block.get());
}

FdBuf::~FdBuf() {
    if (_owned) ::close(_fd);
}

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
    n = std::min(n, block_size);
    while (static_cast<std::size_t>(egptr() - gptr()) < n && _read_more()) {
    }
    return {gptr(), std::min(n, static_cast<std::size_t>(egptr() - gptr()))};
}

std::string_view FdBuf::take_block() {
    if (gptr() == egptr() && !_read_more()) return {};
    std::string_view block(gptr(), static_cast<std::size_t>(egptr() - gptr()));
    setg(eback(), egptr(), egptr());
    return block;
}

FdBuf::int_type FdBuf::underflow() {
    if (gptr() == egptr() && !_read_more()) return traits_type::eof();
    return traits_type::to_int_type(*gptr());
}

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

#if DGX_COMPRESSION
namespace {

using Status = DecompressBuf::Codec::Status;

// Intel's ISA-L inflates two to three times as fast as zlib, which keeps a gzip datafile close
// to the plain file's reading time.
class GzipCodec : public DecompressBuf::Codec {
public:
    GzipCodec() : _s(std::make_unique<inflate_state>()) { restart(); }
    void restart() override {
        isal_inflate_init(_s.get());
        _s->crc_flag = ISAL_GZIP;
    }
    Status step(const unsigned char*& in, std::size_t& in_left, unsigned char*& out, std::size_t& out_left,
                bool) override {
        // the library takes non-const pointers but does not write through next_in
        _s->next_in = const_cast<unsigned char*>(in);
        _s->avail_in = static_cast<std::uint32_t>(std::min<std::size_t>(in_left, block_size));
        _s->next_out = out;
        _s->avail_out = static_cast<std::uint32_t>(std::min<std::size_t>(out_left, 1u << 30));
        const std::uint32_t in_given = _s->avail_in, out_given = _s->avail_out;
        const int ret = isal_inflate(_s.get());
        in += in_given - _s->avail_in;
        in_left -= in_given - _s->avail_in;
        out += out_given - _s->avail_out;
        out_left -= out_given - _s->avail_out;
        if (ret >= 0 && ret != ISAL_NEED_DICT)
            return _s->block_state == ISAL_BLOCK_FINISH ? Status::stream_end : Status::more;
        switch (ret) {
            case ISAL_INVALID_BLOCK:
                message = "invalid block type";
                break;
            case ISAL_INVALID_SYMBOL:
                message = "invalid code";
                break;
            case ISAL_INVALID_LOOKBACK:
                message = "invalid distance";
                break;
            case ISAL_INVALID_WRAPPER:
            case ISAL_UNSUPPORTED_METHOD:
                message = "invalid gzip header";
                break;
            case ISAL_INCORRECT_CHECKSUM:
                message = "incorrect data check";
                break;
            default:
                message = "corrupt data";
                break;
        }
        return Status::error;
    }

private:
    std::unique_ptr<inflate_state> _s;
};

class XzCodec : public DecompressBuf::Codec {
public:
    XzCodec() { _init(); }
    ~XzCodec() override { lzma_end(&_s); }
    void restart() override {
        lzma_end(&_s);
        _init();
    }
    Status step(const unsigned char*& in, std::size_t& in_left, unsigned char*& out, std::size_t& out_left,
                bool finish) override {
        _s.next_in = in;
        _s.avail_in = in_left;
        _s.next_out = out;
        _s.avail_out = out_left;
        const lzma_ret ret = lzma_code(&_s, finish ? LZMA_FINISH : LZMA_RUN);
        in = _s.next_in;
        in_left = _s.avail_in;
        out = _s.next_out;
        out_left = _s.avail_out;
        switch (ret) {
            case LZMA_STREAM_END:
                return Status::stream_end;
            case LZMA_OK:
            case LZMA_BUF_ERROR:
                return Status::more;
            case LZMA_FORMAT_ERROR:
                message = "not in the xz format";
                break;
            case LZMA_OPTIONS_ERROR:
                message = "unsupported options";
                break;
            case LZMA_MEM_ERROR:
            case LZMA_MEMLIMIT_ERROR:
                message = "out of memory";
                break;
            default:
                message = "corrupt data";
                break;
        }
        return Status::error;
    }

private:
    void _init() {
        _s = LZMA_STREAM_INIT;
        // concatenated streams and their padding, as xz itself reads them
        if (lzma_stream_decoder(&_s, UINT64_MAX, LZMA_CONCATENATED) != LZMA_OK) throw std::bad_alloc();
    }
    lzma_stream _s;
};

class ZstdCodec : public DecompressBuf::Codec {
public:
    ZstdCodec() : _s(ZSTD_createDStream()) {
        if (_s == nullptr) throw std::bad_alloc();
        ZSTD_initDStream(_s);
    }
    ~ZstdCodec() override { ZSTD_freeDStream(_s); }
    void restart() override { ZSTD_DCtx_reset(_s, ZSTD_reset_session_only); }
    Status step(const unsigned char*& in, std::size_t& in_left, unsigned char*& out, std::size_t& out_left,
                bool) override {
        ZSTD_inBuffer input{in, in_left, 0};
        ZSTD_outBuffer output{out, out_left, 0};
        const std::size_t ret = ZSTD_decompressStream(_s, &output, &input);
        in += input.pos;
        in_left -= input.pos;
        out += output.pos;
        out_left -= output.pos;
        if (ZSTD_isError(ret)) {
            message = ZSTD_getErrorName(ret);
            return Status::error;
        }
        // 0: a frame is decoded and flushed completely
        return ret == 0 ? Status::stream_end : Status::more;
    }

private:
    ZSTD_DStream* _s;
};

class Bzip2Codec : public DecompressBuf::Codec {
public:
    Bzip2Codec() { _init(); }
    ~Bzip2Codec() override { BZ2_bzDecompressEnd(&_s); }
    void restart() override {
        BZ2_bzDecompressEnd(&_s);
        _init();
    }
    Status step(const unsigned char*& in, std::size_t& in_left, unsigned char*& out, std::size_t& out_left,
                bool) override {
        // the library takes non-const pointers but does not write through next_in
        _s.next_in = const_cast<char*>(reinterpret_cast<const char*>(in));
        _s.avail_in = static_cast<unsigned>(std::min<std::size_t>(in_left, block_size));
        _s.next_out = reinterpret_cast<char*>(out);
        _s.avail_out = static_cast<unsigned>(std::min<std::size_t>(out_left, 1u << 30));
        const unsigned in_given = _s.avail_in, out_given = _s.avail_out;
        const int ret = BZ2_bzDecompress(&_s);
        in += in_given - _s.avail_in;
        in_left -= in_given - _s.avail_in;
        out += out_given - _s.avail_out;
        out_left -= out_given - _s.avail_out;
        if (ret == BZ_STREAM_END) return Status::stream_end;
        if (ret == BZ_OK) return Status::more;
        message = ret == BZ_MEM_ERROR ? "out of memory" : "corrupt data";
        return Status::error;
    }

private:
    void _init() {
        std::memset(&_s, 0, sizeof _s);
        if (BZ2_bzDecompressInit(&_s, 0, 0) != BZ_OK) throw std::bad_alloc();
    }
    bz_stream _s;
};

std::unique_ptr<DecompressBuf::Codec> _make_codec(Compression kind) {
    switch (kind) {
        case Compression::gzip:
            return std::make_unique<GzipCodec>();
        case Compression::xz:
            return std::make_unique<XzCodec>();
        case Compression::zstd:
            return std::make_unique<ZstdCodec>();
        case Compression::bzip2:
            return std::make_unique<Bzip2Codec>();
        case Compression::none:
            break;
    }
    return nullptr;
}

}  // namespace
#else
namespace {
std::unique_ptr<DecompressBuf::Codec> _make_codec(Compression) { return nullptr; }
}  // namespace
#endif

DecompressBuf::DecompressBuf(FdBuf& source, Compression kind)
    : _source(source), _codec(_make_codec(kind)), _out(new char[block_size]) {
    if (_codec == nullptr) throw std::invalid_argument("compression not supported");
    setg(_out.get(), _out.get(), _out.get());
}

DecompressBuf::~DecompressBuf() = default;

// Fills up to cap bytes at out; 0 only at the end of the decoded input.
std::size_t DecompressBuf::_decode(unsigned char* out, std::size_t cap) {
    std::size_t out_left = cap;
    while (!_done && out_left == cap) {
        if (_in_left == 0 && !_source_end) {
            const std::string_view block = _source.take_block();
            _in = reinterpret_cast<const unsigned char*>(block.data());
            _in_left = block.size();
            _source_end = block.empty();
        }
        if (!_in_stream) {
            // the end of a stream at the end of the input is the clean end
            if (_in_left == 0 && _source_end) {
                _done = true;
                break;
            }
            if (_in_left == 0) continue;
            _codec->restart();
            _in_stream = true;
        }
        const std::size_t in_before = _in_left;
        const Codec::Status status = _codec->step(_in, _in_left, out, out_left, _source_end);
        if (status == Codec::Status::error) {
            _damage = "corrupt data: " + _codec->message;
            _done = true;
        } else if (status == Codec::Status::stream_end) {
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
