/*
 * Checks a ring allocator that hands out blocks one behind the other, returns to the start when a
 * block does not fit before the end, and keeps a marker behind the usable bytes.
 */
#include "runtime/message_pool.h"

#include <gtest/gtest.h>

#include <cstring>

namespace orvo {
namespace {

TEST(MessagePool, RingOfTenMebibytesEndsInMarker) {
    MessagePool& pool = MessagePool::Instance();
    // 10 * 1024 * 1024 = 10485760, less the marker's five bytes, its closing zero included.
    EXPECT_EQ(pool.Usable(), 10485755u);
    EXPECT_EQ(std::memcmp(pool.End(), "AZAZ", 5), 0);
}

TEST(MessagePool, BlockThatDoesNotFitStartsAgainAtTheBeginning) {
    MessagePool pool(105);  // 100 usable bytes
    char* a = static_cast<char*>(pool.Alloc(60));
    EXPECT_EQ(a, pool.Start());
    std::memset(a, 'x', 60);
    char* b = static_cast<char*>(pool.Alloc(40));  // ends exactly at the end: allowed
    EXPECT_EQ(b, pool.Start() + 60);
    char* c = static_cast<char*>(pool.Alloc(1));  // nothing left: wraps
    EXPECT_EQ(c, pool.Start());
    char* d = static_cast<char*>(pool.Alloc(30));
    EXPECT_EQ(d, pool.Start() + 1);
    // These bytes held 'x' from the first block.
    for (int i = 0; i < 30; ++i) EXPECT_EQ(d[i], 0) << "blocks come zero-filled";
    char* e = static_cast<char*>(pool.Alloc(80));  // 31 + 80 > 100: skips the tail
    EXPECT_EQ(e, pool.Start());
    EXPECT_EQ(pool.Alloc(101), nullptr);
    EXPECT_EQ(std::memcmp(pool.End(), "AZAZ", 5), 0);
}

}  // namespace
}  // namespace orvo
