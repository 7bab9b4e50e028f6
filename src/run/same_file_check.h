// Outputs that would write over an input or over each other, found before anything is opened
// for writing.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "cli/config.h"

namespace dgx {

// A file named by the command line, and what names it: an output's option ("-o"), or what an
// input is ("a datafile", "the rule file of option -f").
struct NamedFile {
    std::string path;
    std::string role;
};

// The output files of a run, each with its option; "-" (standard output for -o and --tsv) is left
// out, except for --examples and --html, which write a file of that name.
std::vector<NamedFile> output_files(const OutputOptions& output);
// The files a run reads besides its datafiles: the list file and the rule files.
std::vector<NamedFile> input_files(const Settings& settings);

// The fatal message when two outputs, or an output and an input, are the same file (same device
// and inode, or the same path where the file does not exist yet); nothing when all differ.
// Character devices (/dev/null) may be shared.
std::optional<std::string> same_file_problem(const std::vector<NamedFile>& outputs,
                                             const std::vector<NamedFile>& inputs);

}  // namespace dgx
