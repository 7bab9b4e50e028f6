/*
 * Builds the exception from one message or several, the latter joined by newlines for what().
 */
#include "util/failure.h"

#include <utility>

namespace dgx {

namespace {
std::string _joined(const std::vector<std::string>& messages) {
    std::string text;
    for (std::size_t i = 0; i < messages.size(); ++i) text += (i == 0 ? "" : "\n") + messages[i];
    return text;
}
}  // namespace

Failure::Failure(const std::string& message, int status)
    : std::runtime_error(message),
      _messages(std::make_shared<const std::vector<std::string>>(1, message)),
      _status(status) {}

// The base class is initialised before the members, so _joined reads the messages before they are
// moved from.
Failure::Failure(std::vector<std::string> messages, int status)
    : std::runtime_error(_joined(messages)),
      _messages(std::make_shared<const std::vector<std::string>>(std::move(messages))),
      _status(status) {}

}  // namespace dgx
