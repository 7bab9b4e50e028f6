#include "run/datafile_list.h"

#include <fstream>

#include "cli/config.h"
#include "cli/notifier.h"

namespace dgx {

bool read_and_check_input_datafiles(std::vector<std::string>& files, std::size_t& total) {
    std::ifstream list(settings::input_file);
    if (!list.is_open()) {
        notifier::error.fatal_error(std::string("Cannot open the file: ") + settings::input_file + "!");
        return false;
    }
    const std::string prefix = settings::dir != nullptr ? settings::dir : "";

    bool result = true;
    std::string line;
    // only the line feed ends a line: a carriage return or blank stays part of the path
    while (std::getline(list, line)) {
        if (line.empty()) continue;
        std::string path = prefix + line;
        std::ifstream datafile(path);
        if (!datafile.is_open()) {
            notifier::error.fatal_error("Input datafile : " + path + " cannot be opened for reading!");
            result = false;
            continue;  // keep going so that every unreadable datafile is reported
        }
        datafile.seekg(0, std::ios::end);
        std::streamoff size = datafile.tellg();
        if (size > 0) total += static_cast<std::size_t>(size);
        files.push_back(std::move(path));
    }
    list.close();

    if (files.empty()) {
        notifier::error.fatal_error("Input data files list is empty!");
        result = false;
    }
    return result;
}

}  // namespace dgx
