// Streaming decoders of the gzip, xz, zstd and bzip2 formats, one step at a time over caller
// buffers, behind one interface.
#pragma once

#include <cstddef>
#include <memory>
#include <string>

namespace dgx {

class Decoder {
public:
    enum class Status { more, stream_end, error };
    virtual ~Decoder() = default;
    // Makes the decoder ready for a new stream.
    virtual void restart() = 0;
    // Decodes from in to out, advancing both; finish tells that no input follows in_left.
    virtual Status step(const unsigned char*& in, std::size_t& in_left, unsigned char*& out, std::size_t& out_left,
                        bool finish) = 0;
    // What went wrong, after Status::error.
    std::string message;
};

// False when the build has no decoder libraries (the 32-bit variant); the makers below then give
// null.
bool decoders_available();
// gzip members (Intel's ISA-L).
std::unique_ptr<Decoder> make_gzip_decoder();
// xz streams, concatenated ones and their padding read as one, as xz itself reads them.
std::unique_ptr<Decoder> make_xz_decoder();
// zstd frames.
std::unique_ptr<Decoder> make_zstd_decoder();
// bzip2 streams.
std::unique_ptr<Decoder> make_bzip2_decoder();

}  // namespace dgx
