/*
 * Round-trip and fault tests for a checksummed binary stream. Most tests build their bytes in
 * memory with written(), which runs a callback on a writer and then finishes it, and hand them,
 * whole, cut or altered, to a reader. Reads have to follow the order of the writes, since the
 * tests expect no tags between the values. Damage that leaves the values readable surfaces only in
 * the reader's finish(), so a test that expects a checksum fault has to read everything before it
 * first. StreamChecksum and SpanReader are also tested on their own.
 */
#include "util/checked_stream.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <sstream>
#include <string>
#include <string_view>

using namespace dgx;

namespace {

// finish() has to run before the string is taken, because it appends the checksum: the last 8
// bytes of every result are not the callback's.
std::string written(const std::function<void(CheckedWriter&)>& write) {
    std::ostringstream out;
    CheckedWriter writer(out);
    write(writer);
    writer.finish();
    return out.str();
}

TEST(CheckedStream, WhatIsWrittenIsReadBack) {
    // 127 is the largest varint of one byte and 128 the first of two; the last two values need all
    // ten bytes.
    const std::uint64_t numbers[] = {0, 1, 127, 128, 300, 0xFFFFFF, 0xFFFFFFFFull, 1ull << 63, UINT64_MAX};
    // Longer than the reader's 65536-byte buffer, so this text cannot be read from a single fill.
    const std::string long_text(70000, 'x');
    const std::string bytes = written([&](CheckedWriter& w) {
        for (const std::uint64_t n : numbers) w.varint(n);
        w.u32(0x89ABCDEF);
        w.u64(0x0123456789ABCDEFull);
        w.text("");
        w.text(long_text);
        w.u8(7);
    });
    std::istringstream in(bytes);
    CheckedReader reader(in);
    for (const std::uint64_t n : numbers) EXPECT_EQ(reader.varint(), n);
    EXPECT_EQ(reader.u32(), 0x89ABCDEFu);
    EXPECT_EQ(reader.u64(), 0x0123456789ABCDEFull);
    // The argument is the longest text accepted, not the length expected; the next read shows that
    // a text of exactly that length still passes.
    EXPECT_EQ(reader.text(10), "");
    EXPECT_EQ(reader.text(long_text.size()), long_text);
    EXPECT_EQ(reader.u8(), 7);
    EXPECT_NO_THROW(reader.finish());
    // LEB128, low bits first
    EXPECT_EQ(written([](CheckedWriter& w) { w.varint(300); }).substr(0, 2), "\xAC\x02");
}

// Numbers that straddle the reader's 64 KiB buffer, at every cut, read back whole, advance
// the offset by their size and are summed.
TEST(CheckedStream, NumbersAcrossTheBufferEdge) {
    constexpr std::size_t buffer = std::size_t(1) << 16;
    // The numbers start at offset lead. At buffer - 9 the u64 begins 3 bytes before the edge, at
    // buffer - 4 the u32 is cut in half, at buffer - 1 the u16 is split, and at buffer the edge
    // falls just before it.
    for (std::size_t lead = buffer - 9; lead <= buffer + 1; ++lead) {
        SCOPED_TRACE(lead);
        const std::string bytes = written([&](CheckedWriter& w) {
            // 7 is odd, so the low bytes run through all 256 values before repeating, and a byte
            // lost or read twice at the edge shows up.
            for (std::size_t i = 0; i < lead; ++i) w.u8(static_cast<std::uint8_t>(i * 7));
            w.u16(0xA1B2);
            w.u32(0x89ABCDEF);
            w.u64(0x0123456789ABCDEFull);
            w.varint(UINT64_MAX);
            w.u8(0xC3);
        });
        for (const bool changed : {false, true}) {
            std::string input = bytes;
            // a byte of the u64, whichever side of the edge it falls on
            if (changed) input[lead + 6 + 3] = static_cast<char>(input[lead + 6 + 3] ^ 0x10);
            std::istringstream in(input);
            CheckedReader reader(in);
            bool lead_ok = true;
            // &= does not short-circuit, so u8() runs for every byte even after a mismatch and the
            // reader still arrives at offset lead.
            for (std::size_t i = 0; i < lead; ++i) lead_ok &= reader.u8() == static_cast<std::uint8_t>(i * 7);
            EXPECT_TRUE(lead_ok);
            EXPECT_EQ(reader.u16(), 0xA1B2u);
            EXPECT_EQ(reader.offset(), lead + 2);
            EXPECT_EQ(reader.u32(), 0x89ABCDEFu);
            EXPECT_EQ(reader.offset(), lead + 6);
            const std::uint64_t wide = reader.u64();
            EXPECT_EQ(reader.offset(), lead + 14);
            EXPECT_EQ(reader.varint(), UINT64_MAX);
            EXPECT_EQ(reader.u8(), 0xC3);
            // 2 + 4 + 8 + 10 + 1 bytes: UINT64_MAX takes ten varint bytes at 7 bits each.
            EXPECT_EQ(reader.offset(), lead + 25);
            if (changed) {
                // The low byte is stored first, so byte 3 holds bits 24 to 31: 0x89 becomes 0x99
                // and the other bytes stay as written.
                EXPECT_EQ(wide, 0x0123456789ABCDEFull ^ (0x10ull << 24));
                EXPECT_THROW(reader.finish(), stream_fault);
            } else {
                EXPECT_EQ(wide, 0x0123456789ABCDEFull);
                EXPECT_NO_THROW(reader.finish());
            }
        }
    }
}

TEST(CheckedStream, ChecksumDoesNotDependOnHowTheBytesAreCut) {
    std::string bytes;
    for (int i = 0; i < 100; ++i) bytes += static_cast<char>(i * 37);
    StreamChecksum whole;
    whole.update(bytes.data(), bytes.size());
    // Over 100 bytes, pieces of 3, 8 and 13 end in a shorter piece of 1, 4 and 9 bytes.
    for (const std::size_t piece : {1u, 3u, 8u, 13u}) {
        StreamChecksum cut;
        for (std::size_t at = 0; at < bytes.size(); at += piece)
            cut.update(bytes.data() + at, std::min(piece, bytes.size() - at));
        EXPECT_EQ(cut.value(), whole.value()) << piece;
    }
    // one byte more, or one changed, changes the sum
    StreamChecksum longer;
    // The added byte is zero, which a plain sum of byte values would miss. The temporary string
    // lives until the call returns, so its data() stays valid.
    longer.update((bytes + '\0').data(), bytes.size() + 1);
    EXPECT_NE(longer.value(), whole.value());
    std::string changed = bytes;
    changed[50] = static_cast<char>(changed[50] ^ 1);
    StreamChecksum other;
    other.update(changed.data(), changed.size());
    EXPECT_NE(other.value(), whole.value());
}

TEST(CheckedStream, FaultsAreNamed) {
    const std::string good = written([](CheckedWriter& w) {
        w.varint(1000);
        w.text("abc");
    });
    std::string flipped = good;
    // 1000 takes bytes 0 and 1, and byte 3 belongs to the text's characters. A changed length
    // could end in another fault before the checksum is compared.
    flipped[3] = 'x';
    struct Case {
        const char* what;
        std::string bytes;
        std::size_t longest;  // of the text
        const char* fault;
    };
    // Every input goes through the same three reads, and the fault comes from the first that
    // cannot go on. One byte of 1000 still has its continuation bit set, so varint() wants
    // another; a limit of 2 refuses the three letters of "abc".
    const Case cases[] = {
        {"cut in a number", good.substr(0, 1), 10, "truncated"},
        {"cut in the text", good.substr(0, 4), 10, "truncated"},
        {"cut in the checksum", good.substr(0, good.size() - 3), 10, "truncated"},
        {"a changed byte", flipped, 10, "checksum mismatch"},
        {"a byte after the checksum", good + "!", 10, "bytes after the end"},
        {"a text too long", good, 2, "a text too long"},
        {"a number of more than 64 bits", std::string(10, '\xFF') + "\x01", 10, "a number out of range"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::istringstream in(c.bytes);
        CheckedReader reader(in);
        try {
            reader.varint();
            reader.text(c.longest);
            reader.finish();
            // Reached only when none of the three calls throws; ADD_FAILURE records the failure
            // without throwing, so the handler below does not see it.
            ADD_FAILURE() << "no fault";
        } catch (const stream_fault& fault) {
            EXPECT_STREQ(fault.what(), c.fault);
        }
    }
}

// Bytes taken through ahead() and skip() in pieces of every size, across the buffer's edge,
// count as read: the offset follows, what comes after reads on, and the checksum holds or fails
// as it does when every byte is read one by one.
TEST(CheckedStream, BytesTakenAheadCountAsRead) {
    constexpr std::size_t buffer = std::size_t(1) << 16;
    std::string lead;
    for (std::size_t i = 0; i < buffer + 5000; ++i) lead += static_cast<char>(i * 13);
    const std::string bytes = written([&](CheckedWriter& w) {
        w.bytes(lead.data(), lead.size());
        w.varint(300);
    });
    for (const std::size_t piece : {1u, 7u, 100u, 4096u}) {
        for (const bool changed : {false, true}) {
            SCOPED_TRACE(std::to_string(piece) + (changed ? ", a byte changed" : ""));
            std::string input = bytes;
            // Past the edge but still inside lead, so the changed byte is taken through ahead()
            // and skip(), never by a typed read.
            if (changed) input[buffer + 3] = static_cast<char>(input[buffer + 3] ^ 1);
            std::istringstream in(input);
            CheckedReader reader(in);
            std::string taken;
            while (taken.size() < lead.size()) {
                // The view may hold more than piece bytes, or fewer near the end of the stream.
                // The check below is an ASSERT because append() would otherwise read past a view
                // that is too short.
                const std::string_view ahead = reader.ahead(piece);
                // as many as wanted while the stream has them
                ASSERT_GE(ahead.size(), std::min(piece, input.size() - taken.size()));
                // Stops at the end of lead, so the varint and checksum stay unread. With pieces of
                // 4096 the last step is 70536 - 17 * 4096 = 904 bytes.
                const std::size_t step = std::min(piece, lead.size() - taken.size());
                taken.append(ahead.data(), step);
                reader.skip(step);
                EXPECT_EQ(reader.offset(), taken.size());
            }
            EXPECT_TRUE(taken == input.substr(0, lead.size()));
            EXPECT_EQ(reader.varint(), 300u);
            if (changed) {
                EXPECT_THROW(reader.finish(), stream_fault);
            } else {
                EXPECT_NO_THROW(reader.finish());
            }
        }
    }
    // at the end of the stream ahead() gives what is left
    std::istringstream in(bytes);
    CheckedReader reader(in);
    // The stream is 70536 + 2 + 8 = 70546 bytes. The first skip takes 65536, and the second all
    // but 2 of the remaining 5010; its view must hold at least 2 bytes or the subtraction wraps.
    reader.skip(reader.ahead(buffer).size());
    reader.skip(reader.ahead(buffer).size() - 2);
    EXPECT_EQ(reader.ahead(100).size(), 2u);
}

// A SpanReader reads the numbers a CheckedReader reads from the same bytes, with its faults.
TEST(CheckedStream, SpanReaderReadsAsTheStreamReads) {
    const std::string bytes = written([](CheckedWriter& w) {
        w.varint(0);
        w.varint(UINT64_MAX);
        w.u16(0xA1B2);
        w.u32(0x89ABCDEF);
        w.u8(0xC3);
    });
    // Leaves off the 8 checksum bytes, so at_end() holds right after the last number. Cutting a
    // string_view keeps the span on bytes itself, where bytes.substr() would make a temporary
    // string.
    SpanReader span(std::string_view(bytes).substr(0, bytes.size() - 8));
    EXPECT_EQ(span.varint(), 0u);
    EXPECT_EQ(span.varint(), UINT64_MAX);
    EXPECT_EQ(span.u16(), 0xA1B2u);
    EXPECT_EQ(span.u32(), 0x89ABCDEFu);
    EXPECT_EQ(span.u8(), 0xC3u);
    EXPECT_TRUE(span.at_end());
    struct Case {
        const char* what;
        std::string bytes;
        const char* fault;
    };
    // Nine bytes of 0xFF fill 63 bits, so a tenth may add only bit 63: 0x01 fits and 0x02 does
    // not. In the second case varint() takes the 0x01 and u32() finds one byte of four.
    const Case cases[] = {
        {"cut in a number", "\x80", "truncated"},
        {"cut in a fixed number", "\x01\x02", "truncated"},
        {"a number of more than 64 bits", std::string(10, '\xFF') + "\x01", "a number out of range"},
        {"a 10th byte past 64 bits", std::string(9, '\xFF') + "\x02", "a number out of range"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::istringstream in(c.bytes);
        CheckedReader reader(in);
        SpanReader from_span(c.bytes);
        // Each reader gets its own pass through the try block, so the fault thrown by the first
        // does not keep the second from being tested.
        for (int which = 0; which < 2; ++which) {
            try {
                if (which == 0) {
                    reader.varint();
                    reader.u32();
                } else {
                    from_span.varint();
                    from_span.u32();
                }
                ADD_FAILURE() << "no fault";
            } catch (const stream_fault& fault) {
                EXPECT_STREQ(fault.what(), c.fault) << (which == 0 ? "stream" : "span");
            }
        }
    }
}

}  // namespace
