// A stream buffer over a string whose reads fail from byte `fail_at` on, as a file buffer's do
// on a disk error or a directory: it throws. It hands out a few bytes at a time, so fields cross
// the reader's block boundaries; like a file buffer, a read that gets some bytes returns them and
// the error comes with the next one. Shared by the tests and the reader's fuzz harness.
#pragma once

#include <algorithm>
#include <cstddef>
#include <ios>
#include <streambuf>
#include <string>

namespace dgx_test {

class FailingStreamBuf : public std::streambuf {
public:
    FailingStreamBuf(const std::string& text, std::size_t fail_at) : _text(text), _fail_at(fail_at) {}

protected:
    int_type underflow() override {
        if (_pos >= _text.size()) return traits_type::eof();
        if (_pos >= _fail_at) throw std::ios_base::failure("read error");
        const std::size_t end = std::min({_text.size(), _fail_at, _pos + 1 + _pos % 7});
        char* first = const_cast<char*>(_text.data()) + _pos;
        setg(first, first, first + (end - _pos));
        _pos = end;
        return traits_type::to_int_type(*first);
    }

    std::streamsize xsgetn(char* s, std::streamsize n) override {
        std::streamsize got = 0;
        while (got < n) {
            if (gptr() == egptr()) {
                if (got > 0 && _pos >= _fail_at && _pos < _text.size()) break;
                if (traits_type::eq_int_type(underflow(), traits_type::eof())) break;
            }
            const std::streamsize take = std::min<std::streamsize>(n - got, egptr() - gptr());
            std::copy(gptr(), gptr() + take, s + got);
            gbump(static_cast<int>(take));
            got += take;
        }
        return got;
    }

private:
    const std::string& _text;
    std::size_t _fail_at;
    std::size_t _pos = 0;
};

}  // namespace dgx_test
