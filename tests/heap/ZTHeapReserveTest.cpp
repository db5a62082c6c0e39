#include "ztcore/ZTHeapReserve.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <vector>

// Built without sanitizers, whose allocator would stand in for glibc's.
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

std::size_t mappedBlocks()
{
    return mallinfo2().hblks;
}

// Whether a block of this size is mapped on its own rather than taken from the heap.
bool isMapped(std::size_t size)
{
    const std::size_t before = mappedBlocks();
    void *block = std::malloc(size);
    const bool mapped = mappedBlocks() > before;
    std::free(block);
    return mapped;
}

// Runs the check in a process of its own, started afresh with the environment
// given, so that the allocator is as a launch leaves it.
void expectInFreshProcess(const char *name, const char *variable, const char *value,
    const std::function<bool()> &check)
{
    SCOPED_TRACE(name);
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    if (variable)
        ::setenv(variable, value, 1);
    EXPECT_EXIT(std::_Exit(check() ? 0 : 1), ::testing::ExitedWithCode(0), "");
    if (variable)
        ::unsetenv(variable);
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
    for (const Case c : {Case {2 * kMiB, false}, Case {48 * kMiB, true}}) {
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

// After a load the allocator behaves as glibc's own: its mapping threshold
// still follows the blocks freed, and what the user set in the environment
// holds for the rest of the run.
TEST(ZTHeapReserve, TheAllocatorKeepsItsOwnBehaviourAndTheUsersSettings)
{
#ifndef ZT_GLIBC_HEAP
    GTEST_SKIP() << "glibc's own allocator only";
#else
    expectInFreshProcess("glibc's moving threshold", nullptr, nullptr, [] {
        { const ZTHeapReserve heap(16 * kMiB); }
        // Above the threshold the load left: mapped. Freed, it raises the
        // threshold, and a block nearly as large comes from the heap.
        void *large = std::malloc(24 * kMiB);
        const bool mapped = mappedBlocks() == 1;
        std::free(large);
        return mapped && !isMapped(20 * kMiB);
    });
    expectInFreshProcess("the user's threshold", "GLIBC_TUNABLES",
        "glibc.malloc.mmap_threshold=65536", [] {
            { const ZTHeapReserve heap(48 * kMiB); }
            return isMapped(100 * 1024) && isMapped(1 * kMiB);
        });
    expectInFreshProcess("the user's threshold of old", "MALLOC_MMAP_THRESHOLD_", "65536", [] {
        { const ZTHeapReserve heap(48 * kMiB); }
        return isMapped(100 * 1024);
    });
#endif
}
