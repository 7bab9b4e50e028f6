// What ends a run: its fatal messages in the order they were found, and the exit status.
#pragma once

#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace dgx {

// Thrown by every part of the library that ends a run; only the caller at the run's boundary
// reports it. Copies share the messages, so copying never throws.
class Failure : public std::runtime_error {
public:
    explicit Failure(const std::string& message, int status = EXIT_FAILURE);
    // Several faults found by one check, reported together; at least one.
    explicit Failure(std::vector<std::string> messages, int status = EXIT_FAILURE);

    const std::vector<std::string>& messages() const { return *_messages; }
    int status() const { return _status; }

private:
    std::shared_ptr<const std::vector<std::string>> _messages;
    int _status;
};

}  // namespace dgx
