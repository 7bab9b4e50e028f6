// Keyword values checked and turned into the command line's arguments, for the methods that ask
// the library through its option scan.
#pragma once

#include <pybind11/pybind11.h>

#include <string>
#include <vector>

namespace depgram_py {

namespace py = pybind11;

// The checks raise TypeError "METHOD(): keyword NAME takes WHAT".
std::string path_argument(const char* method, const char* keyword, py::handle value);
std::string text_argument(const char* method, const char* keyword, py::handle value);
long long whole_argument(const char* method, const char* keyword, py::handle value);
bool flag_argument(const char* method, const char* keyword, py::handle value);
// A number as text the scan reads back as the same double.
std::string real_argument(const char* method, const char* keyword, py::handle value);
// One "--option=value" per item of a str or a list of str, commas escaped so that each stays one
// value.
void list_arguments(std::vector<std::string>& arguments, const char* method, const char* keyword, const char* option,
                    py::handle value);

}  // namespace depgram_py
