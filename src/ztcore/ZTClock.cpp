/*
 * Gives the time from the system or from one stopped moment, and holds delayed blocks back while
 * the clock is stopped. The moment and the waiting blocks share one mutex. Each call that sets or
 * moves the stopped clock takes the blocks now due under the lock, then fires them after releasing
 * it. A block started on a running clock goes to ZTPerformDelayedBlock instead and is not in the
 * waiting list, so stopping the clock later does not hold it.
 */
#include "ZTClock.h"

#include "ZTDelayedBlock.h"

#include <QtMath>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace {

std::mutex &clockMutex()
{
    static std::mutex mutex;
    return mutex;
}

std::optional<QDateTime> &fixedMoment()
{
    static std::optional<QDateTime> moment;
    return moment;
}

// Delayed blocks waiting for the stopped clock to reach their moment.
struct WaitingBlock {
    QDateTime moment;
    std::function<void()> fire;
};

std::vector<WaitingBlock> &waitingBlocks()
{
    static std::vector<WaitingBlock> blocks;
    return blocks;
}

// No delay for a negative or NaN one.
qint64 milliseconds(double seconds)
{
    // Half the range keeps qRound64 from overflowing: 0.25 s gives 250 ms, while an infinite delay
    // gives this limit.
    constexpr double longest = double(std::numeric_limits<qint64>::max() / 2);
    const double wanted = seconds > 0 ? seconds * 1000.0 : 0.0;
    return wanted < longest ? qRound64(wanted) : qint64(longest);
}

// Takes the blocks whose moment the clock has reached, earliest first. Called locked.
std::vector<WaitingBlock> takeDueBlocks()
{
    std::vector<WaitingBlock> due;
    if (!fixedMoment())
        return due;
    auto &waiting = waitingBlocks();
    // Stable, so blocks due at the same moment fire in the order they were started.
    std::stable_sort(waiting.begin(), waiting.end(),
        [](const WaitingBlock &a, const WaitingBlock &b) { return a.moment < b.moment; });
    // A block due exactly now counts as reached: with the clock at 10:00:05, one for 10:00:05 is
    // taken and one for 10:00:06 stays.
    const auto end = std::find_if(waiting.begin(), waiting.end(),
        [](const WaitingBlock &block) { return block.moment > *fixedMoment(); });
    due.assign(std::make_move_iterator(waiting.begin()), std::make_move_iterator(end));
    waiting.erase(waiting.begin(), end);
    return due;
}

// Fired outside the lock: a block may read or move the clock itself.
void fire(const std::vector<WaitingBlock> &blocks)
{
    for (const WaitingBlock &block : blocks)
        block.fire();
}

} // namespace

QDateTime ZTClock::now()
{
    std::lock_guard guard(clockMutex());
    if (fixedMoment())
        return *fixedMoment();
    return QDateTime::currentDateTime();
}

qint64 ZTClock::currentMSecsSinceEpoch()
{
    std::lock_guard guard(clockMutex());
    if (fixedMoment())
        return fixedMoment()->toMSecsSinceEpoch();
    return QDateTime::currentMSecsSinceEpoch();
}

void ZTClock::setFixedTime(const QDateTime &moment)
{
    std::vector<WaitingBlock> due;
    {
        std::lock_guard guard(clockMutex());
        // Local time, because now() returns this value unchanged.
        fixedMoment() = moment.toLocalTime();
        due = takeDueBlocks();
    }
    fire(due);
}

void ZTClock::advance(double seconds)
{
    std::vector<WaitingBlock> due;
    {
        std::lock_guard guard(clockMutex());
        const QDateTime start = fixedMoment() ? *fixedMoment() : QDateTime::currentDateTime();
        fixedMoment() = start.addMSecs(qRound64(seconds * 1000.0));
        due = takeDueBlocks();
    }
    fire(due);
}

void ZTClock::reset()
{
    std::lock_guard guard(clockMutex());
    fixedMoment().reset();
    waitingBlocks().clear();
}

bool ZTClock::isFixed()
{
    std::lock_guard guard(clockMutex());
    return fixedMoment().has_value();
}

void ZTClock::sleep(double seconds)
{
    // Written as a negation so that NaN returns here too.
    if (!(seconds > 0))
        return;
    // isFixed() has released the mutex by the time advance() locks it; std::mutex cannot be locked
    // twice by one thread.
    if (isFixed()) {
        advance(seconds);
        return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds(seconds)));
}

std::unique_ptr<ZTDelayedBlock> ZTClock::performDelayedBlock(
    double seconds, ZTQueue queue, std::function<void()> block)
{
    std::unique_ptr<ZTDelayedBlock> handle(new ZTDelayedBlock(queue, std::move(block)));
    // Captures the handle's state, not the handle, which the caller may drop while the block still
    // waits.
    WaitingBlock waiting {{}, [state = handle->m_state] { ZTDelayedBlock::fire(state); }};
    std::vector<WaitingBlock> due;
    bool onStoppedClock = false;
    {
        std::lock_guard guard(clockMutex());
        if (fixedMoment()) {
            onStoppedClock = true;
            waiting.moment = fixedMoment()->addMSecs(milliseconds(seconds));
            waitingBlocks().push_back(waiting);
            // A block without delay is due at once.
            due = takeDueBlocks();
        }
    }
    // The caller's queue went into the handle above; ZTQueue::main here is only where the timer
    // calls ZTDelayedBlock::fire.
    if (onStoppedClock)
        fire(due);
    else
        ZTPerformDelayedBlock(seconds, ZTQueue::main, std::move(waiting.fire));
    return handle;
}
