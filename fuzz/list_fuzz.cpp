// Arbitrary bytes as the datafile list, read with the -d prefix of a scratch directory that
// holds a few datafiles (one empty, one whose name ends in a carriage return) and a directory; a
// line "-" names standard input, which may be named once.
// The listed paths, the size total, the fatal messages and the answer must be what the list
// format gives.
//
// Input: byte 0 chooses the prefix; the rest is the list file. Lists naming a path with a '/'
// are not tried, so that nothing outside the scratch directory is opened.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "cli/config.h"
#include "fuzz_support.h"
#include "run/datafile_list.h"
#include "run/startup.h"
#include "util/failure.h"

namespace {

std::string datafiles() {
    static const std::string dir = [] {
        const std::string d = (dgx_fuzz::scratch() / "datafiles").string();
        ::mkdir(d.c_str(), 0755);
        dgx_fuzz::write_file(d + "/a", "1 a a A 0 Atr\n");
        dgx_fuzz::write_file(d + "/b", "");
        dgx_fuzz::write_file(d + "/pa", "12345");
        dgx_fuzz::write_file(d + "/c\r", "1 c c C 0 Atr\n\n");
        dgx_fuzz::write_file(d + "/ a", "x");
        ::mkdir((d + "/d").c_str(), 0755);
        return d;
    }();
    return dir;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    dgx_fuzz::quiet();
    dgx_fuzz::Bytes bytes(data, size);
    const std::uint8_t choice = bytes.next();
    const std::string list = bytes.rest();
    if (list.find('/') != std::string::npos) return -1;

    const std::string dir = datafiles();
    const std::string list_path = dir + "/list";
    dgx_fuzz::write_file(list_path, list);
    const std::string prefix = choice % 3 == 0 ? dir + "/" : choice % 3 == 1 ? dir + "/p" : dir + "/a/";

    // the list as its format reads
    std::vector<std::string> expected_files;
    std::size_t expected_total = 0;
    std::string expected_messages;
    bool stdin_taken = false;
    for (const std::string& line : dgx_fuzz::lines_of(list)) {
        if (line.empty()) continue;
        // "-" is standard input, not a path under the prefix, and may come once
        if (line == "-") {
            if (stdin_taken) {
                expected_messages +=
                    "FATAL ERROR: Standard input can be read only once, but it is named more than once!\n";
            } else {
                stdin_taken = true;
                expected_files.push_back(line);
            }
            continue;
        }
        const std::string path = prefix + line;
        std::ifstream datafile(path);
        // a directory opens like an empty file, and is refused as one that cannot be read
        struct stat status{};
        const bool directory = ::stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
        if (!datafile.is_open() || directory) {
            expected_messages += "FATAL ERROR: Input datafile : " + path + " cannot be opened for reading!\n";
            continue;
        }
        datafile.seekg(0, std::ios::end);
        const std::streamoff length = datafile.tellg();
        if (length > 0) expected_total += static_cast<std::size_t>(length);
        expected_files.push_back(path);
    }
    const bool none = expected_files.empty();
    if (none) expected_messages += "FATAL ERROR: Input data files list is empty!\n";

    dgx::Settings settings;
    settings.input_file = list_path.c_str();
    settings.dir = prefix.c_str();
    dgx::Datafiles datafiles;
    // the messages as the program's boundary reports them
    std::string messages;
    dgx_fuzz::quiet().take();
    try {
        datafiles = dgx::read_and_check_input_datafiles(settings);
    } catch (const dgx::Failure& failure) {
        for (const std::string& message : failure.messages()) messages += "FATAL ERROR: " + message + "\n";
    }
    DGX_FUZZ_CHECK(dgx_fuzz::quiet().take().empty(), "nothing written while checking the list");

    DGX_FUZZ_CHECK(messages == expected_messages, "messages:\n" + messages + "expected:\n" + expected_messages);
    if (!messages.empty()) return 0;
    DGX_FUZZ_CHECK(datafiles.paths == expected_files, "the readable datafiles in list order");
    DGX_FUZZ_CHECK(datafiles.total == expected_total, "the size total");
    return 0;
}
