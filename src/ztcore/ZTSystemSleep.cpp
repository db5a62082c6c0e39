#include "ZTSystemSleep.h"

#include "ZTBlocks.h"

#include <QList>

#include <atomic>
#include <utility>

namespace {

std::atomic<bool> g_asleep = false;
// Main thread only.
QList<std::function<void()>> g_waitingForWake;

} // namespace

bool ZTSystemSleep::isAsleep()
{
    return g_asleep.load();
}

void ZTSystemSleep::setAsleep(bool asleep)
{
    g_asleep.store(asleep);
    if (asleep)
        return;
    const QList<std::function<void()>> waiting = std::exchange(g_waitingForWake, {});
    for (const auto &action : waiting)
        ZTPerformBlockOnMainThreadAsync(action);
}

void ZTSystemSleep::whenAwake(std::function<void()> action)
{
    if (isAsleep())
        g_waitingForWake.append(std::move(action));
    else
        action();
}
