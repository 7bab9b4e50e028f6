// Output buffers: text collected and handed to a stream in large pieces, or kept in a string.
#pragma once

#include <charconv>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <ostream>
#include <string>
#include <string_view>

#include "util/quick_double.h"

namespace dgx {

// Output files have millions of blocks, and per-field stream insertions (sentry, locale, virtual
// calls) would dominate: the text is collected here and written in large pieces.
class Block {
public:
    static constexpr std::size_t flush_size = 1 << 16;

    explicit Block(std::ostream& out) : _out(out), _text(new char[capacity]) {}
    ~Block() { flush(); }
    Block(const Block&) = delete;
    Block& operator=(const Block&) = delete;

    void put(char c) {
        _room(1);
        _text[_size++] = c;
    }
    void put(std::string_view s) {
        if (s.size() > capacity - _size) {
            flush();
            if (s.size() > capacity) {
                _out.write(s.data(), static_cast<std::streamsize>(s.size()));
                return;
            }
        }
        std::memcpy(_text.get() + _size, s.data(), s.size());
        _size += s.size();
    }
    void put(const char* s) { put(std::string_view(s)); }
    void put_unsigned(std::uint64_t value) {
        _room(24);
        _size = static_cast<std::size_t>(std::to_chars(_text.get() + _size, _text.get() + capacity, value).ptr -
                                         _text.get());
    }
    // The value as the stream writes it at this precision (%g).
    void put_double(double value, std::size_t precision) {
        _room(quick_double_room);
        if (char* end = write_double_quick(_text.get() + _size, value, precision)) {
            _size = static_cast<std::size_t>(end - _text.get());
            return;
        }
        _number.clear();
        append_double_quick(_number, value, precision);
        put(std::string_view(_number));
    }

    // Hands the collected text over once enough has piled up.
    void spill() {
        if (_size >= flush_size) flush();
    }
    void flush() {
        if (_size == 0) return;
        _out.write(_text.get(), static_cast<std::streamsize>(_size));
        _size = 0;
    }

private:
    static constexpr std::size_t capacity = 2 * flush_size;

    void _room(std::size_t bytes) {
        if (capacity - _size < bytes) flush();
    }

    std::ostream& _out;
    std::unique_ptr<char[]> _text;
    std::size_t _size = 0;
    std::string _number;  // scratch for put_double
};

// Block's calls over a string that keeps growing: text made away from its stream (a piece of
// an output formatted on another thread) with the same bytes a Block would write.
class StringBlock {
public:
    explicit StringBlock(std::string& text) : _text(text) {}

    void put(char c) { _text.push_back(c); }
    void put(std::string_view s) { _text.append(s); }
    void put(const char* s) { put(std::string_view(s)); }
    void put_unsigned(std::uint64_t value) {
        char digits[24];
        _text.append(digits, std::to_chars(digits, digits + sizeof digits, value).ptr);
    }
    void put_double(double value, std::size_t precision) { append_double_quick(_text, value, precision); }

private:
    std::string& _text;
};

}  // namespace dgx
