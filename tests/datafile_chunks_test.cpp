// Datafiles cut into chunks: cuts only right after a blank line and at the first one past the
// chunk size, the chunks giving back every byte in order, the input's positions for the progress
// bar, and a chunk's reads stopping at the datafile's block boundaries.
#include "read/datafile_chunks.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "read/datafile_input.h"
#include "read/string_stores.h"
#include "util/work_pool.h"

namespace dgx {
namespace {

class ChunkSize {
public:
    explicit ChunkSize(std::size_t bytes) { set_chunk_bytes(bytes); }
    ~ChunkSize() { set_chunk_bytes(0); }
    ChunkSize(const ChunkSize&) = delete;
    ChunkSize& operator=(const ChunkSize&) = delete;
};

std::vector<DatafileChunk> _cut(const std::string& text, std::size_t size,
                                DatafileFormat format = DatafileFormat::dep) {
    const ChunkSize chunk_size(size);
    std::istringstream in(text);
    StreamInput input(in, format, ReadOptions{});
    StringStores strings;
    input.start(strings);
    ChunkCutter cutter(input, 2);
    std::vector<DatafileChunk> chunks;
    DatafileChunk chunk;
    while (cutter.next(chunk)) chunks.push_back(chunk);
    return chunks;
}

TEST(DatafileChunks, CutRightAfterTheFirstBlankLinePastTheSize) {
    const std::string s1 = "1\ta\ta\tN\t0\tPred\n\n";
    const std::string s2 = "1\tb\tb\tN\t0\tPred\n2\tc\tc\tN\t1\tAtr\n\n";
    struct Case {
        std::string text;
        std::size_t size;
        std::vector<std::string> chunks;
    };
    const Case cases[] = {
        // a cut at the very end leaves an empty last chunk, which reads as nothing
        {s1 + s2 + s1, 1, {s1, s2, s1, ""}},
        {s1 + s2 + s1, s1.size(), {s1, s2, s1, ""}},
        // the blank line ends past the size: the chunk takes the whole sentence
        {s1 + s2 + s1, s1.size() + 1, {s1 + s2, s1}},
        {s1 + s2 + s1, 1000, {s1 + s2 + s1}},
        // blank lines in a row: the cut goes after the first pair of line feeds past the size
        {s1 + "\n\n" + s2, s1.size() + 1, {s1 + "\n", "\n" + s2, ""}},
        // no blank line at the end: the rest is the last chunk, whatever it holds
        {s1 + "1\td\td\tN\t0", 1, {s1, "1\td\td\tN\t0"}},
        // a lone line feed (no blank line) is no place to cut
        {"1\ta\ta\tN\t0\tPred\n1\tb\tb\tN\t0\tPred\n", 1, {"1\ta\ta\tN\t0\tPred\n1\tb\tb\tN\t0\tPred\n"}},
        {"", 1, {""}},
    };
    for (const Case& c : cases) {
        const std::vector<DatafileChunk> chunks = _cut(c.text, c.size);
        ASSERT_EQ(chunks.size(), c.chunks.size()) << c.text << " / " << c.size;
        std::size_t start = 0;
        unsigned long line_feeds = 0;
        for (std::size_t i = 0; i < chunks.size(); ++i) {
            EXPECT_EQ(chunks[i].bytes, c.chunks[i]) << c.text << " / " << c.size << ", chunk " << i;
            EXPECT_EQ(chunks[i].start, start) << i;
            EXPECT_EQ(chunks[i].line_feeds_before, line_feeds) << i;
            EXPECT_EQ(chunks[i].last, i + 1 == chunks.size()) << i;
            start += chunks[i].bytes.size();
            for (const char ch : chunks[i].bytes) line_feeds += ch == '\n';
        }
    }
}

// A cutter on a thread of its own, taken from without waiting (next_cut) or waiting (next), and
// on the caller's thread when none starts: the chunks one cutter gives, then the end.
TEST(DatafileChunks, StreamGivesTheCuttersChunksWaitingOrNot) {
    std::string text;
    for (int s = 0; s < 40; ++s) text += "1\ta" + std::to_string(s) + "\ta\tN\t0\tPred\n\n";
    const std::vector<DatafileChunk> want = _cut(text, 50);
    ASSERT_GT(want.size(), 5u);
    for (const bool threaded : {true, false})
        for (const bool wait : {true, false}) {
            SCOPED_TRACE(std::string(threaded ? "beside" : "no thread") + (wait ? ", waiting" : ", not waiting"));
            const ChunkSize chunk_size(50);
            const ThreadStartLimit limit(threaded ? 1 : 0);
            std::istringstream in(text);
            StreamInput input(in, DatafileFormat::dep, ReadOptions{});
            StringStores strings;
            input.start(strings);
            ChunkStream stream(input, 2, 2);
            std::vector<DatafileChunk> got;
            for (;;) {
                DatafileChunk chunk;
                bool cut = true;
                const bool more = wait ? stream.next(chunk) : stream.next_cut(chunk, cut);
                if (more) {
                    got.push_back(chunk);
                } else if (cut) {
                    break;
                } else {
                    std::this_thread::yield();
                }
            }
            ASSERT_EQ(got.size(), want.size());
            for (std::size_t i = 0; i < got.size(); ++i) {
                EXPECT_EQ(got[i].bytes, want[i].bytes) << i;
                EXPECT_EQ(got[i].start, want[i].start) << i;
                EXPECT_EQ(got[i].last, want[i].last) << i;
            }
            DatafileChunk after;
            bool cut = false;
            EXPECT_FALSE(stream.next_cut(after, cut));
            EXPECT_TRUE(cut);
        }
}

TEST(DatafileChunks, ConlluBlankLinesMayEndInACarriageReturn) {
    const std::string s1 = "1\ta\ta\tNOUN\tNN\t_\t0\troot\t_\t_\r\n\r\n";
    const std::string s2 = "1\tb\tb\tNOUN\tNN\t_\t0\troot\t_\t_\n\n";
    struct Case {
        DatafileFormat format;
        std::vector<std::string> chunks;
    };
    // a six-column reader takes the carriage return for a field of the next line
    const Case cases[] = {
        {DatafileFormat::conllu, {s1, s2, ""}},
        {DatafileFormat::dep, {s1 + s2, ""}},
    };
    for (const Case& c : cases) {
        const std::vector<DatafileChunk> chunks = _cut(s1 + s2, 1, c.format);
        std::vector<std::string> got;
        for (const DatafileChunk& chunk : chunks) got.push_back(chunk.bytes);
        EXPECT_EQ(got, c.chunks);
    }
}

TEST(DatafileChunks, BlocksAndPositionsAsTheReaderTakesThem) {
    // three blocks and a bit, in sentences of 17 bytes
    std::string text;
    while (text.size() < 3 * reader_block_size + 100) text += "1\ta\ta\tN\t0\tPred\n\n";
    const std::vector<DatafileChunk> chunks = _cut(text, 40000);
    std::vector<std::streamoff> positions;
    std::string joined;
    for (const DatafileChunk& chunk : chunks) {
        positions.insert(positions.end(), chunk.positions.begin(), chunk.positions.end());
        joined += chunk.bytes;
    }
    EXPECT_EQ(joined, text);
    // a block's read moves the position to its end; the read that finds nothing leaves it there
    const std::vector<std::streamoff> expected = {
        static_cast<std::streamoff>(reader_block_size), static_cast<std::streamoff>(2 * reader_block_size),
        static_cast<std::streamoff>(3 * reader_block_size), static_cast<std::streamoff>(text.size()),
        static_cast<std::streamoff>(text.size())};
    EXPECT_EQ(positions, expected);

    // the reads of a chunk end at the datafile's block boundaries
    for (const DatafileChunk& chunk : chunks) {
        ChunkBuf buf(chunk);
        EXPECT_EQ(buf.blocks_before(), chunk.start / reader_block_size);
        std::vector<char> block(reader_block_size);
        std::size_t at = chunk.start;
        std::string read;
        for (;;) {
            const std::streamsize got = buf.sgetn(block.data(), static_cast<std::streamsize>(block.size()));
            if (got <= 0) break;
            const std::size_t boundary = (at / reader_block_size + 1) * reader_block_size;
            EXPECT_LE(at + static_cast<std::size_t>(got), boundary) << chunk.start;
            EXPECT_TRUE(at + static_cast<std::size_t>(got) == boundary ||
                        at + static_cast<std::size_t>(got) == chunk.start + chunk.bytes.size())
                << chunk.start;
            read.append(block.data(), static_cast<std::size_t>(got));
            at += static_cast<std::size_t>(got);
        }
        EXPECT_EQ(read, chunk.bytes);
    }
}

TEST(DatafileChunks, LastChunkTellsTheDamage) {
    DatafileChunk chunk;
    chunk.bytes = "1\ta\ta\tN\t0\tPred\n";
    chunk.damage = "unexpected end of data";
    for (const bool last : {false, true}) {
        chunk.last = last;
        ChunkBuf buf(chunk);
        EXPECT_EQ(damaged(&buf), last);
    }
    chunk.read_error = true;
    ChunkBuf failing(chunk);
    std::vector<char> block(reader_block_size);
    EXPECT_EQ(failing.sgetn(block.data(), 64), static_cast<std::streamsize>(chunk.bytes.size()));
    EXPECT_ANY_THROW(failing.sgetn(block.data(), 64));
}

}  // namespace
}  // namespace dgx
