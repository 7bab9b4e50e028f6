// Compressed datafiles: gzip, xz, zstd and bzip2, told by their first bytes, decoded as a stream.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <streambuf>
#include <string>
#include <string_view>

#include "read/sentence_reader.h"
#include "util/decoders.h"

namespace dgx {

enum class Compression { none, gzip, xz, zstd, bzip2 };

// The compression whose signature starts bytes.
Compression sniff_compression(std::string_view bytes);
const char* compression_name(Compression kind);
// False when this build was made without the libraries for kind (the 32-bit variant).
bool compression_supported(Compression kind);

// A file descriptor read in large blocks, counting what it has read (standard input has no size
// to measure progress by, and a compressed file's position is that of its stored bytes).
class FdBuf : public std::streambuf {
public:
    // Takes ownership of fd when owned.
    FdBuf(int fd, bool owned);
    ~FdBuf() override;
    FdBuf(const FdBuf&) = delete;
    FdBuf& operator=(const FdBuf&) = delete;

    // Bytes read from the descriptor so far.
    std::uint64_t read_so_far() const { return _read; }
    // Up to n of the next bytes without consuming them; fewer only at the end of the input.
    std::string_view peek(std::size_t n);
    // The unread bytes of the block, after reading a new block if none are left; empty at the end.
    std::string_view take_block();

protected:
    int_type underflow() override;
    std::streamsize xsgetn(char* s, std::streamsize n) override;

private:
    // Appends one read to the block; false at the end of the input. Throws on a read error, as a
    // file buffer does.
    bool _read_more();

    int _fd;
    bool _owned;
    std::unique_ptr<char[]> _block;
    std::uint64_t _read = 0;
};

// Decodes the compressed bytes of an FdBuf. Concatenated streams (gzip members, several xz
// streams, zstd frames, bzip2 streams) are read one after the other, as the command-line tools do.
// Damage (corrupt data, or input ending inside a stream) ends the decoded input early and is
// reported through DamageReport.
class DecompressBuf : public std::streambuf, public DamageReport {
public:
    // kind must be supported.
    DecompressBuf(FdBuf& source, Compression kind);
    ~DecompressBuf() override;
    DecompressBuf(const DecompressBuf&) = delete;
    DecompressBuf& operator=(const DecompressBuf&) = delete;

    const std::string& damage() const override { return _damage; }

protected:
    int_type underflow() override;
    std::streamsize xsgetn(char* s, std::streamsize n) override;

private:
    std::size_t _decode(unsigned char* out, std::size_t cap);

    FdBuf& _source;
    std::unique_ptr<Decoder> _codec;
    std::unique_ptr<char[]> _out;
    const unsigned char* _in = nullptr;
    std::size_t _in_left = 0;
    bool _source_end = false;
    bool _in_stream = false;
    bool _done = false;
    std::string _damage;
};

}  // namespace dgx
