#include "ZTHeapReserve.h"

#if defined(__GLIBC__) && defined(__linux__) && !defined(__SANITIZE_ADDRESS__)
#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#define ZT_HEAP_RESERVE 1
#endif

#ifdef ZT_HEAP_RESERVE
namespace {

constexpr std::size_t kHugePage = std::size_t(2) << 20;
// glibc raises its mapping threshold to the size of a freed mapped block up to
// this size, and its trimming threshold to twice that.
constexpr std::size_t kLargestThreshold = std::size_t(32) << 20;
// A block this much under the raised threshold comes from the heap.
constexpr std::size_t kBelowThreshold = std::size_t(1) << 20;
constexpr std::size_t kMaximumBlocks = 4;

} // namespace
#endif

ZTHeapReserve::ZTHeapReserve(std::size_t bytes)
{
#ifdef ZT_HEAP_RESERVE
    if (bytes < 4 * kHugePage)
        return;
    // Only glibc's own behaviour is used, never mallopt(), which would fix the
    // thresholds for the rest of the run and override the user's MALLOC_* and
    // GLIBC_TUNABLES settings: a mapped block, once freed, raises the
    // threshold to its size. Blocks under it then come from the heap, which
    // grows by each in one step. Where the user fixed the thresholds, the
    // blocks stay mapped and the heap is left as it is.
    const std::size_t probe = std::min(bytes, kLargestThreshold - kBelowThreshold);
    std::free(std::malloc(probe));
    // Freed together they stay below the trimming threshold (twice the
    // probe): the reservation is kept for the load.
    const std::size_t block = probe - kBelowThreshold;
    const std::size_t total = std::min(bytes, 2 * probe - 4 * kBelowThreshold);
    std::array<void *, kMaximumBlocks> blocks {};
    std::size_t taken = 0;
    const auto before = reinterpret_cast<std::uintptr_t>(sbrk(0));
    std::uintptr_t start = 0;
    for (std::size_t at = 0; at < total && taken < blocks.size(); at += block) {
        const std::size_t size = std::min(block, total - at);
        const std::size_t mappedBefore = mallinfo2().hblks;
        void *piece = std::malloc(size);
        if (!piece)
            break;
        blocks[taken++] = piece;
        // A mapped block means the threshold did not move: nothing to reserve.
        if (mallinfo2().hblks != mappedBefore)
            break;
        if (!start)
            start = reinterpret_cast<std::uintptr_t>(piece);
    }
    const auto end = reinterpret_cast<std::uintptr_t>(sbrk(0));
    const bool grew = start != 0 && before != std::uintptr_t(-1) && end != std::uintptr_t(-1)
        && end > before && start <= before && end - start >= total;
    // In reverse, so that each joins the free top of the heap.
    while (taken > 0)
        std::free(blocks[--taken]);
    if (grew)
        m_advisedBytes = adviseHugePages(reinterpret_cast<void *>(start), end - start);
#else
    (void)bytes;
#endif
}

ZTHeapReserve::~ZTHeapReserve() = default;

std::size_t ZTHeapReserve::adviseHugePages(void *data, std::size_t bytes)
{
#ifdef ZT_HEAP_RESERVE
    const auto start = reinterpret_cast<std::uintptr_t>(data);
    const std::uintptr_t from = (start + kHugePage - 1) & ~(kHugePage - 1);
    const std::uintptr_t to = (start + bytes) & ~(kHugePage - 1);
    // Only a hint: where the kernel refuses it the buffer keeps small pages.
    if (to > from && madvise(reinterpret_cast<void *>(from), to - from, MADV_HUGEPAGE) == 0)
        return to - from;
#else
    (void)data;
    (void)bytes;
#endif
    return 0;
}
