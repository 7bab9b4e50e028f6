// An argument vector for the argument scan, with the program name first.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace dgx_test {

// Outlives the scan: text settings point into it.
struct Argv {
    explicit Argv(std::vector<std::string> args) : store(std::move(args)) {
        store.insert(store.begin(), "depgram");
        for (auto& a : store) ptrs.push_back(a.data());
        ptrs.push_back(nullptr);
    }
    int argc() const { return static_cast<int>(store.size()); }
    char** argv() { return ptrs.data(); }
    std::vector<std::string> store;
    std::vector<char*> ptrs;
};

}  // namespace dgx_test
