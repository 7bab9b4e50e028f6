// Arbitrary bytes behind a compression signature, read to the end through the decompressor as
// the datafile factory sets it up: no crash, no hang, and an end that stays an end. Damage must
// come with a reason; whole streams must decode to what the library's own tool would give
// (checked in tests/input_sources_test.cpp on real files).
//
// Input: byte 0 chooses the compression; the rest follows its signature.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "read/compressed.h"

namespace {

const std::string signatures[] = {std::string("\x1F\x8B\x08", 3),
                                  std::string("\xFD"
                                              "7zXZ\0",
                                              6),
                                  std::string("\x28\xB5\x2F\xFD", 4), "BZh9"};
const dgx::Compression kinds[] = {dgx::Compression::gzip, dgx::Compression::xz, dgx::Compression::zstd,
                                  dgx::Compression::bzip2};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    dgx_fuzz::Bytes bytes(data, size);
    const unsigned choice = bytes.next() % 4u;
    const std::string file = signatures[choice] + bytes.rest();
    DGX_FUZZ_CHECK(dgx::sniff_compression(file) == kinds[choice], "the signature is recognised");

    const int fd = ::memfd_create("compressed", MFD_CLOEXEC);
    DGX_FUZZ_CHECK(fd >= 0, "a memory file");
    DGX_FUZZ_CHECK(::write(fd, file.data(), file.size()) == static_cast<ssize_t>(file.size()), "written");
    DGX_FUZZ_CHECK(::lseek(fd, 0, SEEK_SET) == 0, "rewound");
    dgx::FdBuf raw(fd, true);
    dgx::DecompressBuf decoded(raw, kinds[choice]);
    std::vector<char> block(1 << 16);
    std::size_t total = 0;
    for (;;) {
        const std::streamsize got = decoded.sgetn(block.data(), static_cast<std::streamsize>(block.size()));
        DGX_FUZZ_CHECK(got >= 0, "no negative count");
        if (got == 0) break;
        total += static_cast<std::size_t>(got);
        // a small input may expand a great deal: enough is read once it passes 64 MiB
        if (total > (64u << 20)) return 0;
    }
    DGX_FUZZ_CHECK(decoded.sgetn(block.data(), static_cast<std::streamsize>(block.size())) == 0,
                   "the end stays the end");
    DGX_FUZZ_CHECK(raw.read_so_far() <= file.size(), "no more bytes read than stored");
    if (!decoded.damage().empty())
        DGX_FUZZ_CHECK(decoded.damage() == "unexpected end of data" || decoded.damage().rfind("corrupt data", 0) == 0,
                       "damage has a reason: " + decoded.damage());
    return 0;
}
