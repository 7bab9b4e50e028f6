#include "util/string_store.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "read/string_stores.h"

namespace {

using dgx::StringStore;

TEST(StringStore, IndicesInFirstSeenOrder) {
    StringStore<unsigned int> store(100);
    EXPECT_EQ(store.store("pes"), 0u);
    EXPECT_EQ(store.store("kočka"), 1u);
    EXPECT_EQ(store.store("Pes"), 2u);  // letter case matters
    EXPECT_EQ(store.store(""), 3u);     // the empty string is a string like any other
    EXPECT_EQ(store.store("pes"), 0u);
    EXPECT_EQ(store.store(""), 3u);
    EXPECT_EQ(store.store("a"), 4u);
    EXPECT_EQ(store.size(), 5u);
    EXPECT_STREQ(store.get(0), "pes");
    EXPECT_STREQ(store.get(2), "Pes");
    EXPECT_STREQ(store.get(3), "");
}

TEST(StringStore, KeepsItsOwnCopy) {
    StringStore<unsigned int> store(100);
    char buffer[] = "abc";
    EXPECT_EQ(store.store(buffer), 0u);
    buffer[0] = 'x';
    EXPECT_STREQ(store.get(0), "abc");
    EXPECT_NE(store.get(0), buffer);
    EXPECT_EQ(store.store(buffer), 1u);
    EXPECT_EQ(store.store("abc"), 0u);
}

// Strings mixing bytes on both sides of 0x80, where a signed and an unsigned byte order differ.
TEST(StringStore, BytesAboveAsciiComeBackUnchanged) {
    StringStore<unsigned int> store(100);
    const char alphabet[] = {'\x01', 'a', '\x7f', '\x80', '\xc5', '\xff'};
    std::vector<std::string> strings;
    for (unsigned i = 0; i < 6 * 6 * 6; ++i)
        strings.push_back(std::string{alphabet[i % 6], alphabet[i / 6 % 6], alphabet[i / 36]}.substr(0, 1 + i % 3));
    std::vector<unsigned> first;
    for (const auto& s : strings) first.push_back(store.store(s.c_str()));
    for (std::size_t i = 0; i < strings.size(); ++i) {
        EXPECT_EQ(store.store(strings[i].c_str()), first[i]);
        EXPECT_EQ(std::string(store.get(first[i])), strings[i]);
    }
}

// Many strings, so that lookups go deep into the index and the pool spans several blocks.
TEST(StringStore, ManyStringsKeepTheirIndices) {
    StringStore<unsigned int> store(16);
    for (unsigned i = 0; i < 5000; ++i) EXPECT_EQ(store.store(std::to_string(i * 7919 % 10007).c_str()), i);
    for (unsigned i = 0; i < 5000; ++i) {
        std::string s = std::to_string(i * 7919 % 10007);
        EXPECT_EQ(store.store(s.c_str()), i);
        EXPECT_EQ(store.get(i), s);
    }
    EXPECT_EQ(store.size(), 5000u);
}

TEST(StringStore, TagStoreOverflowsAtTheTwoHundredFiftyFifthString) {
    StringStore<unsigned char> store(65535);
    EXPECT_EQ(store.limit(), 255u);
    for (unsigned i = 0; i < 254; ++i) {
        std::string tag = std::to_string(i);
        tag += 't';
        ASSERT_EQ(store.store(tag.c_str()), i);
    }
    EXPECT_EQ(store.store("17t"), 17);  // known strings are still found
    EXPECT_EQ(store.size(), 254u);
    try {
        store.store("new");
        FAIL() << "no overflow";
    } catch (const dgx::index_overflow& e) {
        EXPECT_STREQ(e.what(), "String store overflow!");
    }
    EXPECT_EQ(store.size(), 255u);  // the refused string stays as the last entry
}

TEST(StringStore, LimitGivenAtConstruction) {
    StringStore<unsigned int> store(10, 3);
    EXPECT_EQ(store.store("a"), 0u);
    EXPECT_EQ(store.store("b"), 1u);
    EXPECT_EQ(store.store("a"), 0u);
    EXPECT_THROW(store.store("c"), dgx::index_overflow);
    EXPECT_EQ(store.size(), 3u);
    EXPECT_EQ(StringStore<unsigned char>(10, 1000).limit(), 255u);  // never beyond what T numbers
}

TEST(StringStore, OverlongStringIsRefusedWithoutStoring) {
    StringStore<unsigned int> store(4);
    EXPECT_EQ(store.store("abcd"), 0u);  // exactly the longest string: fits with its NUL
    EXPECT_THROW(store.store("abcde"), std::length_error);
    EXPECT_EQ(store.size(), 1u);
    EXPECT_EQ(store.store("e"), 1u);
}

TEST(RunStores, DefaultLimits) {
    // what a run's stores take when nothing smaller is asked for
    const dgx::StringStores stores;
    EXPECT_EQ(stores.tags.limit(), 255u);
    EXPECT_EQ(stores.tags.longest(), 65535u);
    // N-gram members keep 24 bits of a lemma index.
    EXPECT_EQ(stores.lemmas.limit(), 16777215u);
    EXPECT_EQ(stores.lemmas.longest(), 65535u);
}

}  // namespace
