// The format of a datafile whose name does not tell it, read from its first bytes; and the
// stream buffer that gives those bytes back to the reader, so that a pipe loses none of them.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <streambuf>
#include <string>
#include <string_view>

#include "read/sentence_reader.h"

namespace dgx {

enum class DatafileFormat { dep, conllu };

// CoNLL-U when the first line that is neither empty nor a '#' comment (after a UTF-8 byte order
// mark) has exactly ten TAB-separated fields, none of them empty; else the six-column format.
// Nothing while head ends before that line does, unless head is all there is (complete).
std::optional<DatafileFormat> sniff_format(std::string_view head, bool complete);

// The bytes read ahead to sniff the format, then the rest of source. Damage of the source is
// reported as its own; a read error met while reading ahead comes back once the bytes before it
// are read.
class ReplayBuf : public std::streambuf, public DamageReport {
public:
    ReplayBuf(std::string head, std::streambuf& source, bool read_error);
    const std::string& damage() const override;

protected:
    int_type underflow() override;

private:
    std::string _head;
    std::streambuf& _source;
    bool _read_error;
    bool _head_given = false;
    std::unique_ptr<char[]> _block;
};

// Reads ahead of source as far as sniffing needs (at most a few blocks); the format and the bytes
// read. read_error is set when reading failed.
DatafileFormat sniff_source(std::streambuf& source, std::string& head, bool& read_error);

}  // namespace dgx
