/*
 * One process-wide atomic counter, where acquire pairs with release, so whoever sees a new count
 * also sees the change made before it.
 */
#include "ZTProjectTreeRevision.h"

#include <atomic>

namespace {

std::atomic<quint64> g_revision {0};

} // namespace

quint64 ZTProjectTreeRevision::current()
{
    return g_revision.load(std::memory_order_acquire);
}

void ZTProjectTreeRevision::advance()
{
    g_revision.fetch_add(1, std::memory_order_acq_rel);
}
