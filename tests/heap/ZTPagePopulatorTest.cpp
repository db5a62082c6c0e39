#include "ztcore/ZTPagePopulator.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <thread>
#include <vector>

#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>

namespace {

constexpr std::size_t kPage = ZTPagePopulator::kPageSize;

// A fresh anonymous mapping whose first byte starts a 2 MiB page.
class FreshMapping {
public:
    explicit FreshMapping(std::size_t pages)
        : m_bytes((pages + 1) * kPage)
    {
        m_mapping =
            ::mmap(nullptr, m_bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (m_mapping == MAP_FAILED)
            m_mapping = nullptr;
    }
    ~FreshMapping()
    {
        if (m_mapping)
            ::munmap(m_mapping, m_bytes);
    }
    char *start() const
    {
        const auto address = reinterpret_cast<std::uintptr_t>(m_mapping);
        return reinterpret_cast<char *>((address + kPage - 1) & ~std::uintptr_t(kPage - 1));
    }

private:
    void *m_mapping = nullptr;
    std::size_t m_bytes;
};

bool canPopulate()
{
    FreshMapping probe(1);
    return std::thread::hardware_concurrency() >= 2
        && ::madvise(probe.start(), kPage, 23 /* MADV_POPULATE_WRITE */) == 0;
}

// Which of the small pages in [from, from + bytes) are resident.
std::vector<unsigned char> residency(const char *from, std::size_t bytes)
{
    const auto small = std::size_t(::sysconf(_SC_PAGESIZE));
    std::vector<unsigned char> resident((bytes + small - 1) / small);
    if (::mincore(const_cast<char *>(from), bytes, resident.data()) != 0)
        resident.clear();
    for (unsigned char &page : resident)
        page &= 1;
    return resident;
}

long minorFaultsOfThisThread()
{
    rusage usage {};
    ::getrusage(RUSAGE_THREAD, &usage);
    return usage.ru_minflt;
}

} // namespace

// The whole 2 MiB pages inside the range are faulted in, and nothing outside
// them: a page past a buffer's end is memory for nothing. What was written
// before stays, and the rest reads as zero.
TEST(ZTPagePopulator, FaultsInTheWholePagesOfTheRangeOnlyAndChangesNothing)
{
    if (!canPopulate())
        GTEST_SKIP() << "the system cannot populate pages, or has one core";
    struct Case {
        const char *name;
        std::size_t offset; // from the mapping's first whole page
        std::size_t bytes;
        std::size_t minimumPages;
        std::size_t startedPages;
        std::size_t firstPage; // the first page faulted in
    };
    const Case cases[] = {
        {"aligned", 0, 6 * kPage, 2, 6, 0},
        {"ragged ends", 100, 6 * kPage, 2, 5, 1},
        {"one page, two asked for", 0, kPage + 4096, 2, 0, 0},
        {"less than a page", 4096, kPage, 1, 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        FreshMapping mapping(8);
        char *const base = mapping.start();
        ASSERT_NE(base, nullptr);
        char *const data = base + c.offset;
        std::memcpy(data, "kept", 4);
        {
            ZTPagePopulator populator(data, c.bytes, c.minimumPages);
            populator.finish();
            EXPECT_EQ(populator.startedBytes(), c.startedPages * kPage);
        }
        EXPECT_EQ(std::memcmp(data, "kept", 4), 0);
        const std::vector<unsigned char> inside =
            residency(base + c.firstPage * kPage, c.startedPages * kPage);
        EXPECT_EQ(inside, std::vector<unsigned char>(inside.size(), 1));
        // Past the last whole page of the range, nothing was faulted in.
        const std::size_t after = c.startedPages ? c.firstPage + c.startedPages : 1;
        const std::vector<unsigned char> outside = residency(base + after * kPage, kPage);
        EXPECT_EQ(outside, std::vector<unsigned char>(outside.size(), 0));
        for (std::size_t page = c.firstPage; page < c.firstPage + c.startedPages; ++page)
            EXPECT_EQ(base[page * kPage + kPage / 2], 0);
    }
}

// What the owner writes after waiting costs it no fault per page: the pages
// were faulted in by the populator's threads.
TEST(ZTPagePopulator, TheOwnerWritesPagesFaultedInAlready)
{
    if (!canPopulate())
        GTEST_SKIP() << "the system cannot populate pages, or has one core";
    constexpr std::size_t pages = 8;
    const auto small = std::size_t(::sysconf(_SC_PAGESIZE));
    const auto writeAll = [&](char *data) {
        const long before = minorFaultsOfThisThread();
        for (std::size_t at = 0; at < pages * kPage; at += small)
            data[at] = 1;
        return minorFaultsOfThisThread() - before;
    };
    FreshMapping plain(pages);
    // Checked against a buffer written without it: each page faulted in by
    // the writes (one per small page, or one per 2 MiB with huge pages).
    EXPECT_GE(writeAll(plain.start()), long(pages));
    FreshMapping populated(pages);
    {
        ZTPagePopulator populator(populated.start(), pages * kPage);
        populator.finish();
        EXPECT_EQ(populator.startedBytes(), pages * kPage);
    }
    EXPECT_LT(writeAll(populated.start()), 2);
}

// Once stop() returns, no thread faults in a page any more, however often
// it is called, and finish() after it has nothing to wait for: the owner may
// give the buffer up then. The threads are still at work when it is called.
TEST(ZTPagePopulator, StopsHandingOutPages)
{
    if (!canPopulate())
        GTEST_SKIP() << "the system cannot populate pages, or has one core";
    constexpr std::size_t pages = 32;
    FreshMapping mapping(pages);
    {
        ZTPagePopulator stopped(mapping.start(), pages * kPage);
        stopped.stop();
        const std::vector<unsigned char> before = residency(mapping.start(), pages * kPage);
        // Given time to go on if they were still running.
        FreshMapping other(pages);
        {
            ZTPagePopulator elsewhere(other.start(), pages * kPage);
            elsewhere.finish();
        }
        EXPECT_EQ(residency(mapping.start(), pages * kPage), before);
        stopped.stop();
        stopped.finish();
        EXPECT_EQ(residency(mapping.start(), pages * kPage), before);
    }
    {
        ZTPagePopulator gone(mapping.start(), pages * kPage);
    }
}
