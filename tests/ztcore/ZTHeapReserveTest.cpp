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
// and once the load's memory is freed the heap shrinks back by itself: the
// reservation must not keep the heap grown for the rest of the run.
TEST(ZTHeapReserve, ALargeLoadGrowsTheHeapOnceAndItShrinksBackAfter)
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
        // Freed back into the top, which the allocator trims by itself.
        kept.clear();
        EXPECT_LT(heapSize(), before + 4 * kMiB) << c.bytes;
    }
#endif
}
