#include "util/pool.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <new>

#include "util/table_pool.h"

namespace {

using Pool = dgx::RandomSizedMemoryPool<char>;

TEST(Pool, BestFitReuseOfRetiredBlock) {
    Pool pool(10);
    char* a = pool.get_memory(6);  // block A, 4 free
    char* b = pool.get_memory(6);  // A retired under 4, block B
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_TRUE(b < a || b >= a + 10);
    EXPECT_EQ(pool.get_memory(3), b + 6);  // fits in B, 1 left
    EXPECT_EQ(pool.get_memory(4), a + 6);  // B retired under 1, A (key 4) reused
    EXPECT_EQ(pool.get_memory(1), b + 9);  // A full: B (key 1) serves
    char* c = pool.get_memory(1);          // nothing left anywhere: a new block
    EXPECT_TRUE((c < a || c >= a + 10) && (c < b || c >= b + 10));
}

TEST(Pool, SmallestSufficientBlockWins) {
    Pool pool(10);
    char* a = pool.get_memory(6);          // A: 4 free
    char* b = pool.get_memory(8);          // A under 4; B: 2 free
    pool.get_memory(9);                    // B under 2; C: 1 free
    EXPECT_EQ(pool.get_memory(2), b + 8);  // keys 2 and 4 fit: 2 is the better fit
    EXPECT_EQ(pool.get_memory(4), a + 6);
}

TEST(Pool, EqualKeysServeInRetirementOrder) {
    Pool pool(10);
    char* a = pool.get_memory(7);
    char* b = pool.get_memory(7);  // A under 3
    pool.get_memory(7);            // B under 3
    pool.get_memory(8);            // C under 3; D has 2 free
    EXPECT_EQ(pool.get_memory(3), a + 7);
    EXPECT_EQ(pool.get_memory(3), b + 7);
}

TEST(Pool, RequestsAtAndBeyondTheBlockSize) {
    Pool pool(8);
    EXPECT_EQ(pool.get_memory(9), nullptr);
    char* first = pool.get_memory(8);
    char* second = pool.get_memory(8);  // first retired full, under 0
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_TRUE(second < first || second >= first + 8);
    char* third = pool.get_memory(1);  // a block retired under 0 never serves again
    EXPECT_TRUE((third < first || third >= first + 8) && (third < second || third >= second + 8));
    EXPECT_EQ(pool.get_memory(0), third + 1);  // zero bytes: the cursor, not advanced
    EXPECT_EQ(pool.get_memory(7), third + 1);
}

TEST(Pool, BlockSizeZeroGivesNothing) {
    Pool pool(0);
    EXPECT_EQ(pool.get_memory(1), nullptr);
    EXPECT_EQ(pool.get_memory(100), nullptr);
    EXPECT_EQ(pool.get_memory(0), nullptr);
}

TEST(Pool, ClearKeepsTheCurrentBlock) {
    Pool pool(10);
    pool.get_memory(6);
    char* b = pool.get_memory(6);  // the first block is retired
    pool.clear();
    EXPECT_EQ(pool.get_memory(4), b + 6);
}

TEST(Pool, VoidPoolHandsOutTheSameBytes) {
    dgx::VoidPool pool(12);
    char* first = static_cast<char*>(pool.get_raw_memory(4));
    EXPECT_EQ(pool.get_raw_memory(4), first + 4);
    EXPECT_EQ(pool.get_memory(4), first + 8);
    EXPECT_EQ(pool.get_raw_memory(13), nullptr);
}

// A pool whose next block allocation can be made to fail.
class FailingPool : public Pool {
public:
    using Pool::Pool;
    bool fail = false;
    dgx::MemoryBlock<char>* create_new_block() override {
        if (fail) throw std::bad_alloc();
        return Pool::create_new_block();
    }
};

TEST(Pool, FailedBlockAllocationLeavesThePoolAsItWas) {
    FailingPool pool(10);
    char* a = pool.get_memory(6);
    char* b = pool.get_memory(6);  // A retired under 4
    pool.get_memory(4);            // B full
    pool.fail = true;
    EXPECT_THROW(pool.get_memory(5), std::bad_alloc);  // no retired block has 5 free
    pool.fail = false;
    EXPECT_EQ(pool.get_memory(4), a + 6);  // B was not retired by the failed request, A still waits
    (void)b;
}

// A table given back is the next one handed out of its kind, and of no other kind; tables cut
// from a chunk follow one another in whole 8-byte words; the large ones come one by one.
TEST(TablePool, GivenBackTablesServeTheirKindAgain) {
    // tables are cut in whole words of the wider of a 64-bit slot and an address (4 bytes in
    // the 32-bit build, 8 otherwise)
    const std::size_t word = std::max(alignof(std::uint64_t), alignof(void*));
    const std::size_t twenty = (20 + word - 1) / word * word, twelve = (12 + word - 1) / word * word;
    dgx::TablePool pool(3);
    char* a = static_cast<char*>(pool.get(0, 20));
    char* b = static_cast<char*>(pool.get(0, 20));
    EXPECT_EQ(b, a + twenty);
    char* c = static_cast<char*>(pool.get(1, 12));
    EXPECT_EQ(c, b + twenty);
    pool.put(a, 0, 20);
    EXPECT_EQ(pool.get(1, 12), c + twelve);  // kind 1 has nothing given back
    pool.put(b, 0, 20);
    EXPECT_EQ(pool.get(0, 20), b);  // last given back, first handed out
    EXPECT_EQ(pool.get(0, 20), a);
    EXPECT_EQ(pool.get(0, 20), c + 2 * twelve);
    // every table is usable memory of its size, the large one too
    const std::size_t large = dgx::TablePool::largest_cut + 1;
    char* big = static_cast<char*>(pool.get(2, large));
    std::memset(big, 0xAB, large);
    std::memset(a, 0xCD, 20);
    EXPECT_EQ(static_cast<unsigned char>(big[large - 1]), 0xABu);
    pool.put(big, 2, large);
    // chunks start on a huge page, so that they can be mapped in huge pages
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(a) % dgx::TablePool::huge_page, 0u);
}

}  // namespace
