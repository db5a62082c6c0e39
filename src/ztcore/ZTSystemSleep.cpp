#include "ZTSystemSleep.h"

#include "ZTBlocks.h"
#include "ZTClock.h"
#include "ZTDelayedBlock.h"
#include "ZTLog.h"

#include <QDateTime>
#include <QList>

#include <atomic>
#include <memory>
#include <utility>

namespace {

std::atomic<bool> g_asleep = false;
// Main thread only, all below.
QList<std::function<void()>> g_waitingForWake;
std::function<void()> g_inferredWake;
QDateTime g_announced;
// The last look for a running machine, and the awake seconds counted since the
// announcement.
QDateTime g_lastCheck;
double g_awakeSeconds = 0;
std::unique_ptr<ZTDelayedBlock> g_nextCheck;

} // namespace

void ZTSystemSleep::check()
{
    const QDateTime now = ZTClock::now();
    const double gap = double(g_lastCheck.msecsTo(now)) / 1000.0;
    g_lastCheck = now;
    // A look that comes on time shows the machine ran through the span; one far
    // later than asked for spans a sleep, and the count starts again.
    if (gap >= 0 && gap < 2 * checkSeconds)
        g_awakeSeconds += gap;
    else
        g_awakeSeconds = 0;
    if (g_awakeSeconds >= lostWakeSeconds) {
        wakeWasLost(QStringLiteral("the computer kept running"));
        return;
    }
    scheduleCheck();
}

void ZTSystemSleep::scheduleCheck()
{
    g_nextCheck = ZTClock::performDelayedBlock(checkSeconds, ZTQueue::main, [] {
        if (g_asleep.load())
            check();
    });
}

bool ZTSystemSleep::isAsleep()
{
    return g_asleep.load();
}

void ZTSystemSleep::setAsleep(bool asleep)
{
    g_asleep.store(asleep);
    g_nextCheck.reset();
    if (asleep) {
        g_announced = ZTClock::now();
        g_lastCheck = g_announced;
        g_awakeSeconds = 0;
        scheduleCheck();
        return;
    }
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

void ZTSystemSleep::userInputSeen()
{
    if (!isAsleep())
        return;
    const double since = double(g_announced.msecsTo(ZTClock::now())) / 1000.0;
    if (since >= 0 && since < inputIgnoredSeconds)
        return;
    wakeWasLost(QStringLiteral("the user is at work"));
}

void ZTSystemSleep::setInferredWake(std::function<void()> wake)
{
    g_inferredWake = std::move(wake);
}

void ZTSystemSleep::wakeWasLost(const QString &why)
{
    ZT_LOG_WARNING(QLatin1String("No wake was announced, but ") + why
        + QLatin1String(": the computer is taken as awake."));
    if (g_inferredWake)
        g_inferredWake();
    // The installed wake ends the state through the timer; without one, or when
    // it did not, it ends here.
    if (isAsleep())
        setAsleep(false);
}
