#include "ZTHeapReserve.h"

#if defined(__GLIBC__) && defined(__linux__) && !defined(__SANITIZE_ADDRESS__)
#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdlib>
#define ZT_HEAP_RESERVE 1
#endif

#ifdef ZT_HEAP_RESERVE
namespace {

constexpr std::uintptr_t kHugePage = std::uintptr_t(2) << 20;
// glibc's own defaults, restored after the load.
constexpr int kDefaultTopPad = 128 * 1024;
constexpr int kDefaultMmapMax = 65536;
// Setting the pad stops glibc from moving its mapping and trimming thresholds
// with the blocks it sees freed; these are where they would end once a large
// block has come and gone. Lower, every large buffer made again would be
// mapped and its memory touched afresh.
constexpr int kMmapThreshold = 32 * 1024 * 1024;
constexpr int kTrimThreshold = 2 * kMmapThreshold;

} // namespace
#endif

ZTHeapReserve::ZTHeapReserve(std::size_t bytes)
{
#ifdef ZT_HEAP_RESERVE
    if (bytes < 4 * kHugePage)
        return;
    bytes = std::min<std::size_t>(bytes, INT_MAX);
    // The heap grows by the pad whenever it grows, and keeps it when freed memory
    // would shrink it.
    if (mallopt(M_TOP_PAD, int(bytes)) != 1)
        return;
    m_padded = true;
    // Larger than what is likely free at the top, and from the heap, not a
    // mapping of its own: the heap grows now, in one step, and the block goes
    // back into its top.
    mallopt(M_MMAP_MAX, 0);
    void *probe = std::malloc(kHugePage);
    mallopt(M_MMAP_MAX, kDefaultMmapMax);
    const auto start = reinterpret_cast<std::uintptr_t>(probe);
    std::free(probe);
    const auto end = reinterpret_cast<std::uintptr_t>(sbrk(0));
    // Served from a free block further down: the heap did not grow.
    if (!probe || end == std::uintptr_t(-1) || start > end || end - start < bytes)
        return;
    const std::uintptr_t from = (start + kHugePage - 1) & ~(kHugePage - 1);
    const std::uintptr_t to = end & ~(kHugePage - 1);
    if (to > from && madvise(reinterpret_cast<void *>(from), to - from, MADV_HUGEPAGE) == 0)
        m_advisedBytes = to - from;
#else
    (void)bytes;
#endif
}

ZTHeapReserve::~ZTHeapReserve()
{
#ifdef ZT_HEAP_RESERVE
    if (!m_padded)
        return;
    mallopt(M_TOP_PAD, kDefaultTopPad);
    mallopt(M_MMAP_THRESHOLD, kMmapThreshold);
    mallopt(M_TRIM_THRESHOLD, kTrimThreshold);
#endif
}
