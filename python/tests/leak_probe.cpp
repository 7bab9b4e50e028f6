// A module that leaks on request, built only with the sanitizers: the leak check of the Python
// tests calls it to show that the suppressions of the interpreter's, NumPy's and pandas' own
// leaks still report a leak made by C++ code called from Python.
#include <pybind11/pybind11.h>

#include <cstddef>
#include <cstring>

namespace {

[[gnu::noinline]] void lose(std::size_t bytes) {
    char* block = new char[bytes];
    std::memset(block, 1, bytes);
    asm volatile("" : : "r"(block) : "memory");  // the block must really be allocated
}

}  // namespace

PYBIND11_MODULE(leak_probe, m) {
    m.def("lose", [](std::size_t bytes) { lose(bytes); }, "Allocates BYTES bytes and forgets them.");
}
