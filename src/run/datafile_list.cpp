#include "run/datafile_list.h"

#include <filesystem>
#include <fstream>
#include <iostream>
#include <system_error>
#include <utility>

#include "cli/config.h"
#include "util/failure.h"

namespace dgx {

namespace {

// Checks one datafile and lists it; "-" (standard input) has no size to add and may come once.
// A fault is added to the list of faults.
void _add(std::string path, std::vector<std::string>& files, std::size_t& total, bool& stdin_taken,
          std::vector<std::string>& faults) {
    if (path == "-") {
        if (stdin_taken) {
            faults.push_back("Standard input can be read only once, but it is named more than once!");
            return;
        }
        stdin_taken = true;
        files.push_back(std::move(path));
        return;
    }
    std::ifstream datafile(path);
    // a directory opens like a file, and reads as an empty one
    std::error_code error;
    if (!datafile.is_open() || std::filesystem::is_directory(path, error)) {
        faults.push_back("Input datafile : " + path + " cannot be opened for reading!");
        return;
    }
    datafile.seekg(0, std::ios::end);
    std::streamoff size = datafile.tellg();
    if (size > 0) total += static_cast<std::size_t>(size);
    files.push_back(std::move(path));
}

// The datafiles, or the Failure of every fault found.
Datafiles _checked(Datafiles datafiles, std::vector<std::string>& faults) {
    if (!faults.empty()) throw Failure(std::move(faults));
    return datafiles;
}

}  // namespace

Datafiles read_and_check_input_datafiles(const Settings& settings) {
    Datafiles datafiles;
    std::vector<std::string>& files = datafiles.paths;
    std::size_t& total = datafiles.total;
    std::vector<std::string> faults;
    bool stdin_taken = false;
    // keep going after a fault, so that every unreadable datafile is reported
    if (settings.input_file == nullptr) {
        for (const char* path : settings.datafiles) _add(path, files, total, stdin_taken, faults);
        return _checked(std::move(datafiles), faults);
    }

    const bool list_from_stdin = std::string(settings.input_file) == "-";
    std::ifstream list_file;
    if (!list_from_stdin) {
        list_file.open(settings.input_file);
        if (!list_file.is_open()) throw Failure(std::string("Cannot open the file: ") + settings.input_file + "!");
    }
    std::istream& list = list_from_stdin ? std::cin : list_file;
    stdin_taken = list_from_stdin;
    const std::string prefix = settings.dir != nullptr ? settings.dir : "";

    std::string line;
    // only the line feed ends a line: a carriage return or blank stays part of the path
    while (std::getline(list, line)) {
        if (line.empty()) continue;
        // standard input is no path under the prefix
        _add(line == "-" ? line : prefix + line, files, total, stdin_taken, faults);
    }

    if (files.empty()) faults.push_back("Input data files list is empty!");
    return _checked(std::move(datafiles), faults);
}

}  // namespace dgx
