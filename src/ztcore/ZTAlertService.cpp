/*
 * Takes alerts from whichever thread asks and passes them to the installed answerer on the main
 * thread. An ended run, a quit and system sleep are checked first, in that order; each leaves the
 * response at its default index of -1, which ZTAlert::runModal turns into the cancel answer. A
 * mutex guards the answerer, and the quit flag is atomic.
 */
#include "ZTAlertService.h"

#include "ZTAlert.h"
#include "ZTBlocks.h"
#include "ZTLog.h"
#include "ZTRunEnd.h"
#include "ZTSystemSleep.h"

#include <atomic>
#include <mutex>

namespace {

std::mutex g_answererMutex;
std::shared_ptr<ZTAlertAnswerer> g_answerer;
std::atomic<bool> g_dismissing = false;

} // namespace

std::shared_ptr<ZTAlertAnswerer> ZTAlertService::answerer()
{
    std::lock_guard guard(g_answererMutex);
    // The copy made under the lock keeps the answerer alive for the caller, even if another is
    // installed meanwhile.
    return g_answerer;
}

void ZTAlertService::setAnswerer(std::shared_ptr<ZTAlertAnswerer> answerer)
{
    std::lock_guard guard(g_answererMutex);
    g_answerer = std::move(answerer);
}

ZTAlertResponse ZTAlertService::answer(ZTAlert &alert)
{
    ZTAlertResponse response;
    // The block writes to a local by reference, so it must have finished before this method
    // returns.
    ZTPerformBlockOnMainThread([&] {
        // Taken on the main thread: the answerer may be replaced meanwhile.
        const std::shared_ptr<ZTAlertAnswerer> current = answerer();
        // Its window would wait over a dead event loop, for nobody.
        if (ZTRunEnd::hasBegun()) {
            ZT_LOG(QLatin1String("The run has ended: the alert \"") + alert.messageText()
                + QLatin1String("\" is not shown."));
            return;
        }
        if (g_dismissing.load()) {
            ZT_LOG(QLatin1String("Quitting: the alert \"") + alert.messageText()
                + QLatin1String("\" is taken as cancelled."));
            return;
        }
        if (ZTSystemSleep::isAsleep()) {
            ZT_LOG_WARNING(QLatin1String("The computer is going to sleep: the alert \"")
                + alert.messageText() + QLatin1String("\" is taken as cancelled."));
            if (current)
                current->alertAskedAsleep(alert);
            return;
        }
        if (current) {
            response = current->answer(alert);
            return;
        }
        ZT_LOG_WARNING(QLatin1String("No one to answer the alert \"") + alert.messageText()
            + QLatin1String("\"; it is taken as cancelled."));
    });
    return response;
}

void ZTAlertService::dismissAllForQuit()
{
    // Set before the open alerts are dismissed, so that an alert asked for as one of them returns
    // is cancelled too instead of shown.
    g_dismissing.store(true);
    if (const std::shared_ptr<ZTAlertAnswerer> current = answerer())
        current->dismissOpenAlerts();
}

bool ZTAlertService::isDismissingForQuit()
{
    return g_dismissing.load();
}

void ZTAlertService::resetDismissing()
{
    g_dismissing.store(false);
}
