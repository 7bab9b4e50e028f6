#include "run/datafile_list.h"

#include <filesystem>
#include <fstream>
#include <iostream>
#include <system_error>

#include "cli/config.h"
#include "cli/notifier.h"

namespace dgx {

namespace {

// Checks one datafile and lists it; "-" (standard input) has no size to add and may come once.
bool _add(std::string path, std::vector<std::string>& files, std::size_t& total, bool& stdin_taken) {
    if (path == "-") {
        if (stdin_taken) {
            notifier::error.fatal_error("Standard input can be read only once, but it is named more than once!");
            return false;
        }
        stdin_taken = true;
        files.push_back(std::move(path));
        return true;
    }
    std::ifstream datafile(path);
    // a directory opens like a file, and reads as an empty one
    std::error_code error;
    if (!datafile.is_open() || std::filesystem::is_directory(path, error)) {
        notifier::error.fatal_error("Input datafile : " + path + " cannot be opened for reading!");
        return false;
    }
    datafile.seekg(0, std::ios::end);
    std::streamoff size = datafile.tellg();
    if (size > 0) total += static_cast<std::size_t>(size);
    files.push_back(std::move(path));
    return true;
}

}  // namespace

bool read_and_check_input_datafiles(const Settings& settings, std::vector<std::string>& files, std::size_t& total) {
    bool result = true;
    bool stdin_taken = false;
    // keep going after a fault, so that every unreadable datafile is reported
    if (settings.input_file == nullptr) {
        for (const char* path : settings.datafiles) result = _add(path, files, total, stdin_taken) && result;
        return result;
    }

    const bool list_from_stdin = std::string(settings.input_file) == "-";
    std::ifstream list_file;
    if (!list_from_stdin) {
        list_file.open(settings.input_file);
        if (!list_file.is_open()) {
            notifier::error.fatal_error(std::string("Cannot open the file: ") + settings.input_file + "!");
            return false;
        }
    }
    std::istream& list = list_from_stdin ? std::cin : list_file;
    stdin_taken = list_from_stdin;
    const std::string prefix = settings.dir != nullptr ? settings.dir : "";

    std::string line;
    // only the line feed ends a line: a carriage return or blank stays part of the path
    while (std::getline(list, line)) {
        if (line.empty()) continue;
        // standard input is no path under the prefix
        result = _add(line == "-" ? line : prefix + line, files, total, stdin_taken) && result;
    }

    if (files.empty()) {
        notifier::error.fatal_error("Input data files list is empty!");
        result = false;
    }
    return result;
}

}  // namespace dgx
