// The error that ends a run after its message is known.
#pragma once

#include <stdexcept>
#include <string>

namespace dgx {

class fatal_error : public std::runtime_error {
public:
    explicit fatal_error(const std::string& text) : std::runtime_error(text) {}
    virtual ~fatal_error() = default;
};

}  // namespace dgx
