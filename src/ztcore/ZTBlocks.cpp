#include "ZTBlocks.h"

#include "ZTLog.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QThread>
#include <QThreadPool>
#include <QTimer>

#include <exception>
#include <limits>
#include <mutex>

namespace {

QThreadPool &backgroundPool()
{
    static QThreadPool *pool = [] {
        auto *p = new QThreadPool;
        p->setMaxThreadCount(8);
        p->setObjectName(QStringLiteral("ZTBackgroundPool"));
        return p;
    }();
    return *pool;
}

// Guards the start of a block against the end of the run.
std::mutex g_startMutex;
bool g_ended = false;

void runLogged(const std::function<void()> &block)
{
    try {
        block();
    } catch (const std::exception &error) {
        ZT_LOG_WARNING(
            QLatin1String("Uncaught exception in a block: ") + QString::fromUtf8(error.what()));
    } catch (...) {
        ZT_LOG_WARNING(QStringLiteral("Uncaught exception in a block"));
    }
}

} // namespace

bool ZTIsMainThread()
{
    auto *app = QCoreApplication::instance();
    return !app || QThread::currentThread() == app->thread();
}

void ZTPerformBlockOnMainThread(const std::function<void()> &block)
{
    if (ZTIsMainThread()) {
        block();
        return;
    }
    std::exception_ptr failure;
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [&] {
            try {
                block();
            } catch (...) {
                failure = std::current_exception();
            }
        },
        Qt::BlockingQueuedConnection);
    if (failure)
        std::rethrow_exception(failure);
}

void ZTPerformBlockOnMainThreadAsync(std::function<void()> block)
{
    auto *app = QCoreApplication::instance();
    if (!app) {
        runLogged(block);
        return;
    }
    QMetaObject::invokeMethod(
        app, [block = std::move(block)] { runLogged(block); }, Qt::QueuedConnection);
}

bool ZTPerformBlockAsync(std::function<void()> block)
{
    std::lock_guard guard(g_startMutex);
    // After the end it would run while the program's objects are torn down.
    if (g_ended) {
        ZT_LOG_WARNING(QStringLiteral("A background block asked for after the end of the run "
                                      "is not run."));
        return false;
    }
    backgroundPool().start([block = std::move(block)] { runLogged(block); });
    return true;
}

void ZTPerformDelayedBlock(double seconds, ZTQueue queue, std::function<void()> block)
{
    // No delay for a negative or NaN one; a delay beyond a timer's range waits as long as one can.
    constexpr double longest = std::numeric_limits<int>::max();
    const double wanted = seconds > 0 ? seconds * 1000.0 + 0.5 : 0.0;
    const int milliseconds = wanted < longest ? int(wanted) : int(longest);
    // Timers need an event loop: start every delay on the main thread.
    ZTPerformBlockOnMainThreadAsync([milliseconds, queue, block = std::move(block)]() mutable {
        QTimer::singleShot(milliseconds, QCoreApplication::instance(),
            [queue, block = std::move(block)]() mutable {
                if (queue == ZTQueue::main)
                    runLogged(block);
                else
                    ZTPerformBlockAsync(std::move(block));
            });
    });
}

void ZTWaitForBackgroundBlocks()
{
    backgroundPool().waitForDone();
}

bool ZTEndBackgroundBlocks(std::chrono::milliseconds longest)
{
    {
        std::lock_guard guard(g_startMutex);
        g_ended = true;
    }
    QThreadPool &pool = backgroundPool();
    const QDeadlineTimer deadline(longest);
    constexpr int step = 10;
    while (!pool.waitForDone(int(qMin<qint64>(step, deadline.remainingTime())))) {
        if (deadline.hasExpired()) {
            // Those not begun never will: the program ends without them.
            pool.clear();
            return pool.waitForDone(0);
        }
        // A block that waits on the main thread gets its answer.
        if (ZTIsMainThread() && QCoreApplication::instance())
            QCoreApplication::sendPostedEvents(nullptr, QEvent::MetaCall);
    }
    return true;
}

void ZTReopenBackgroundBlocksForTesting()
{
    std::lock_guard guard(g_startMutex);
    g_ended = false;
}
