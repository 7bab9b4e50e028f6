/*
 * Opens a datafile and connects its bytes to the right sentence reader. open_datafile picks the
 * kind of input: a file descriptor for standard input and compressed files, a file stream for the
 * rest. The input's start then layers decompression and replay over the raw bytes as needed,
 * settles the format and makes the reader. The format comes from the user's choice, then the file
 * name, and failing both from the content, whose sniffed bytes must be given back before reading
 * begins.
 */
#include "read/datafile_input.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <exception>

#include "read/conllu_reader.h"
#include "read/format_sniff.h"
#include "read/parser.h"

namespace dgx {

namespace {

bool _ends_with(const std::string& s, const std::string& suffix) {
    // The size test comes first because the subtraction would wrap for a name shorter than the
    // suffix.
    return s.size() >= suffix.size() && s.compare(s.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// Holds the file stream ahead of StreamInput, which refers to it (base-from-member).
struct FileHolder {
    std::ifstream file;
};

// A plain datafile named by its path.
class PlainFileInput : private FileHolder, public StreamInput {
public:
    PlainFileInput(std::ifstream opened, std::optional<DatafileFormat> format, const ReadOptions& options,
                   RelationWarnings& warned)
        : FileHolder{std::move(opened)}, StreamInput(FileHolder::file, format, options, &warned) {}
};

// Bytes read through a file descriptor: standard input, or a compressed file.
class FdInput : public DatafileInput {
public:
    FdInput(int fd, bool owned, Compression kind, std::optional<DatafileFormat> format, std::streamoff size,
            const ReadOptions& options, RelationWarnings& warned)
        : DatafileInput(options, &warned), _raw(fd, owned), _kind(kind), _format(format), _size(size) {}

    // Builds the chain from the bottom up: raw bytes, then decompression, then replay of the
    // sniffed head. Each layer reads from the one before it, and the reader sees only the last.
    std::streamoff start(StringStores& strings) override {
        if (_kind != Compression::none) _decompressed = std::make_unique<DecompressBuf>(_raw, _kind);
        std::streambuf* bytes = _decompressed != nullptr ? static_cast<std::streambuf*>(_decompressed.get()) : &_raw;
        if (!_format) {
            std::string head;
            bool read_error = false;
            // Sniffing uses up bytes of the source; they land in head, and the ReplayBuf serves
            // them again before it goes on with the source.
            _format = sniff_source(*bytes, head, read_error);
            _replay = std::make_unique<ReplayBuf>(std::move(head), *bytes, read_error);
            bytes = _replay.get();
        }
        // Setting the buffer also clears the bad state that a stream built on a null buffer starts
        // with. Without that the reader would find a failed stream and read nothing.
        _stream.rdbuf(bytes);
        _reader = _make_reader(*_format, _stream, strings);
        return _size;
    }
    // Counts stored bytes, not decompressed ones, so it can be compared with the size that start
    // returns.
    std::streamoff position() override { return static_cast<std::streamoff>(_raw.read_so_far()); }
    // The reader is asked rather than _raw, because the raw bytes can run out while decompressed
    // text is still waiting to be read.
    bool at_end() override { return _reader->eof(); }
    std::size_t bytes() const override {
        return _size >= 0 ? static_cast<std::size_t>(_size) : static_cast<std::size_t>(_raw.read_so_far());
    }
    bool sized() const override { return _size >= 0; }
    std::string damage() const override { return _decompressed != nullptr ? _decompressed->damage() : std::string(); }

    // The first bytes, for telling compressed data by its signature.
    std::string_view peek() { return _raw.peek(6); }
    void compression(Compression kind) { _kind = kind; }

private:
    // Declared ahead of the layers that read from it, so that it is destroyed after them.
    FdBuf _raw;
    Compression _kind;
    std::optional<DatafileFormat> _format;
    std::streamoff _size;
    std::unique_ptr<DecompressBuf> _decompressed;
    std::unique_ptr<ReplayBuf> _replay;
    std::istream _stream{nullptr};
};

std::string _unsupported(const std::string& path, Compression kind) {
    return "Input datafile: " + path + " is compressed with " + compression_name(kind) +
           ", which this build cannot read! Skipping...";
}

}  // namespace

std::optional<DatafileFormat> format_for(const std::string& path, InputFormat asked) {
    if (asked == InputFormat::conllu) return DatafileFormat::conllu;
    if (asked == InputFormat::dep) return DatafileFormat::dep;
    std::string name = path;
    for (const char* suffix : {".gz", ".xz", ".zst", ".zstd", ".bz2"})
        if (_ends_with(name, suffix)) {
            // Only one compression suffix is taken off: "a.conllu.gz" becomes "a.conllu" and is
            // recognised, while "a.conllu.gz.xz" becomes "a.conllu.gz" and is left to its content.
            name.resize(name.size() - std::char_traits<char>::length(suffix));
            break;
        }
    if (_ends_with(name, ".conllu")) return DatafileFormat::conllu;
    if (_ends_with(name, ".dep")) return DatafileFormat::dep;
    return std::nullopt;
}

std::unique_ptr<SentenceReader> make_reader(DatafileFormat format, std::istream& stream, StringStores& strings,
                                            const ReadOptions& options, RelationWarnings& warned) {
    if (format == DatafileFormat::conllu) return std::make_unique<ConlluReader>(stream, strings, options, warned);
    return std::make_unique<Parser>(stream, strings, options);
}

// Measures by seeking to the end and back, then settles the format. Sniffing reads the buffer from
// the current position, so the return to the start has to come first.
std::streamoff StreamInput::start(StringStores& strings) {
    _stream.seekg(0, std::ios::end);
    _size = _stream.tellg();
    // A failed seek leaves the stream in a state in which the next seek would do nothing, hence a
    // clear before it and another after it.
    if (_size < 0) _stream.clear();
    _stream.seekg(0, std::ios::beg);
    // a stream that cannot seek is read from where it stands
    if (_size < 0) _stream.clear();
    std::istream* stream = &_stream;
    if (!_format && _stream.rdbuf() != nullptr) {
        std::string head;
        bool read_error = false;
        _format = sniff_source(*_stream.rdbuf(), head, read_error);
        // After a read error the file is not rewound even if it could be: the ReplayBuf serves the
        // bytes that did arrive and then raises the error again for the reader.
        if (_size >= 0 && !read_error && _stream.seekg(0, std::ios::beg)) {
            // a file is read again from its start, so its progress stays that of its bytes
        } else {
            _stream.clear();
            // _replayed gets its own buffer and state, which is why at_end looks at it and not at
            // _stream once _replay exists.
            _replay = std::make_unique<ReplayBuf>(std::move(head), *_stream.rdbuf(), read_error);
            _replayed.rdbuf(_replay.get());
            stream = &_replayed;
        }
    }
    // The format is still open here only when the stream has no buffer to sniff.
    _reader = _make_reader(_format.value_or(DatafileFormat::dep), *stream, strings);
    return _size;
}

std::unique_ptr<DatafileInput> open_datafile(const std::string& path, const ReadOptions& options,
                                             RelationWarnings& warned, std::string& problem) {
    const std::optional<DatafileFormat> format = format_for(path, options.input_format);
    // Filled in before anything is tried, so it has a meaning only when null is returned.
    problem = "Input datafile: " + path + " cannot be opened for reading! Skipping...";
    if (path == "-") {
        // Descriptor 0 is not owned by the input, and -1 marks the size as unknown.
        auto input = std::make_unique<FdInput>(0, false, Compression::none, format, -1, options, warned);
        try {
            const Compression kind = sniff_compression(input->peek());
            if (kind != Compression::none && !compression_supported(kind)) {
                problem = _unsupported(path, kind);
                return nullptr;
            }
            // The kind can be told only by peeking through the input itself, so it is set after
            // construction, but it must be set before start, which builds the decompressor from
            // it.
            input->compression(kind);
        } catch (const std::exception&) {
            return nullptr;
        }
        return input;
    }

    // Only a regular file is looked into beforehand: opening a named pipe would wait for its
    // writer, and reading ahead would take bytes from it.
    struct stat info {};
    if (::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode)) {
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        std::array<char, 6> head{};
        // pread leaves the file offset at 0, so an FdInput given this descriptor still begins with
        // the first byte.
        const ssize_t got = fd >= 0 ? ::pread(fd, head.data(), head.size(), 0) : -1;
        // A failed open, a failed read and an empty file all count as uncompressed and go on to
        // the file stream below, which reports a file that cannot be opened.
        const Compression kind = got > 0
                                     ? sniff_compression(std::string_view(head.data(), static_cast<std::size_t>(got)))
                                     : Compression::none;
        if (kind != Compression::none) {
            if (!compression_supported(kind)) {
                ::close(fd);
                problem = _unsupported(path, kind);
                return nullptr;
            }
            return std::make_unique<FdInput>(fd, true, kind, format, static_cast<std::streamoff>(info.st_size), options,
                                             warned);
        }
        if (fd >= 0) ::close(fd);
    }
    // plain files keep the file stream they were always read through
    std::ifstream file(path);
    if (!file.is_open()) return nullptr;
    return std::make_unique<PlainFileInput>(std::move(file), format, options, warned);
}

}  // namespace dgx
