#include "ZTProgressService.h"

#include "ZTBlocks.h"
#include "ZTLog.h"
#include "ZTRunEnd.h"
#include "ZTSystemSleep.h"
#include "ZTTransferDeadline.h"

#include <QCoreApplication>

#include <atomic>
#include <exception>
#include <mutex>

namespace {

std::mutex g_indicatorMutex;
std::shared_ptr<ZTProgressIndicator> g_indicator;

} // namespace

std::shared_ptr<ZTProgressIndicator> ZTProgressService::indicator()
{
    std::lock_guard guard(g_indicatorMutex);
    return g_indicator;
}

void ZTProgressService::setIndicator(std::shared_ptr<ZTProgressIndicator> indicator)
{
    std::lock_guard guard(g_indicatorMutex);
    g_indicator = std::move(indicator);
}

void ZTProgressService::perform(
    const QString &message, const QString &detail, const std::function<void()> &work)
{
    QCoreApplication *app = QCoreApplication::instance();
    if (!app || !ZTIsMainThread()) {
        work();
        return;
    }

    struct State {
        std::atomic<bool> done = false;
        std::exception_ptr failure;
    };
    const auto state = std::make_shared<State>();
    const auto cancelled = std::make_shared<std::atomic<bool>>(false);
    // Nobody is there to see a window while the machine goes to sleep, nor
    // once the run has ended.
    const std::shared_ptr<ZTProgressIndicator> shown =
        ZTSystemSleep::isAsleep() || ZTRunEnd::hasBegun() ? nullptr : indicator();
    if (shown)
        shown->show(message, detail, [cancelled] {
            ZT_LOG(QStringLiteral("The user stopped waiting."));
            cancelled->store(true);
        });

    const auto bounded = [state, cancelled, &work] {
        try {
            const ZTTransferDeadline deadline(ZTTransferDeadline::defaultSeconds, cancelled);
            work();
        } catch (...) {
            state->failure = std::current_exception();
        }
        state->done.store(true, std::memory_order_release);
    };
    // The work is borrowed: this frame waits until the worker is done with it.
    const bool started = ZTPerformBlockAsync([bounded, app] {
        bounded();
        // Wakes the waiting loop below.
        QMetaObject::invokeMethod(
            app, [] {}, Qt::QueuedConnection);
    });
    // No worker takes it after the end of the run: it runs here, bounded as
    // it would be there, rather than be waited for in vain.
    if (!started)
        bounded();

    // Not a QEventLoop: a quit ends every event loop, and the worker still
    // holds what it posts; the wait always lasts until the work is done.
    while (!state->done.load(std::memory_order_acquire))
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);

    if (shown)
        shown->hide();
    if (state->failure)
        std::rethrow_exception(state->failure);
}
