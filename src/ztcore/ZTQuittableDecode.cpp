#include "ZTQuittableDecode.h"

#include "ZTLog.h"
#include "ZTTransferDeadline.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>

namespace {

// How often the waiting synchronization looks for a quit.
constexpr std::chrono::milliseconds kQuitCheckInterval {20};

struct AsideState {
    std::mutex mutex;
    std::condition_variable ended;
    bool done = false;
};

} // namespace

bool ZTQuittableDecode::mayBeLeft()
{
    return ZTTransferDeadline::isSynchronizingForCurrentThread();
}

bool ZTQuittableDecode::runAside(std::function<void()> work)
{
    // A decode the quit left is not begun again (a reply read once more for
    // its error message): it would be left at once, running on for nothing.
    if (ZTTransferDeadline::isQuittingForCurrentThread())
        return false;
    const auto shared = std::make_shared<std::function<void()>>(std::move(work));
    const auto state = std::make_shared<AsideState>();
    try {
        // Holds what it decodes itself: nothing of the caller's is touched once
        // the caller stopped waiting.
        std::thread([shared, state] {
            (*shared)();
            {
                std::lock_guard guard(state->mutex);
                state->done = true;
            }
            state->ended.notify_all();
        }).detach();
    } catch (const std::system_error &) {
        (*shared)();
        return true;
    }
    std::unique_lock lock(state->mutex);
    while (!state->done) {
        if (ZTTransferDeadline::isQuittingForCurrentThread()) {
            ZT_LOG(QStringLiteral("Stopped decoding a reply: Vek is quitting."));
            return false;
        }
        state->ended.wait_for(lock, kQuitCheckInterval);
    }
    return true;
}
