// A datafile's bytes cut into chunks where a sentence may begin, for readers that read them on
// several threads: each chunk is read on its own, as if it were a datafile of its own, and the
// caller checks that its reader ended between sentences before trusting the next one.
#pragma once

#include <cstddef>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <ios>
#include <mutex>
#include <memory>
#include <streambuf>
#include <string>
#include <vector>

#include "read/datafile_input.h"
#include "read/sentence_reader.h"
#include "util/work_pool.h"

namespace dgx {

// Bytes a chunk holds at least (but for the last of a datafile) before it is cut at the next
// blank line, for N-grams of n words: fewer for larger n, whose sentences give more N-grams to
// hold until the chunk is counted. set_chunk_bytes sets it for every n (the tests cut at every
// sentence); 0 goes back to the default.
std::size_t chunk_bytes(unsigned n);
void set_chunk_bytes(std::size_t bytes);

struct DatafileChunk {
    std::string bytes;
    // Where its first byte is in the datafile's bytes (after decompression), and the line feeds
    // before it (the lines before it, unless a word line took its fields across line feeds).
    std::uint64_t start = 0;
    unsigned long line_feeds_before = 0;
    // The last chunk of the datafile, and then why the input ended: damage, or a read error.
    bool last = false;
    std::string damage;
    bool read_error = false;
    // The input's position after each block taken since the chunk before was cut.
    std::vector<std::streamoff> positions;
};

// Takes blocks of a reader's size from the input's byte stream, as its reader would, and hands
// them on as chunks; the input's position after every block is kept for the progress bar.
class ChunkCutter {
public:
    ChunkCutter(DatafileInput& input, unsigned n)
        : _input(input),
          _source(input.byte_stream().rdbuf()),
          _target(chunk_bytes(n)),
          _crlf(input.format() == DatafileFormat::conllu) {}

    // The next chunk into chunk; false once the input has given everything.
    bool next(DatafileChunk& chunk);

private:
    bool _read_block();

    DatafileInput& _input;
    std::streambuf* _source;
    std::size_t _target;
    // CoNLL-U's blank line may end in a carriage return
    bool _crlf;
    std::string _pending;
    std::uint64_t _pending_start = 0;
    unsigned long _line_feeds = 0;
    bool _ended = false;
    bool _read_error = false;
    bool _given_last = false;
    std::vector<std::streamoff> _positions;
};

// A cutter on a thread of its own (decompressing, where the input is compressed), a few chunks
// ahead of the caller; on the caller's thread when no thread can be started. Nothing else may
// read the input until it is destroyed.
class ChunkStream {
public:
    ChunkStream(DatafileInput& input, unsigned n, std::size_t ahead);
    ~ChunkStream();
    ChunkStream(const ChunkStream&) = delete;
    ChunkStream& operator=(const ChunkStream&) = delete;

    // As ChunkCutter::next; what the cutter threw (exhausted memory) is thrown here.
    bool next(DatafileChunk& chunk);
    // The same without waiting for the cutter: false with cut false while the next chunk is
    // not cut yet.
    bool next_cut(DatafileChunk& chunk, bool& cut);

private:
    void _cut();

    ChunkCutter _cutter;
    std::size_t _ahead;
    std::mutex _mutex;
    std::condition_variable _cut_one;
    std::condition_variable _taken;
    std::deque<DatafileChunk> _chunks;
    bool _done = false;
    bool _stopping = false;
    std::exception_ptr _failure;
    // one worker beside the caller, which cuts while the caller reads; none when none starts
    WorkPool _pool;
    bool _beside = false;
};

// A chunk's bytes as a stream buffer. A read gives at most the bytes up to the next multiple of
// the reader's block size in the datafile, so that the reader's block reads of a chunk are the
// datafile's blocks it reaches. The last chunk reports the datafile's damage and read error.
class ChunkBuf : public std::streambuf, public DamageReport {
public:
    // Where the chunks after the first come from, for a buffer that reads on past its chunk: the
    // next chunk into its argument, false when there is none.
    using More = std::function<bool(DatafileChunk&)>;

    explicit ChunkBuf(const DatafileChunk& chunk, More more = {});
    const std::string& damage() const override { return _damage; }
    // Whole blocks of the datafile before the chunk starts: with the chunk reader's own block reads,
    // the blocks the datafile's reader would have read by then.
    std::size_t blocks_before() const { return _blocks_before; }

protected:
    std::streamsize xsgetn(char* out, std::streamsize count) override;
    int_type underflow() override;

private:
    // The bytes up to the next block boundary, or nothing at the end.
    std::size_t _segment() const;
    // At the end of the chunk, takes the next one in, if any.
    bool _next_chunk();

    const std::string* _bytes;
    More _more;
    DatafileChunk _taken;
    bool _last;
    std::uint64_t _start;
    std::size_t _at = 0;
    std::size_t _blocks_before;
    std::string _damage;
    bool _read_error;
};

}  // namespace dgx
