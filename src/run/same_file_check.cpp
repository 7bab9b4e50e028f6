/*
 * Lists the files that the options name and finds those that would be overwritten. Each path is
 * turned into an identity, and the identities are compared pairwise, outputs with each other and
 * with the inputs; nothing is opened.
 */
#include "run/same_file_check.h"

#include <sys/stat.h>

#include <cstring>
#include <filesystem>
#include <system_error>

namespace dgx {

namespace {

// How a path is told apart from others: its file, or its spelled-out path while it does not exist.
struct Identity {
    // Decides which fields count: device and inode when true, path when false.
    bool exists = false;
    bool shareable = false;
    dev_t device = 0;
    ino_t inode = 0;
    std::string path;
};

Identity _identify(const std::string& path) {
    Identity id;
    struct stat info {};
    // stat follows symbolic links, so a link and its target get the same identity.
    if (::stat(path.c_str(), &info) == 0) {
        id.exists = true;
        id.shareable = S_ISCHR(info.st_mode);
        id.device = info.st_dev;
        id.inode = info.st_ino;
        return id;
    }
    std::error_code error;
    // Resolves the part of the path that exists and normalizes the rest; if that fails, the path
    // is only tidied as text, "a/./b" becoming "a/b".
    const std::filesystem::path absolute = std::filesystem::weakly_canonical(path, error);
    id.path = error ? std::filesystem::path(path).lexically_normal().string() : absolute.string();
    return id;
}

bool _same(const Identity& a, const Identity& b) {
    // Sending two outputs to /dev/null therefore passes.
    if (a.exists != b.exists || a.shareable || b.shareable) return false;
    // Inode numbers are unique only within one device, so both have to agree.
    return a.exists ? a.device == b.device && a.inode == b.inode : a.path == b.path;
}

void _add(std::vector<NamedFile>& files, const char* path, const char* role) {
    if (path != nullptr && std::strcmp(path, "-") != 0) files.push_back({path, role});
}

// An output that never writes to standard output: "-" is a file of that name like any other.
void _add_file(std::vector<NamedFile>& files, const char* path, const char* role) {
    if (path != nullptr) files.push_back({path, role});
}

}  // namespace

std::vector<NamedFile> output_files(const OutputOptions& output) {
    std::vector<NamedFile> files;
    _add(files, output.output_file, "-o");
    _add(files, output.table_file, "--tsv");
    _add(files, output.context_output_file, "-c");
    _add(files, output.stats_file, "-s");
    _add(files, output.morphologic_filter_stats_file, "-fs");
    _add(files, output.counts_file, "--save-counts");
    _add_file(files, output.examples_file, "--examples");
    _add_file(files, output.html_file, "--html");
    return files;
}

std::vector<NamedFile> input_files(const Settings& settings) {
    std::vector<NamedFile> files;
    _add(files, settings.input_file, "the datafile list of option -i");
    _add(files, settings.morphologic_filter_file, "the rule file of option -f");
    _add(files, settings.context_filter_file, "the rule file of option -cf");
    return files;
}

std::optional<std::string> same_file_problem(const std::vector<NamedFile>& outputs,
                                             const std::vector<NamedFile>& inputs) {
    std::vector<Identity> written, read;
    for (const NamedFile& output : outputs) written.push_back(_identify(output.path));
    for (const NamedFile& input : inputs) read.push_back(_identify(input.path));
    // Each output is compared with the ones before it, so a pair is tested once and the earlier
    // option is named first: -o and --tsv both on x.txt give "Options -o and --tsv name the same
    // output file: x.txt!". Inputs are not compared with each other, as reading a file twice harms
    // nothing.
    for (std::size_t i = 0; i < outputs.size(); ++i) {
        for (std::size_t j = 0; j < i; ++j)
            if (_same(written[j], written[i]))
                return "Options " + outputs[j].role + " and " + outputs[i].role +
                       " name the same output file: " + outputs[i].path + "!";
        for (std::size_t j = 0; j < inputs.size(); ++j)
            if (_same(written[i], read[j]))
                return "The output file of option " + outputs[i].role + " is " + inputs[j].role + ": " +
                       inputs[j].path + "!";
    }
    return std::nullopt;
}

}  // namespace dgx
