#include "run/datafile_list.h"

#include <fstream>
#include <iostream>
#include <utility>

#include "cli/config.h"
#include "util/failure.h"

namespace dgx {

namespace {

// The datafiles found so far and the faults found so far: every fault is reported, not just the
// first.
struct Listing {
    Datafiles datafiles;
    std::vector<std::string> faults;
    bool stdin_taken = false;

    // Checks one datafile and lists it; "-" (standard input) has no size to add and may come once.
    void add(std::string path) {
        if (path == "-") {
            if (stdin_taken) {
                faults.push_back("Standard input can be read only once, but it is named more than once!");
                return;
            }
            stdin_taken = true;
            datafiles.paths.push_back(std::move(path));
            return;
        }
        std::ifstream datafile(path);
        if (!datafile.is_open()) {
            faults.push_back("Input datafile : " + path + " cannot be opened for reading!");
            return;
        }
        datafile.seekg(0, std::ios::end);
        std::streamoff size = datafile.tellg();
        if (size > 0) datafiles.total += static_cast<std::size_t>(size);
        datafiles.paths.push_back(std::move(path));
    }

    Datafiles result() {
        if (!faults.empty()) throw Failure(std::move(faults));
        return std::move(datafiles);
    }
};

}  // namespace

Datafiles read_and_check_input_datafiles(const Settings& settings) {
    Listing listing;
    if (settings.input_file == nullptr) {
        for (const char* path : settings.datafiles) listing.add(path);
        return listing.result();
    }

    const bool list_from_stdin = std::string(settings.input_file) == "-";
    std::ifstream list_file;
    if (!list_from_stdin) {
        list_file.open(settings.input_file);
        if (!list_file.is_open()) throw Failure(std::string("Cannot open the file: ") + settings.input_file + "!");
    }
    std::istream& list = list_from_stdin ? std::cin : list_file;
    listing.stdin_taken = list_from_stdin;
    const std::string prefix = settings.dir != nullptr ? settings.dir : "";

    std::string line;
    // only the line feed ends a line: a carriage return or blank stays part of the path
    while (std::getline(list, line)) {
        if (line.empty()) continue;
        // standard input is no path under the prefix
        listing.add(line == "-" ? line : prefix + line);
    }

    if (listing.datafiles.paths.empty()) listing.faults.push_back("Input data files list is empty!");
    return listing.result();
}

}  // namespace dgx
