/*
 * Runs the progress window and the alert dialog for real. ZTProgressService::perform and
 * ZTAlert::runModal hold the test up until they are done, so whatever has to happen meanwhile is
 * put on a timer beforehand: it polls a condition while the modal window is up and then runs one
 * step that checks or clicks. The order is to install the windows, arm the timer, start the
 * blocking call and afterwards check what it left behind.
 */
#include "ZTUITestSupport.h"

#include "ui/ZTAlertDialog.h"
#include "ui/ZTProgressWindow.h"

#include "support/ZTFakeServer.h"
#include "support/ZTProcessEvents.h"
#include "support/ZTTestGate.h"

#include "ztcore/ZTAlert.h"
#include "ztcore/ZTAlertService.h"
#include "ztcore/ZTDownloadCenter.h"
#include "ztcore/ZTProgressService.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScopeGuard>
#include <QTimer>

#include <gtest/gtest.h>

#include <atomic>

namespace {
namespace ZTProgressWindowTestFile {

namespace {

// The application's windows answer progress and alerts while a test runs.
class WindowsInstalled {
public:
    // The initializer list takes down the current indicator and answerer before the body replaces
    // them. Reading them after install() would save the new ones.
    WindowsInstalled()
        : m_progress(ZTProgressService::indicator())
        , m_alerts(ZTAlertService::answerer())
    {
        ZTProgressWindow::install();
        ZTAlertDialog::install();
    }
    // Runs however the test is left, also after a failed ASSERT, so the tests that follow get
    // their own indicator and answerer back.
    ~WindowsInstalled()
    {
        ZTProgressService::setIndicator(m_progress);
        ZTAlertService::setAnswerer(m_alerts);
    }

private:
    // Shared ownership keeps the earlier pair alive while the services point elsewhere.
    std::shared_ptr<ZTProgressIndicator> m_progress;
    std::shared_ptr<ZTAlertAnswerer> m_alerts;
};

// Qt lists top level widgets whether they are shown or hidden, so an empty result means that the
// window is destroyed and not merely out of sight.
QList<ZTProgressWindow *> progressWindows()
{
    QList<ZTProgressWindow *> windows;
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        if (auto *window = qobject_cast<ZTProgressWindow *>(widget))
            windows.append(window);
    }
    return windows;
}

// Runs the step from a timer once the condition holds, once.
void whenReady(QTimer &timer, std::function<bool()> condition, std::function<void()> step)
{
    // Polls every 5 ms. The timeouts are delivered by the event loop of the modal window, since
    // the test function itself is stuck in its blocking call by then.
    timer.setInterval(5);
    // The condition and the step are copied, because this function has returned long before the
    // first timeout. The timer is taken by reference and must live through the wait. It is the
    // sender too, so its destruction ends the connection.
    QObject::connect(&timer, &QTimer::timeout, [&timer, condition, step] {
        if (!condition())
            return;
        // Stops before the step and not after it: a step that handles events itself would
        // otherwise be entered again by the next timeout.
        timer.stop();
        step();
    });
    timer.start();
}

} // namespace

// The work reports that it has started and then waits at the gate. Meanwhile the step looks at the
// window, tries to get rid of it and opens the gate, and only then can perform return.
TEST(ZTProgressWindow, StaysModalWithItsTextsUntilTheWorkIsDone)
{
    WindowsInstalled installed;
    ZTTestGate gate;
    // Atomic, so that the work may set it on another thread than the one where the timer reads it.
    std::atomic<bool> started = false;
    bool checked = false;
    QTimer timer;
    whenReady(
        timer, [&] { return started.load(); },
        [&] {
            auto *window = qobject_cast<ZTProgressWindow *>(QApplication::activeModalWidget());
            ASSERT_TRUE(window);
            EXPECT_TRUE(window->isVisible());
            EXPECT_EQ(window->messageLabel()->text(), QStringLiteral("Posting\u2026"));
            EXPECT_EQ(window->detailLabel()->text(), QStringLiteral("Website / Design"));
            const auto *bar = window->findChild<QProgressBar *>();
            ASSERT_TRUE(bar);
            EXPECT_EQ(bar->maximum(), 0) << "a busy bar: nobody knows how long a server takes";
            // Neither Escape nor closing takes it away while the work runs: it
            // still tells its outcome.
            ZTPressKey(*window, Qt::Key_Escape);
            window->close();
            // Handles whatever the key press and close() left in the queue, so that a window
            // hidden a moment later would be noticed too.
            QApplication::processEvents();
            EXPECT_TRUE(window->isVisible());
            checked = true;
            // Comes last, because it lets the work finish, and the window is taken down with it.
            gate.open();
        });

    ZTProgressService::perform(
        QStringLiteral("Posting\u2026"), QStringLiteral("Website / Design"), [&] {
            started = true;
            gate.wait();
        });

    EXPECT_TRUE(checked);
    EXPECT_TRUE(progressWindows().isEmpty()) << "gone with the work";
    EXPECT_FALSE(QApplication::activeModalWidget());
}

// The work opens an alert of its own while its progress window is up. The step waits for the
// dialog, checks that it has the keyboard and clicks the second button, and that answer has to
// travel back into the waiting work.
TEST(ZTProgressWindow, AnAlertTheWorkAsksForComesOnTopAndIsAnswered)
{
    // A service asks the user mid-post (an activity to file the time under).
    WindowsInstalled installed;
    QTimer timer;
    bool clicked = false;
    // The progress window is the active modal widget at first. The cast gives null for it, so the
    // step holds off until the alert has taken over.
    whenReady(
        timer, [] { return qobject_cast<ZTAlertDialog *>(QApplication::activeModalWidget()); },
        [&] {
            auto *dialog = qobject_cast<ZTAlertDialog *>(QApplication::activeModalWidget());
            ASSERT_EQ(progressWindows().size(), 1) << "the progress stays behind the alert";
            // The question stands on the progress window and holds the keys:
            // a key press reaches it, not the window behind.
            EXPECT_EQ(dialog->parentWidget(), progressWindows().first());
            // The window system activates a window some time after it is shown, so this waits
            // while events are handled instead of checking at once.
            ASSERT_TRUE(
                ZTProcessEventsUntil([&] { return QApplication::activeWindow() == dialog; }));
            QWidget *keys = QApplication::focusWidget();
            ASSERT_TRUE(keys);
            // Which of the dialog's widgets has the focus does not matter, only that it sits in
            // the dialog.
            EXPECT_EQ(keys->window(), dialog);
            // Buttons are listed in the order they were added, so index 1 is "Cancel" and runModal
            // gives secondButtonReturn.
            dialog->buttons().at(1)->click();
            clicked = true;
        });

    int answer = 0;
    ZTProgressService::perform(QStringLiteral("Posting\u2026"), QString(), [&] {
        ZTAlert alert;
        alert.setMessageText(QStringLiteral("Please, select activity:"));
        alert.addButton(QStringLiteral("OK"));
        alert.addButton(QStringLiteral("Cancel"));
        answer = alert.runModal();
    });

    EXPECT_TRUE(clicked);
    EXPECT_EQ(answer, ZTAlert::secondButtonReturn);
    EXPECT_TRUE(progressWindows().isEmpty());
}

// The server takes the request and never answers. The click has to end the download with an error
// of the kind "cancelled", after which the work and perform return.
TEST(ZTProgressWindow, CancelStopsWaitingForTheServer)
{
    WindowsInstalled installed;
    ZTFakeServer server(ZTFakeServer::Scheme::https);
    server.on("POST", "/time", ZTFakeResponse::silence());
    QTimer timer;
    // Waits for the request to arrive and not just for the window, so that the cancel surely meets
    // a request that is already out, as the requestWasSent() check needs.
    whenReady(
        timer, [&] { return server.requests().size() == 1; },
        [&] {
            const QList<ZTProgressWindow *> windows = progressWindows();
            ASSERT_EQ(windows.size(), 1);
            windows.first()->cancelButton()->click();
            // Disabled at once by the first click, although the work may still take a moment to
            // end.
            EXPECT_FALSE(windows.first()->cancelButton()->isEnabled());
        });

    QElapsedTimer elapsed;
    elapsed.start();
    std::optional<ZTDownloadCenterError> error;
    ZTProgressService::perform(QStringLiteral("Posting\u2026"), QString(), [&] {
        ZTDownloadCenter center;
        center.download(server.url("/time"), [](ZTURLRequest &request) {
            request.setHTTPMethod(QStringLiteral("POST"));
            request.setHTTPBody("hours=1");
        });
        error = center.lastError();
    });

    // In milliseconds, counted from before perform. The click has to end the wait, not a timeout
    // that comes much later.
    EXPECT_LT(elapsed.elapsed(), 3000);
    ASSERT_TRUE(error.has_value());
    EXPECT_EQ(error->kind(), ZTDownloadCenterError::Kind::cancelled);
    // A cancelled post may have reached the server all the same, and the error has to tell so.
    EXPECT_TRUE(error->requestWasSent());
    EXPECT_TRUE(progressWindows().isEmpty());
}

// Dismissing at quit makes runModal return the value of the Cancel button and yet leaves the alert
// unanswered, so a caller can tell a quit from a user's choice.
TEST(ZTAlertDialog, AnAlertUpAtQuitIsAnsweredAsItsCancel)
{
    WindowsInstalled installed;
    // Dismissing is a state that lasts: the second alert below ends because of it. The guard
    // clears it on every way out of the test.
    const auto reset = qScopeGuard([] { ZTAlertService::resetDismissing(); });
    QTimer timer;
    whenReady(
        timer, [] { return qobject_cast<ZTAlertDialog *>(QApplication::activeModalWidget()); },
        [] { ZTAlertService::dismissAllForQuit(); });

    ZTAlert alert;
    alert.setMessageText(QStringLiteral("Please, select activity:"));
    alert.addButton(QStringLiteral("OK"));
    // addButton returns the value that runModal gives for that button, so the expectation does not
    // depend on its position.
    const int cancel = alert.addButton(QStringLiteral("Cancel"));
    EXPECT_EQ(alert.runModal(), cancel);
    EXPECT_FALSE(QApplication::activeModalWidget());
    // Nobody answered it: a notice kept until answered comes again at the next launch.
    EXPECT_FALSE(alert.wasAnswered());

    // So too an alert whose only button is its cancel.
    ZTAlert notice;
    notice.setMessageText(QStringLiteral("Vek cannot use its accounts file."));
    notice.addButton(QStringLiteral("OK"));
    // The timer stopped after its single step, so nothing dismisses this alert separately. It
    // returns because the service is still dismissing.
    notice.runModal();
    EXPECT_FALSE(notice.wasAnswered());
}

} // namespace ZTProgressWindowTestFile
} // namespace
