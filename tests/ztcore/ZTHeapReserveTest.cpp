#include "ztcore/ZTHeapReserve.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#if defined(__GLIBC__) && !defined(__SANITIZE_ADDRESS__)
#include <malloc.h>
#define ZT_GLIBC_HEAP 1
#endif

#ifdef ZT_GLIBC_HEAP
namespace {

constexpr std::size_t kMiB = std::size_t(1) << 20;

std::size_t heapSize()
{
    return mallinfo2().arena;
}

} // namespace
#endif

// A large load finds the heap grown once by what it asked for; a small one
// leaves the heap as it was. Either way the memory taken inside is usable,
// and after the load and the trim that follows it the heap is back near its
// size and grows by what is asked again: the reservation must not keep the
// heap grown, or growing by much, for the rest of the run.
TEST(ZTHeapReserve, ALargeLoadGrowsTheHeapOnceAndLaterGrowthIsAsBefore)
{
#ifndef ZT_GLIBC_HEAP
    GTEST_SKIP() << "glibc's own allocator only";
#else
    struct Case {
        std::size_t bytes;
        bool grows;
    };
    for (const Case c : {Case {2 * kMiB, false}, Case {64 * kMiB, true}}) {
        malloc_trim(0);
        const std::size_t before = heapSize();
        std::vector<std::unique_ptr<char[]>> kept;
        {
            const ZTHeapReserve heap(c.bytes);
            if (c.grows) {
                EXPECT_GE(heapSize(), before + c.bytes) << c.bytes;
                EXPECT_GT(heap.advisedBytes(), 0u) << c.bytes;
            } else {
                EXPECT_LT(heapSize(), before + kMiB) << c.bytes;
                EXPECT_EQ(heap.advisedBytes(), 0u) << c.bytes;
            }
            for (int i = 0; i < 1000; ++i) {
                kept.emplace_back(new char[1000]);
                std::memset(kept.back().get(), i, 1000);
            }
        }
        for (int i = 0; i < 1000; ++i)
            EXPECT_EQ(kept[size_t(i)][999], char(i)) << c.bytes;
        // Given back by the trim that follows a load.
        kept.clear();
        malloc_trim(0);
        EXPECT_LT(heapSize(), before + 4 * kMiB) << c.bytes;
        // Later the heap grows by what is asked, not by the load's reservation again.
        for (int i = 0; i < 1000; ++i)
            kept.emplace_back(new char[1000]);
        EXPECT_LT(heapSize(), before + 4 * kMiB) << c.bytes;
        kept.clear();
    }
#endif
}
