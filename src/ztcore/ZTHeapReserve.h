#pragma once

#include <cstddef>

// Readies the heap for a load that allocates about `bytes` in many small
// pieces: the heap grows once by that much, and the kernel is asked to back
// the new part with huge pages. Touching fresh memory a 4 KiB page at a time
// is most of the cost of a cold load; a fault per 2 MiB is not. What the load
// leaves unused goes back with the next trim. Does nothing where the
// allocator or the kernel offer no such thing, or where the user fixed the
// allocator's thresholds; the allocator's settings are never changed. At most
// about 60 MiB are reserved.
class ZTHeapReserve {
public:
    explicit ZTHeapReserve(std::size_t bytes);
    ~ZTHeapReserve();

    ZTHeapReserve(const ZTHeapReserve &) = delete;
    ZTHeapReserve &operator=(const ZTHeapReserve &) = delete;

    // Asks for huge pages behind the whole 2 MiB pages of a fresh buffer of
    // megabytes about to be written, such as one long string. Returns how
    // many bytes were advised.
    static std::size_t adviseHugePages(void *data, std::size_t bytes);

    // The part of the heap asked for huge pages.
    std::size_t advisedBytes() const { return m_advisedBytes; }

private:
    std::size_t m_advisedBytes = 0;
};
