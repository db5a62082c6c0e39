/*
 * Marks the run as ended, then gives background blocks a bounded time before the process exits on
 * the spot.
 */
#include "ZTRunEnd.h"

#include "ZTBlocks.h"
#include "ZTLog.h"
#include "ZTUserDefaults.h"

#include <atomic>
#include <cstdlib>

namespace {

std::atomic<bool> g_begun = false;

} // namespace

int ZTRunEnd::finish(int status, std::chrono::milliseconds longest)
{
    // Set before the wait, so that blocks still running meanwhile already see the end.
    g_begun.store(true);
    if (ZTEndBackgroundBlocks(longest))
        return status;
    ZT_LOG_WARNING(QStringLiteral("Ending without waiting any longer for background work."));
    ZTUserDefaults::standard().synchronize();
    // Runs no destructors or exit handlers, hence the synchronize() before it.
    std::_Exit(status);
}

bool ZTRunEnd::hasBegun()
{
    return g_begun.load();
}

void ZTRunEnd::resetForTesting()
{
    g_begun.store(false);
    ZTReopenBackgroundBlocksForTesting();
}
