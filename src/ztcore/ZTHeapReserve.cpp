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
// glibc's own defaults, put back once the heap has grown.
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
    // With the pad the next growth of the heap takes the whole reservation.
    if (mallopt(M_TOP_PAD, int(bytes)) != 1)
        return;
    m_tuned = true;
    const auto before = reinterpret_cast<std::uintptr_t>(sbrk(0));
    // Larger than what is likely free at the top, and from the heap, not a
    // mapping of its own: the heap grows now, in one step, and the block goes
    // back into its top.
    mallopt(M_MMAP_MAX, 0);
    void *probe = std::malloc(kHugePage);
    mallopt(M_MMAP_MAX, kDefaultMmapMax);
    // Only that step takes the reservation: a later growth asks for what it
    // needs (a reservation the machine refused must not make every one fail),
    // and nothing trims the reserved top away while the load runs.
    mallopt(M_TOP_PAD, kDefaultTopPad);
    mallopt(M_TRIM_THRESHOLD, INT_MAX);
    const auto start = reinterpret_cast<std::uintptr_t>(probe);
    const auto end = reinterpret_cast<std::uintptr_t>(sbrk(0));
    // The heap did not grow (the block came from free memory, or the system
    // refused), or not where the probe was.
    const bool grew = start != 0 && before != std::uintptr_t(-1) && end != std::uintptr_t(-1)
        && end > before && start <= before && end - start >= bytes;
    const std::uintptr_t from = (start + kHugePage - 1) & ~(kHugePage - 1);
    const std::uintptr_t to = end & ~(kHugePage - 1);
    std::free(probe);
    if (grew && to > from && madvise(reinterpret_cast<void *>(from), to - from, MADV_HUGEPAGE) == 0)
        m_advisedBytes = to - from;
#else
    (void)bytes;
#endif
}

ZTHeapReserve::~ZTHeapReserve()
{
#ifdef ZT_HEAP_RESERVE
    if (!m_tuned)
        return;
    mallopt(M_MMAP_THRESHOLD, kMmapThreshold);
    mallopt(M_TRIM_THRESHOLD, kTrimThreshold);
#endif
}
