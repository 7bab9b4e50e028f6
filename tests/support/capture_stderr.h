// Collects what is written to std::cerr (where the warnings go) while it is in scope.
#pragma once

#include <iostream>
#include <sstream>
#include <string>
#include <vector>

namespace dgx_test {

class CaptureStderr {
public:
    CaptureStderr() : _saved(std::cerr.rdbuf(_text.rdbuf())) {}
    ~CaptureStderr() { std::cerr.rdbuf(_saved); }
    CaptureStderr(const CaptureStderr&) = delete;
    CaptureStderr& operator=(const CaptureStderr&) = delete;

    std::string text() const { return _text.str(); }
    // The text so far, emptied for the next part of the test.
    std::string take() {
        std::string t = _text.str();
        _text.str(std::string());
        return t;
    }

private:
    std::ostringstream _text;
    std::streambuf* _saved;
};

}  // namespace dgx_test
