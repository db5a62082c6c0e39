#pragma once

#include <QString>

#include <atomic>
#include <memory>
#include <optional>

// Bounds the network work of one synchronization of an account or one post:
// while a deadline is in scope on a thread, every transfer that thread makes
// ends as timed out once the deadline passes or the deadline is cancelled.
// Scopes nest; the earliest deadline of them applies. Time is read from
// ZTClock, so tests move past a deadline without waiting.
class ZTTransferDeadline {
public:
    // The whole time one account's synchronization or one post may take.
    static constexpr double defaultSeconds = 180.0;

    // What the scope bounds. A quit the user asks for ends a synchronization at
    // once (the next one brings what it missed) but lets a post end, which cut
    // short would leave its time uncertain.
    enum class Work { post, synchronization };

    // With a cancellation, setting it from any thread cancels the scope.
    explicit ZTTransferDeadline(double seconds = defaultSeconds,
        std::shared_ptr<std::atomic<bool>> cancellation = {}, Work work = Work::post);
    ~ZTTransferDeadline();
    ZTTransferDeadline(const ZTTransferDeadline &) = delete;
    ZTTransferDeadline &operator=(const ZTTransferDeadline &) = delete;

    // Any thread: ends the transfers of this scope now (the user stopped waiting).
    void cancel() { m_cancelled->store(true); }

    // Why the calling thread's transfers must stop now, or nothing when they may
    // go on; the reason is for logs and error details.
    static std::optional<QString> stopReasonForCurrentThread();
    // Whether that reason is the user's cancel (not a quit, not a deadline).
    static bool isCancelledByUserForCurrentThread();

    // Any thread: every transfer, now and later, ends at once. For quitting.
    static void cancelAll();
    static bool allCancelled();
    // Any thread: the transfers of every synchronization, now and later, end
    // at once. For the user's quit; resumed when the user calls it off.
    static void cancelSynchronizations();
    static void resumeSynchronizations();
    static bool synchronizationsCancelled();
    // Whether the calling thread's work stops because Vek quits: everything
    // is cancelled, or it synchronizes while synchronizations are.
    static bool isQuittingForCurrentThread();
    // Whether the calling thread's innermost scope bounds a synchronization.
    static bool isSynchronizingForCurrentThread();
    // Tests only: transfers may run again.
    static void resetCancelAll();

private:
    qint64 m_endsAtMSecs;
    std::shared_ptr<std::atomic<bool>> m_cancelled;
    Work m_work;
    ZTTransferDeadline *m_outer;
};
