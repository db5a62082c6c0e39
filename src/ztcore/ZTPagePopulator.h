#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <thread>
#include <vector>

// Faults in the whole 2 MiB pages of a fresh buffer of megabytes on a few
// threads, while its owner goes on filling it from the front. The kernel
// clears every page it hands out, and in a virtual machine the host backs it
// first: for tens of megabytes that costs far more than what is written
// there, and on one core the owner would wait for each page in turn. Nothing
// in the buffer changes; where the system cannot populate pages (before Linux
// 5.14) they are faulted in by the writes as before. The buffer must stay
// mapped until stop() or finish() returns, or the object goes.
class ZTPagePopulator {
public:
    static constexpr std::size_t kPageSize = std::size_t(2) << 20;

    // Nothing is started for a range holding fewer than minimumPages whole pages.
    ZTPagePopulator(void *data, std::size_t bytes, std::size_t minimumPages = 2);
    ~ZTPagePopulator();

    ZTPagePopulator(const ZTPagePopulator &) = delete;
    ZTPagePopulator &operator=(const ZTPagePopulator &) = delete;

    // Waits until every page is faulted in.
    void finish();
    // Hands out no more pages and waits for those being faulted in: the owner
    // has written past them, or is about to give the buffer up.
    void stop();

    // The bytes of whole pages handed to the threads (0 when none were started).
    std::size_t startedBytes() const { return m_to - m_from; }

private:
    void run();

    std::uintptr_t m_from = 0;
    std::uintptr_t m_to = 0;
    std::atomic<std::uintptr_t> m_next {0};
    std::vector<std::thread> m_threads;
};
