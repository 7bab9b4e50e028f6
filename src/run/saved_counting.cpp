/*
 * Takes the counting settings from the start of a count file, reporting unreadable content as a
 * Failure that names the path.
 */
#include "run/saved_counting.h"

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
        const std::optional<CountingConfig> counting = parse_counting(read_count_file_start(in));
        // Thrown as a stream_fault so that the handler below adds the path, as it does for faults
        // found while reading the header.
        if (!counting) throw stream_fault("settings this program does not know");
        return *counting;
    } catch (const stream_fault& fault) {
        throw Failure("Count file: " + path + " cannot be read (" + fault.what() + ")!");
    }
}

}  // namespace dgx
