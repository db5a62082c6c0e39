#include "ZTBlocks.h"

#include "ZTLog.h"

#include <QCoreApplication>
#include <QThread>
#include <QThreadPool>
#include <QTimer>

#include <exception>
#include <limits>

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

void ZTPerformBlockAsync(std::function<void()> block)
{
    backgroundPool().start([block = std::move(block)] { runLogged(block); });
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
