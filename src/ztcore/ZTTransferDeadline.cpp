/*
 * Keeps, for each thread, a chain of nested time limits that transfers can ask whether to stop. A
 * constructor puts its scope at the head of the chain and the destructor takes it off, while the
 * static queries walk from the head outwards. Two process-wide flags stand beside the chains and
 * are looked at first, so quitting outranks a user's cancel or a passed deadline.
 */
#include "ZTTransferDeadline.h"

#include "ZTClock.h"

#include <cmath>

namespace {

std::atomic<bool> g_allCancelled = false;
std::atomic<bool> g_synchronizationsCancelled = false;
thread_local ZTTransferDeadline *t_innermost = nullptr;

} // namespace

// The end is fixed here in whole milliseconds, 1.5 seconds being 1500. A missing cancellation is
// replaced by a flag of its own, so m_cancelled can be read without a null check.
ZTTransferDeadline::ZTTransferDeadline(
    double seconds, std::shared_ptr<std::atomic<bool>> cancellation, Work work)
    : m_endsAtMSecs(ZTClock::currentMSecsSinceEpoch() + qint64(std::llround(seconds * 1000.0)))
    , m_cancelled(
          cancellation ? std::move(cancellation) : std::make_shared<std::atomic<bool>>(false))
    , m_work(work)
    , m_outer(t_innermost)
{
    t_innermost = this;
}

ZTTransferDeadline::~ZTTransferDeadline()
{
    // Scopes must end on the thread that made them, in reverse order of their making; otherwise
    // the chain would point at a scope already gone.
    t_innermost = m_outer;
}

std::optional<QString> ZTTransferDeadline::stopReasonForCurrentThread()
{
    if (isQuittingForCurrentThread())
        return QStringLiteral("cancelled: Vek is quitting");
    if (!t_innermost)
        return std::nullopt;
    const qint64 now = ZTClock::currentMSecsSinceEpoch();
    for (const ZTTransferDeadline *scope = t_innermost; scope; scope = scope->m_outer) {
        // Within one scope the cancel is tested before the deadline, so a scope that is both
        // cancelled and expired reports the cancel.
        if (scope->m_cancelled->load())
            return QStringLiteral("cancelled by the user");
        if (now >= scope->m_endsAtMSecs)
            return QStringLiteral("the total time limit passed");
    }
    return std::nullopt;
}

bool ZTTransferDeadline::isCancelledByUserForCurrentThread()
{
    if (isQuittingForCurrentThread())
        return false;
    const qint64 now = ZTClock::currentMSecsSinceEpoch();
    // Walks in the same order as stopReasonForCurrentThread(), so that both give the same verdict:
    // an expired inner scope answers false even when an outer one is cancelled.
    for (const ZTTransferDeadline *scope = t_innermost; scope; scope = scope->m_outer) {
        if (scope->m_cancelled->load())
            return true;
        if (now >= scope->m_endsAtMSecs)
            return false;
    }
    return false;
}

void ZTTransferDeadline::cancelAll()
{
    g_allCancelled.store(true);
}

bool ZTTransferDeadline::allCancelled()
{
    return g_allCancelled.load();
}

void ZTTransferDeadline::cancelSynchronizations()
{
    g_synchronizationsCancelled.store(true);
}

void ZTTransferDeadline::resumeSynchronizations()
{
    g_synchronizationsCancelled.store(false);
}

bool ZTTransferDeadline::synchronizationsCancelled()
{
    return g_synchronizationsCancelled.load();
}

bool ZTTransferDeadline::isQuittingForCurrentThread()
{
    if (g_allCancelled.load())
        return true;
    if (!g_synchronizationsCancelled.load())
        return false;
    // A synchronization anywhere in the chain counts, so a post scope nested in one stops too.
    // isSynchronizingForCurrentThread() looks at the innermost scope alone.
    for (const ZTTransferDeadline *scope = t_innermost; scope; scope = scope->m_outer) {
        if (scope->m_work == Work::synchronization)
            return true;
    }
    return false;
}

bool ZTTransferDeadline::isSynchronizingForCurrentThread()
{
    return t_innermost && t_innermost->m_work == Work::synchronization;
}

void ZTTransferDeadline::resetCancelAll()
{
    g_allCancelled.store(false);
    g_synchronizationsCancelled.store(false);
}
