#include "run/saved_counting.h"

#include <cstring>
#include <fstream>
#include <optional>

#include "cli/counting_description.h"
#include "run/count_file.h"
#include "util/checked_stream.h"
#include "util/failure.h"

namespace dgx {

CountingConfig saved_counting(const std::string& path) {
    if (!count_files_supported)
        throw Failure("Count file: " + path + " can be read only by the 64-bit build of the program!");
    std::ifstream stream(path, std::ios::binary);
    if (!stream.is_open()) throw Failure("Count file: " + path + " cannot be opened for reading!");
    CheckedReader in(stream);
    try {
        char start[sizeof count_file::magic];
        in.bytes(start, sizeof start);
        if (std::memcmp(start, count_file::magic, sizeof start) != 0) throw stream_fault("not a count file");
        const std::uint32_t version = in.u32();
        if (version != count_file::format_version)
            throw stream_fault("format version " + std::to_string(version) + ", this program reads version " +
                               std::to_string(count_file::format_version));
        const std::string program = in.text(256);
        if (program != DEPGRAM_VERSION)
            throw stream_fault("written by depgram " + program + ", this is depgram " + DEPGRAM_VERSION);
        const std::optional<CountingConfig> counting = parse_counting(in.text(std::size_t(1) << 24));
        if (!counting) throw stream_fault("settings this program does not know");
        return *counting;
    } catch (const stream_fault& fault) {
        throw Failure("Count file: " + path + " cannot be read (" + fault.what() + ")!");
    }
}

}  // namespace dgx
