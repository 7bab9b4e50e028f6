/*
 * Wraps four decompression libraries so that a caller can drive them with the same loop. Each step
 * lends the caller's buffers to the library, then moves the caller's pointers and counts by what
 * was consumed and produced, on errors too. A step may stop with input or output space left over,
 * so the caller repeats it while the status is more. Library failures become a short message and
 * Status::error. Without DGX_COMPRESSION the makers give null.
 */
#include "util/decoders.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <new>

#if DGX_COMPRESSION
#include <bzlib.h>
#include <isa-l/igzip_lib.h>
#include <lzma.h>
#include <zstd.h>
#endif

namespace dgx {

#if DGX_COMPRESSION
namespace {

using Status = Decoder::Status;

// Input handed to the gzip and bzip2 libraries per step (their counts are 32-bit).
constexpr std::size_t step_input = 1 << 16;

// Intel's ISA-L inflates two to three times as fast as zlib, which keeps a gzip datafile close
// to the plain file's reading time.
class GzipDecoder : public Decoder {
public:
    // The state is a large structure, so it lives on the heap; make_unique also zeroes it before
    // the first restart.
    GzipDecoder() : _s(std::make_unique<inflate_state>()) { restart(); }
    void restart() override {
        isal_inflate_init(_s.get());
        // Set after the init call, which resets the flag to raw deflate. With this value the
        // library parses the gzip header and verifies the trailer itself.
        _s->crc_flag = ISAL_GZIP;
    }
    Status step(const unsigned char*& in, std::size_t& in_left, unsigned char*& out, std::size_t& out_left,
                bool) override {
        // the library takes non-const pointers but does not write through next_in
        _s->next_in = const_cast<unsigned char*>(in);
        // Both counts are capped before narrowing, as a 4 GiB buffer would otherwise become 0.
        // With 100000 bytes left, 65536 are offered; if the library leaves 1000 of them, in
        // advances by 64536.
        _s->avail_in = static_cast<std::uint32_t>(std::min<std::size_t>(in_left, step_input));
        _s->next_out = out;
        _s->avail_out = static_cast<std::uint32_t>(std::min<std::size_t>(out_left, 1u << 30));
        const std::uint32_t in_given = _s->avail_in, out_given = _s->avail_out;
        const int ret = isal_inflate(_s.get());
        in += in_given - _s->avail_in;
        in_left -= in_given - _s->avail_in;
        out += out_given - _s->avail_out;
        out_left -= out_given - _s->avail_out;
        // Errors are negative, while running out of input or output space gives a positive code
        // and is normal. A needed dictionary is positive too, but nothing here supplies one, so it
        // ends as corrupt data.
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

// Passes the counts through uncapped, since liblzma takes them as size_t. Because concatenated
// streams are read as one, the end is reported only once finish is true; until then another stream
// could follow. After finish has been passed, later steps must keep passing it with the same
// remaining input, or liblzma reports a misuse that ends up as corrupt data.
class XzDecoder : public Decoder {
public:
    XzDecoder() { _init(); }
    ~XzDecoder() override { lzma_end(&_s); }
    void restart() override {
        // Frees the old coder first, because _init overwrites the structure holding the only
        // pointer to it.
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
            // No progress was possible, which is not fatal: more input or output space lets
            // decoding go on. A truncated file also ends up here, so the caller has to notice a
            // finishing step that moves nothing.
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

class ZstdDecoder : public Decoder {
public:
    ZstdDecoder() : _s(ZSTD_createDStream()) {
        if (_s == nullptr) throw std::bad_alloc();
        ZSTD_initDStream(_s);
    }
    ~ZstdDecoder() override { ZSTD_freeDStream(_s); }
    // Drops a half-decoded frame but keeps the context and its parameters, so nothing is allocated
    // again.
    void restart() override { ZSTD_DCtx_reset(_s, ZSTD_reset_session_only); }
    Status step(const unsigned char*& in, std::size_t& in_left, unsigned char*& out, std::size_t& out_left,
                bool) override {
        // Positions start at 0 in every call, so afterwards they are the byte counts to advance
        // by.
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

// Decodes one bzip2 stream at a time. After stream_end the library accepts no further data, so
// restart() must come before a following stream; without it the next step fails as corrupt data.
class Bzip2Decoder : public Decoder {
public:
    Bzip2Decoder() { _init(); }
    ~Bzip2Decoder() override { BZ2_bzDecompressEnd(&_s); }
    void restart() override {
        // Releases the library's state before _init zeroes the pointer to it.
        BZ2_bzDecompressEnd(&_s);
        _init();
    }
    Status step(const unsigned char*& in, std::size_t& in_left, unsigned char*& out, std::size_t& out_left,
                bool) override {
        // the library takes non-const pointers but does not write through next_in
        _s.next_in = const_cast<char*>(reinterpret_cast<const char*>(in));
        // Capped before narrowing, as in the gzip decoder, and the amounts used are again the
        // given counts less those left.
        _s.avail_in = static_cast<unsigned>(std::min<std::size_t>(in_left, step_input));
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
        // Null allocator fields make the library use malloc and free, so they must be zeroed
        // before the init call.
        std::memset(&_s, 0, sizeof _s);
        if (BZ2_bzDecompressInit(&_s, 0, 0) != BZ_OK) throw std::bad_alloc();
    }
    bz_stream _s;
};

}  // namespace

bool decoders_available() { return true; }
std::unique_ptr<Decoder> make_gzip_decoder() { return std::make_unique<GzipDecoder>(); }
std::unique_ptr<Decoder> make_xz_decoder() { return std::make_unique<XzDecoder>(); }
std::unique_ptr<Decoder> make_zstd_decoder() { return std::make_unique<ZstdDecoder>(); }
std::unique_ptr<Decoder> make_bzip2_decoder() { return std::make_unique<Bzip2Decoder>(); }
#else
// Lets callers find out beforehand that the makers have nothing to give.
bool decoders_available() { return false; }
std::unique_ptr<Decoder> make_gzip_decoder() { return nullptr; }
std::unique_ptr<Decoder> make_xz_decoder() { return nullptr; }
std::unique_ptr<Decoder> make_zstd_decoder() { return nullptr; }
std::unique_ptr<Decoder> make_bzip2_decoder() { return nullptr; }
#endif

}  // namespace dgx
