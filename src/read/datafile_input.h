// An open datafile: its stored bytes, decompressed when they need it, and the reader for its
// format. A new format is a new SentenceReader and one line in make_reader.
#pragma once

#include <cstddef>
#include <fstream>
#include <ios>
#include <istream>
#include <memory>
#include <optional>
#include <string>

#include "cli/config.h"
#include "read/compressed.h"
#include "read/conllu_reader.h"
#include "read/format_sniff.h"
#include "read/sentence_reader.h"
#include "read/string_stores.h"

namespace dgx {

// The format for a datafile of this name: the one asked for (--input-format), else the one its
// name ends in (".conllu" or ".dep", before any compression suffix); nothing when its content
// decides (sniff_format).
std::optional<DatafileFormat> format_for(const std::string& path, InputFormat asked);

std::unique_ptr<SentenceReader> make_reader(DatafileFormat format, std::istream& stream, StringStores& strings,
                                            const ReadOptions& options, RelationWarnings& warned);

// The reader reads with options; the relation warnings are shared with other inputs through
// warned, or kept by the input itself when it is null.
class DatafileInput {
public:
    DatafileInput(const ReadOptions& options, RelationWarnings* warned)
        : _options(options), _warned(warned != nullptr ? warned : &_own_warnings) {}
    virtual ~DatafileInput() = default;

    // Measures the stored size and makes the reader; call once, before reading. -1: no size known.
    virtual std::streamoff start(StringStores& strings) = 0;
    SentenceReader& reader() { return *_reader; }
    // Stored bytes read so far, or -1 when that cannot be told.
    virtual std::streamoff position() = 0;
    // True once the stored bytes have been read to their end.
    virtual bool at_end() = 0;
    // The byte count the run reports: the stored size, or the bytes read where no size is known.
    virtual std::size_t bytes() const = 0;
    // False where no size can be known in advance (standard input), so its absence is no fault.
    virtual bool sized() const { return true; }
    // Why the stored bytes ended early, or empty.
    virtual std::string damage() const { return {}; }
    // The format the reader reads (known once started).
    DatafileFormat format() const { return _format; }
    // The stream the reader reads (once started), for a caller that takes its bytes in pieces
    // in the reader's stead: blocks of the reader's size, so that position() moves as it would.
    std::istream& byte_stream() { return *_bytes; }
    // Stored bytes read so far as position() tells them, asked of the input each time.
    virtual std::streamoff fresh_position() { return position(); }
    // The relation warnings the input's readers share.
    RelationWarnings& relation_warnings() { return *_warned; }
    const ReadOptions& options() const { return _options; }

protected:
    std::unique_ptr<SentenceReader> _make_reader(DatafileFormat format, std::istream& stream, StringStores& strings) {
        _format = format;
        _bytes = &stream;
        return make_reader(format, stream, strings, _options, *_warned);
    }

    std::unique_ptr<SentenceReader> _reader;
    std::istream* _bytes = nullptr;

private:
    ReadOptions _options;
    RelationWarnings _own_warnings;
    RelationWarnings* _warned;
    DatafileFormat _format = DatafileFormat::dep;
};

// A plain datafile read from a stream the caller keeps open: sized by seeking, as it always was.
// Without a format its first lines decide it.
class StreamInput : public DatafileInput {
public:
    StreamInput(std::istream& stream, std::optional<DatafileFormat> format, const ReadOptions& options,
                RelationWarnings* warned = nullptr)
        : DatafileInput(options, warned), _stream(stream), _format(format) {}
    std::streamoff start(StringStores& strings) override;
    // The stream's position and state move only when the reader takes a block, so the position is
    // told once for each block rather than after every sentence.
    std::streamoff position() override {
        if (!_told || _reader->block_reads != _told_after) {
            _position = _stream.tellg();
            _told_after = _reader->block_reads;
            _told = true;
        }
        return _position;
    }
    std::streamoff fresh_position() override { return _stream.tellg(); }
    bool at_end() override { return _replay != nullptr ? _replayed.eof() : _stream.eof(); }
    std::size_t bytes() const override { return _size < 0 ? 0 : static_cast<std::size_t>(_size); }

private:
    std::istream& _stream;
    std::optional<DatafileFormat> _format;
    std::streamoff _size = -1;
    // The last position told, and the reader's block reads then.
    std::streamoff _position = -1;
    unsigned long _told_after = 0;
    bool _told = false;
    // what a stream that cannot seek back is read through once its head is sniffed
    std::unique_ptr<ReplayBuf> _replay;
    std::istream _replayed{nullptr};
};

// Opens a datafile to be read with options; "-" is standard input. Unknown relations are warned
// about once for all inputs sharing warned. Null, with the warning to give in problem, when it
// cannot be read.
std::unique_ptr<DatafileInput> open_datafile(const std::string& path, const ReadOptions& options,
                                             RelationWarnings& warned, std::string& problem);

}  // namespace dgx
