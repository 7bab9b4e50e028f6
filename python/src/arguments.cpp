/*
 * Each checker tests a Python value's type before converting it and raises TypeError through
 * _type_error when the type is wrong, so a bad value never reaches the option scan. The results
 * are plain C++ values, which can be used later without the GIL. The checkers hold no state and
 * need the GIL, since they call into Python.
 */
#include "arguments.h"

#include <cstdio>

namespace depgram_py {

namespace {

[[noreturn]] void _type_error(const char* method, const char* keyword, const char* expected, py::handle value) {
    throw py::type_error(std::string(method) + "(): keyword " + keyword + " takes " + expected + ", not " +
                         std::string(py::str(py::type::handle_of(value).attr("__name__"))));
}

}  // namespace

std::string path_argument(const char* method, const char* keyword, py::handle value) {
    // An object with __fspath__, such as pathlib.Path, counts as a path; bytes have no such method
    // and are refused, although os.fsdecode would take them.
    if (!py::isinstance<py::str>(value) && !py::hasattr(value, "__fspath__"))
        _type_error(method, keyword, "a path", value);
    return py::module_::import("os").attr("fsdecode")(value).cast<std::string>();
}

std::string text_argument(const char* method, const char* keyword, py::handle value) {
    if (!py::isinstance<py::str>(value)) _type_error(method, keyword, "a str", value);
    return value.cast<std::string>();
}

long long whole_argument(const char* method, const char* keyword, py::handle value) {
    // Python's bool is a subclass of int, so True would pass the int test; it has to be ruled out
    // first.
    if (py::isinstance<py::bool_>(value) || !py::isinstance<py::int_>(value))
        _type_error(method, keyword, "an int", value);
    return value.cast<long long>();
}

bool flag_argument(const char* method, const char* keyword, py::handle value) {
    if (!py::isinstance<py::bool_>(value)) _type_error(method, keyword, "True or False", value);
    return value.cast<bool>();
}

std::string real_argument(const char* method, const char* keyword, py::handle value) {
    if (py::isinstance<py::bool_>(value) || !(py::isinstance<py::int_>(value) || py::isinstance<py::float_>(value)))
        _type_error(method, keyword, "a number", value);
    char text[64];
    // 17 significant digits identify a double exactly: 0.1 becomes 0.10000000000000001. The
    // longest results stay well under 64 characters.
    std::snprintf(text, sizeof text, "%.17g", value.cast<double>());
    return text;
}

void list_arguments(std::vector<std::string>& arguments, const char* method, const char* keyword, const char* option,
                    py::handle value) {
    std::vector<py::handle> items;
    // A str is itself a sequence, so it is taken whole here; otherwise "Sb" would become the two
    // values "S" and "b".
    if (py::isinstance<py::str>(value)) {
        items.push_back(value);
    } else if (py::isinstance<py::list>(value) || py::isinstance<py::tuple>(value)) {
        for (py::handle item : value) items.push_back(item);
    } else {
        _type_error(method, keyword, "a list of str", value);
    }
    for (py::handle item : items) {
        if (!py::isinstance<py::str>(item)) _type_error(method, keyword, "a list of str", item);
        std::string escaped;
        for (const char c : item.cast<std::string>()) {
            // With option "lemma", the item "a,b" becomes --lemma=a\,b, one value and not two.
            if (c == ',') escaped += '\\';
            escaped += c;
        }
        arguments.push_back(std::string("--") + option + "=" + escaped);
    }
}

}  // namespace depgram_py
