/*
 * Cuts a datafile's byte stream after blank lines and serves the pieces as stream buffers.
 * ChunkCutter gathers blocks until a cut is found; ChunkStream runs it on a worker and passes
 * chunks through a bounded queue guarded by _mutex, or cuts on the caller's thread when there is
 * no worker. ChunkBuf then gives a chunk's bytes to a reader, split at the block boundaries of the
 * whole datafile. Chunks follow each other without gap or overlap, and the last one carries the
 * reason the input ended.
 */
#include "read/datafile_chunks.h"

#include <algorithm>
#include <atomic>
#include <cstring>

namespace dgx {

namespace {
std::atomic<std::size_t> set_bytes{0};
}  // namespace

// By default n = 2 gives 1048576 bytes, n = 3 gives 524288, and from n = 6 on it stays at 65536.
// Testing n <= 2 first keeps n - 2 from wrapping around.
std::size_t chunk_bytes(unsigned n) {
    const std::size_t set = set_bytes.load(std::memory_order_relaxed);
    if (set != 0) return set;
    // a megabyte of pairs; each further word about doubles the N-grams of a sentence
    const unsigned halvings = n <= 2 ? 0 : std::min(n - 2, 4u);
    return (std::size_t{1} << 20) >> halvings;
}

void set_chunk_bytes(std::size_t bytes) { set_bytes.store(bytes, std::memory_order_relaxed); }

// Reads straight into the grown end of _pending, then trims it to what arrived. The position is
// noted even for the read that finds the end.
bool ChunkCutter::_read_block() {
    if (_ended) return false;
    const std::size_t had = _pending.size();
    _pending.resize(had + reader_block_size);
    std::streamsize got = 0;
    try {
        got = _source != nullptr ? _source->sgetn(_pending.data() + had, reader_block_size) : 0;
    } catch (...) {
        // the reader would have caught it and ended there: the last chunk ends in it
        _read_error = true;
        got = 0;
    }
    _pending.resize(had + static_cast<std::size_t>(std::max<std::streamsize>(got, 0)));
    _positions.push_back(_input.fresh_position());
    if (got <= 0) _ended = true;
    return got > 0;
}

bool ChunkCutter::next(DatafileChunk& chunk) {
    if (_given_last) return false;
    const std::size_t target = _target;
    // a cut goes right after the second line feed of "\n\n" (or CoNLL-U's "\n\r\n"), searched
    // from the target on
    std::size_t searched = 0;
    std::size_t cut = std::string::npos;
    for (;;) {
        if (_pending.size() >= target) {
            // Starts at the byte that would make the chunk exactly target long. With target 5,
            // "ab\n\ncd\n\n" is not cut after 4 bytes but after 8. The floor of 2 leaves a byte
            // before the first one tested.
            const std::size_t from = std::max<std::size_t>(std::max(target, searched), 2) - 1;
            for (std::size_t i = from; i < _pending.size(); ++i) {
                const void* lf = std::memchr(_pending.data() + i, '\n', _pending.size() - i);
                if (lf == nullptr) break;
                i = static_cast<std::size_t>(static_cast<const char*>(lf) - _pending.data());
                if ((i >= 1 && _pending[i - 1] == '\n') ||
                    (_crlf && i >= 2 && _pending[i - 1] == '\r' && _pending[i - 2] == '\n')) {
                    cut = i + 1;
                    break;
                }
            }
            if (cut != std::string::npos) break;
            searched = _pending.size();
        }
        if (!_read_block()) break;
    }
    chunk.positions = std::move(_positions);
    _positions.clear();
    chunk.start = _pending_start;
    chunk.line_feeds_before = _line_feeds;
    chunk.damage.clear();
    chunk.read_error = false;
    // No cut means the input is exhausted, and whatever is pending becomes the last chunk. It may
    // be empty, as when the chunk before ended with the datafile, but it is still given because it
    // carries the damage and read error.
    if (cut == std::string::npos) {
        chunk.bytes = std::move(_pending);
        _pending.clear();
        chunk.last = true;
        chunk.damage = _input.damage();
        chunk.read_error = _read_error;
        _given_last = true;
    } else {
        chunk.bytes.assign(_pending, 0, cut);
        _pending.erase(0, cut);
        chunk.last = false;
    }
    _pending_start += chunk.bytes.size();
    _line_feeds += static_cast<unsigned long>(std::count(chunk.bytes.begin(), chunk.bytes.end(), '\n'));
    return true;
}

// ahead is raised to at least 1, since with 0 the worker would wait for room that never comes.
ChunkStream::ChunkStream(DatafileInput& input, unsigned n, std::size_t ahead)
    : _cutter(input, n), _ahead(std::max<std::size_t>(ahead, 1)), _pool(WorkPool::Beside{}, 1) {
    // with no worker the caller cuts each chunk as it asks for it
    _beside = !_pool.runs_on_caller();
    if (_beside) _pool.submit([this] { _cut(); });
}

ChunkStream::~ChunkStream() {
    if (!_beside) return;
    {
        // Set under the mutex so that the worker cannot miss it between testing its condition and
        // going to sleep.
        const std::lock_guard lock(_mutex);
        _stopping = true;
    }
    _taken.notify_one();
    _pool.stop();
}

// Cutting happens outside the lock, so the caller can take chunks meanwhile. One finished chunk
// may wait here on top of the _ahead queued ones.
void ChunkStream::_cut() {
    for (;;) {
        DatafileChunk chunk;
        bool more = false;
        std::exception_ptr failure;
        try {
            more = _cutter.next(chunk);
        } catch (...) {
            failure = std::current_exception();
        }
        std::unique_lock lock(_mutex);
        if (failure || !more) {
            _failure = failure;
            _done = true;
            _cut_one.notify_one();
            return;
        }
        _taken.wait(lock, [this] { return _stopping || _chunks.size() < _ahead; });
        if (_stopping) return;
        _chunks.push_back(std::move(chunk));
        _cut_one.notify_one();
    }
}

bool ChunkStream::next(DatafileChunk& chunk) {
    if (!_beside) return _cutter.next(chunk);
    std::unique_lock lock(_mutex);
    _cut_one.wait(lock, [this] { return _done || !_chunks.empty(); });
    // Chunks queued before a failure are handed out first; after them, every further call throws
    // it again.
    if (_chunks.empty()) {
        if (_failure) std::rethrow_exception(_failure);
        return false;
    }
    chunk = std::move(_chunks.front());
    _chunks.pop_front();
    _taken.notify_one();
    return true;
}

bool ChunkStream::next_cut(DatafileChunk& chunk, bool& cut) {
    cut = true;
    if (!_beside) return _cutter.next(chunk);
    {
        // The lock is released before next() takes it again. The answer still holds then, as only
        // the caller removes chunks and _done is never reset.
        const std::lock_guard lock(_mutex);
        if (_chunks.empty() && !_done) {
            cut = false;
            return false;
        }
    }
    return next(chunk);
}

// Only a pointer to the chunk's bytes is kept, so the chunk must outlive the reading of them.
ChunkBuf::ChunkBuf(const DatafileChunk& chunk, More more)
    : _bytes(&chunk.bytes),
      _more(std::move(more)),
      _last(chunk.last),
      _start(chunk.start),
      _blocks_before(static_cast<std::size_t>(chunk.start / reader_block_size)),
      _damage(chunk.last ? chunk.damage : std::string()),
      _read_error(chunk.last && chunk.read_error) {}

// Replaces the bytes the get area may point into, so it is called only once that area is used up.
bool ChunkBuf::_next_chunk() {
    if (_last || !_more) return false;
    DatafileChunk next;
    if (!_more(next)) return false;
    _taken = std::move(next);
    _bytes = &_taken.bytes;
    _start = _taken.start;
    _at = 0;
    _last = _taken.last;
    if (_last) {
        _damage = _taken.damage;
        _read_error = _taken.read_error;
    }
    return true;
}

// With blocks of 100 bytes, a chunk starting at 250 gives 50 bytes first, then up to 100 at a
// time. On a boundary the next one is taken, so the result is 0 only at the chunk's end.
std::size_t ChunkBuf::_segment() const {
    const std::uint64_t at = _start + _at;
    const std::uint64_t boundary = (at / reader_block_size + 1) * reader_block_size;
    return static_cast<std::size_t>(std::min<std::uint64_t>(boundary - at, _bytes->size() - _at));
}

std::streamsize ChunkBuf::xsgetn(char* out, std::streamsize count) {
    if (gptr() != nullptr && gptr() < egptr()) {
        // what underflow made readable goes first
        const auto n = std::min<std::streamsize>(count, egptr() - gptr());
        std::memcpy(out, gptr(), static_cast<std::size_t>(n));
        gbump(static_cast<int>(n));
        return n;
    }
    std::size_t n = std::min<std::size_t>(static_cast<std::size_t>(count), _segment());
    // Loops because a chunk taken in may be empty. A read error is thrown rather than returned as
    // an end, so that ConlluReader::_fill() marks the input as cut.
    while (n == 0 && count > 0) {
        if (!_next_chunk()) {
            if (_read_error) throw std::ios_base::failure("read error");
            return 0;
        }
        n = std::min<std::size_t>(static_cast<std::size_t>(count), _segment());
    }
    std::memcpy(out, _bytes->data() + _at, n);
    _at += n;
    return static_cast<std::streamsize>(n);
}

std::streambuf::int_type ChunkBuf::underflow() {
    if (gptr() != nullptr && gptr() < egptr()) return traits_type::to_int_type(*gptr());
    std::size_t n = _segment();
    while (n == 0) {
        if (!_next_chunk()) {
            if (_read_error) throw std::ios_base::failure("read error");
            return traits_type::eof();
        }
        n = _segment();
    }
    char* begin = const_cast<char*>(_bytes->data() + _at);
    setg(begin, begin, begin + n);
    // The whole segment counts as given once it is in the get area, which is why xsgetn() hands
    // out the rest of that area before copying from _at.
    _at += n;
    return traits_type::to_int_type(*gptr());
}

}  // namespace dgx
