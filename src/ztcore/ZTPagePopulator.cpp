#include "ZTPagePopulator.h"

#include <algorithm>

#ifdef __linux__
#include <sys/mman.h>
#endif

namespace {

#if defined(__linux__)
#ifndef MADV_POPULATE_WRITE
constexpr int MADV_POPULATE_WRITE = 23;
#endif
constexpr bool kCanPopulate = true;
#else
constexpr bool kCanPopulate = false;
#endif

// Enough to clear pages about as fast as a decoder fills them, and few enough
// to leave cores to the rest of a launch.
constexpr unsigned kMaximumThreads = 4;

} // namespace

ZTPagePopulator::ZTPagePopulator(void *data, std::size_t bytes, std::size_t minimumPages)
{
    const auto start = reinterpret_cast<std::uintptr_t>(data);
    const std::uintptr_t from = (start + kPageSize - 1) & ~std::uintptr_t(kPageSize - 1);
    const std::uintptr_t to = (start + bytes) & ~std::uintptr_t(kPageSize - 1);
    const unsigned cores = std::thread::hardware_concurrency();
    // With one core the threads would only take turns with the owner.
    if (!kCanPopulate || cores < 2 || to <= from
        || (to - from) / kPageSize < std::max<std::size_t>(minimumPages, 1))
        return;
    m_from = from;
    m_to = to;
    m_next = from;
    const std::size_t pages = (to - from) / kPageSize;
    const std::size_t threads = std::min<std::size_t>({cores - 1, kMaximumThreads, pages});
    m_threads.reserve(threads);
    for (std::size_t index = 0; index < threads; ++index)
        m_threads.emplace_back([this] { run(); });
}

ZTPagePopulator::~ZTPagePopulator()
{
    stop();
}

void ZTPagePopulator::finish()
{
    for (std::thread &thread : m_threads)
        thread.join();
    m_threads.clear();
}

void ZTPagePopulator::stop()
{
    m_next = m_to;
    finish();
}

void ZTPagePopulator::run()
{
#ifdef __linux__
    // Page by page from the front, each to the first thread free: the owner
    // writes from the front too, and finds the pages ahead of it ready.
    for (;;) {
        const std::uintptr_t page = m_next.fetch_add(kPageSize);
        if (page >= m_to)
            return;
        if (::madvise(reinterpret_cast<void *>(page), kPageSize, MADV_POPULATE_WRITE) != 0) {
            m_next = m_to;
            return;
        }
    }
#endif
}
