/*
 * Checks that work handed to the progress service runs on a worker while the main thread keeps
 * handling events and a progress indication is shown. Gates hold the work back until something on
 * the main thread opens them, so a service that blocked the main thread would hang the test rather
 * than pass it. A recording indicator and a scripted answerer stand in for the windows, and
 * EventLog brings the events of both threads into one order. Errors, alerts, nested waits, calls
 * from other threads and a quit during the wait have a test each.
 */
#include "ztcore/ZTProgressService.h"
#include "ztcore/ZTAlert.h"
#include "ztcore/ZTBlocks.h"

#include "support/ZTRecordingProgressIndicator.h"
#include "support/ZTScriptedAlertAnswerer.h"
#include "support/ZTTestGate.h"

#include <QCoreApplication>
#include <QThread>
#include <QTimer>

#include <gtest/gtest.h>

#include <mutex>
#include <stdexcept>
#include <thread>

namespace {
namespace ZTProgressServiceTestFile {

namespace {

// A log of what happened in which order, written from both threads.
class EventLog {
public:
    void add(const QString &event)
    {
        std::lock_guard guard(m_mutex);
        m_events.append(event);
    }
    // Returns a copy made under the lock, so the caller can compare it while the worker goes on
    // adding.
    QStringList events() const
    {
        std::lock_guard guard(m_mutex);
        return m_events;
    }
    // Takes the lock through events() alone; locking here as well would deadlock, as std::mutex
    // cannot be taken twice by one thread.
    bool contains(const QString &event) const { return events().contains(event); }

private:
    mutable std::mutex m_mutex;
    QStringList m_events;
};

// Derived from a standard error so that a service that copied it as its base class would be found
// out by the type caught.
class CustomFailure : public std::runtime_error {
public:
    CustomFailure()
        : std::runtime_error("custom")
    {
    }
};

} // namespace

TEST(ZTProgressService, TheWorkRunsOnAWorkerWhileTheMainThreadTurns)
{
    ZTRecordingProgressIndicator indicator;
    EventLog log;
    indicator.observer = [&](const QString &event) { log.add(event); };
    ZTTestGate latch;
    // Starts with the wrong answer, so the check below also fails if the work did not run.
    bool workOnMain = true;

    // The only way the work ends is a timer of the main thread opening the latch.
    QTimer timer;
    timer.setInterval(5);
    // The timer fires again and again. The first condition waits for the worker to arrive, the
    // second keeps later ticks from logging and opening again.
    QObject::connect(&timer, &QTimer::timeout, [&] {
        if (log.contains(QStringLiteral("work started"))
            && !log.contains(QStringLiteral("timer opened"))) {
            EXPECT_EQ(indicator.depth(), 1) << "shown while the work runs";
            log.add(QStringLiteral("timer opened"));
            latch.open();
        }
    });
    timer.start();

    ZTProgressService::perform(
        QStringLiteral("Posting\u2026"), QStringLiteral("Website / Design"), [&] {
            workOnMain = ZTIsMainThread();
            log.add(QStringLiteral("work started"));
            latch.wait();
            log.add(QStringLiteral("work ended"));
        });

    EXPECT_FALSE(workOnMain);
    // The one sequence allowed: the indication is shown before the work starts, and hidden after
    // it has ended. The timer's entry in the middle proves that the main thread was turning.
    EXPECT_EQ(log.events(),
        (QStringList {QStringLiteral("shown: Posting\u2026 Website / Design"),
            QStringLiteral("work started"), QStringLiteral("timer opened"),
            QStringLiteral("work ended"), QStringLiteral("hidden")}));
    EXPECT_EQ(indicator.depth(), 0);
}

TEST(ZTProgressService, WhatTheWorkThrowsReachesTheCallerAfterTheIndicationIsGone)
{
    ZTRecordingProgressIndicator indicator;
    // Gives what perform() threw as a text. The subclass has to be caught before
    // std::runtime_error, which would match it too and hide whether its type survived.
    const auto thrownType = [](const std::function<void()> &work) -> std::string {
        try {
            ZTProgressService::perform(QStringLiteral("Posting\u2026"), QString(), work);
        } catch (const CustomFailure &) {
            return "custom";
        } catch (const std::runtime_error &error) {
            return std::string("runtime_error: ") + error.what();
        } catch (int value) {
            return "int " + std::to_string(value);
        }
        return "nothing";
    };
    struct Case {
        const char *what;
        std::function<void()> work;
        std::string thrown;
    };
    const Case cases[] = {
        {"a subclass keeps its type", [] { throw CustomFailure(); }, "custom"},
        {"a standard error keeps its text", [] { throw std::runtime_error("refused"); },
            "runtime_error: refused"},
        {"anything at all", [] { throw 7; }, "int 7"},
        {"no failure", [] {}, "nothing"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(thrownType(c.work), c.thrown) << c.what;
        EXPECT_EQ(indicator.depth(), 0) << c.what;
    }
    // One indication was shown for each row, the row without a failure included, and the depth of
    // zero above shows that each was closed again.
    EXPECT_EQ(indicator.shown().size(), qsizetype(std::size(cases)));
}

TEST(ZTProgressService, AlertsTheWorkAsksForAreAnsweredOnTheMainThread)
{
    ZTRecordingProgressIndicator indicator;
    ZTScriptedAlertAnswerer alerts;
    // Buttons are counted from 0 here, so 1 presses "Cancel", the second one added, and runModal()
    // returns secondButtonReturn.
    alerts.enqueueButton(1);
    int answer = 0;
    ZTProgressService::perform(QStringLiteral("Posting\u2026"), QString(), [&] {
        ZTAlert alert;
        alert.setMessageText(QStringLiteral("Please, select activity:"));
        alert.addButton(QStringLiteral("OK"));
        alert.addButton(QStringLiteral("Cancel"));
        // Called on the worker, which waits here until the main thread has the answer; the main
        // thread can give it because perform() keeps its events going.
        answer = alert.runModal();
    });
    EXPECT_EQ(answer, ZTAlert::secondButtonReturn);
    ASSERT_EQ(alerts.shownAlerts().size(), 1);
    EXPECT_EQ(alerts.shownAlerts().first().messageText, QStringLiteral("Please, select activity:"));
}

TEST(ZTProgressService, WaitsNestAndEachEndsItsOwnIndication)
{
    ZTRecordingProgressIndicator indicator;
    EventLog log;
    indicator.observer = [&](const QString &event) { log.add(event); };
    ZTTestGate outer;
    // A second wait begins while the first one's work runs (a menu of the tray
    // stays alive); the first cannot return before the second.
    QTimer::singleShot(0, [&] {
        ZTProgressService::perform(
            QStringLiteral("inner"), QString(), [&] { log.add(QStringLiteral("inner work")); });
        // Opened after the inner perform() has returned, so the outer work cannot end while the
        // inner wait is still running.
        outer.open();
    });
    ZTProgressService::perform(QStringLiteral("outer"), QString(), [&] { outer.wait(); });
    // Title and detail are joined by a space, which is why both texts end in one: the detail is
    // empty.
    EXPECT_EQ(log.events(),
        (QStringList {QStringLiteral("shown: outer "), QStringLiteral("shown: inner "),
            QStringLiteral("inner work"), QStringLiteral("hidden"), QStringLiteral("hidden")}));
}

TEST(ZTProgressService, OffTheMainThreadTheWorkRunsInPlaceWithoutAnIndication)
{
    ZTRecordingProgressIndicator indicator;
    std::thread::id workThread;
    std::thread::id callerThread;
    // The main thread waits in join() and handles no events meanwhile, so a service that passed
    // this work to the main thread would hang here.
    std::thread caller([&] {
        callerThread = std::this_thread::get_id();
        ZTProgressService::perform(QStringLiteral("Posting\u2026"), QString(),
            [&] { workThread = std::this_thread::get_id(); });
    });
    caller.join();
    EXPECT_EQ(workThread, callerThread);
    EXPECT_TRUE(indicator.shown().isEmpty());
}

TEST(ZTProgressService, AQuitDuringTheWaitDoesNotCutItShort)
{
    ZTTestGate latch;
    std::atomic<bool> workEnded = false;
    // The quit ends every event loop; the work is let go only afterwards.
    QTimer::singleShot(0, [&] {
        // The gate is opened by a timer set after the exit, and that timer needs the main thread's
        // events. The wait therefore has to go on handling them although its loop was told to end.
        QCoreApplication::exit(0);
        QTimer::singleShot(20, [&] { latch.open(); });
    });
    ZTProgressService::perform(QStringLiteral("Posting\u2026"), QString(), [&] {
        latch.wait();
        workEnded = true;
    });
    EXPECT_TRUE(workEnded);
    // The quit is spent, so later tests in this process have event loops again.
    QTimer::singleShot(0, [] { QCoreApplication::exit(0); });
    // Returns as soon as the timer set just before it fires; the timer has to be set first because
    // exec() blocks.
    QCoreApplication::exec();
}

} // namespace ZTProgressServiceTestFile
} // namespace
