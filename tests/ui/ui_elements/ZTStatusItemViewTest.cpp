/*
 * Drives the tray badge, its tool tip, its context menu and the popup through the shared heart
 * beat, integration center and preferences, then reads back what they show. Badge and tool tip
 * tests build a view of their own on a local tray icon; menu, click and popup tests use the one
 * the shared controller installs, which installedView waits for. The timer is shared by the whole
 * process, so tests that start it stop it before they end. Menus are filled by emitting
 * aboutToShow by hand, except in the long submenu test, which opens them on the screen and scrolls
 * them.
 */
#include "ui/ZTUITestSupport.h"

#include "core/ZTHeartBeat.h"
#include "core/ZTMenuManager.h"
#include "core/ZTPreferenceKeys.h"
#include "core/integrations/center/ZTIntegrationCenter.h"
#include "ui/ZTTimerViewController.h"
#include "ui_elements/ZTPopover.h"
#include "ui_elements/ZTSearchFieldWithResults.h"
#include "ui_elements/ZTStatusItemController.h"
#include "ui_elements/ZTStatusItemView.h"

#include "support/ZTProcessEvents.h"

#include "ztcore/ZTNotificationCenter.h"
#include "ztcore/ZTPreferences.h"

#include <QApplication>
#include <QDialog>
#include <QGuiApplication>
#include <QMenu>
#include <QScreen>
#include <QTest>
#include <QTimer>
#include <QWheelEvent>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

namespace {
namespace ZTStatusItemViewTestFile {

namespace {

// The badge's fill, away from the sign in its middle.
QRgb fillOf(const QImage &image)
{
    // Scales with the image: a 22 pixel badge is read at (3, 11), a 48 pixel one at (7, 24), so
    // one helper serves every size the tests ask for.
    return image.pixel(image.width() / 8 + 1, image.height() / 2);
}

ZTStatusItemView &installedView()
{
    ZTStatusItemController &controller = ZTStatusItemController::sharedController();
    // The controller may have no view yet, so events are run until it has one.
    EXPECT_TRUE(ZTProcessEventsUntil([&] { return controller.view() != nullptr; }));
    return *controller.view();
}

} // namespace

TEST(ZTStatusItemView, TheShownTimeWithAndWithoutSeconds)
{
    struct Row {
        const char *time;
        bool seconds;
        const char *shown;
    };
    // An empty time reads as zero, in the same shape as a real one.
    const Row rows[] = {
        {"01:02:03", true, "01:02:03"},
        {"01:02:03", false, "01:02"},
        // From 100 hours on the hours have three digits: the cut is at the last colon.
        {"100:00:05", false, "100:00"},
        {"1234:56:07", false, "1234:56"},
        {"", true, "00:00:00"},
        {"", false, "00:00"},
    };
    for (const Row &row : rows) {
        EXPECT_EQ(ZTStatusItemView::displayedTime(QLatin1String(row.time), row.seconds),
            QLatin1String(row.shown))
            << row.time << (row.seconds ? " with seconds" : " without");
    }
}

TEST(ZTStatusItemView, TheBadgeIsRedOnlyWhileTheTimerRuns)
{
    QSystemTrayIcon tray;
    ZTStatusItemView view(&tray);
    ZTIntegrationCenter::shared().setCurrentProject(ZTAddLocalProject(QStringLiteral("Admin")));
    ZTHeartBeat &heartBeat = ZTHeartBeat::sharedHeartBeat();

    const QImage stopped = view.badgeImage(22);
    EXPECT_EQ(fillOf(stopped), ZTStatusItemView::stoppedColor().rgb());

    heartBeat.start();
    const QImage running = view.badgeImage(22);
    EXPECT_EQ(fillOf(running), ZTStatusItemView::runningColor().rgb());
    // Play and pause signs differ.
    EXPECT_NE(running.copy(6, 6, 10, 10), stopped.copy(6, 6, 10, 10));

    // The timer still runs here, so the stopped color can come only from the preference. No
    // refresh lies between the two calls.
    ZTPreferences::shared().setBoolean(true, ZTPreferenceKeys::UseMonochromeColors());
    EXPECT_EQ(fillOf(view.badgeImage(22)), ZTStatusItemView::stoppedColor().rgb());
    EXPECT_FALSE(tray.icon().isNull());
    heartBeat.stopWithoutAutomaticPosting();
}

// The tray's icon is drawn when the tray asks, at the size it asks for, and
// always shows the badge of that moment.
TEST(ZTStatusItemView, TheTrayIconFollowsTheTimerAtAnySize)
{
    QSystemTrayIcon tray;
    ZTStatusItemView view(&tray);
    ZTIntegrationCenter::shared().setCurrentProject(ZTAddLocalProject(QStringLiteral("Admin")));
    ZTHeartBeat &heartBeat = ZTHeartBeat::sharedHeartBeat();
    // Fetches the icon from the tray at each call, so an icon set after the lambda was made is
    // seen too.
    const auto shown = [&tray](int size) { return tray.icon().pixmap(size, size).toImage(); };

    for (const int size : {16, 22, 24, 48}) {
        SCOPED_TRACE(size);
        // QIcon may hand back a smaller pixmap than was asked for, so the size is checked as well
        // as the color.
        EXPECT_EQ(shown(size).size(), QSize(size, size));
        EXPECT_EQ(fillOf(shown(size)), ZTStatusItemView::stoppedColor().rgb());
    }
    heartBeat.start();
    view.refresh();
    EXPECT_EQ(fillOf(shown(22)), ZTStatusItemView::runningColor().rgb());
    // Two QImages are equal only if their formats match too, hence the conversion before the
    // comparison.
    EXPECT_EQ(shown(22).convertToFormat(QImage::Format_ARGB32_Premultiplied), view.badgeImage(22));
    heartBeat.stopWithoutAutomaticPosting();
    view.refresh();
    EXPECT_EQ(fillOf(shown(22)), ZTStatusItemView::stoppedColor().rgb());
}

TEST(ZTStatusItemView, TheToolTipShowsTheTimeAndTheProject)
{
    QSystemTrayIcon tray;
    ZTStatusItemView view(&tray);
    // The constructor alone has filled the tool tip; nothing has called refresh yet.
    EXPECT_EQ(tray.toolTip(), QStringLiteral("00:00:00\nNo Project"));

    const auto account = ZTAddTestAccount(QStringLiteral("JIRA"), {QStringLiteral("Website")});
    const auto website = ZTProjectAt(account, QStringLiteral("Website"));
    // 3723 seconds are 1 * 3600 + 2 * 60 + 3, shown as 01:02:03.
    website->setTime(3723);
    ZTIntegrationCenter::shared().setCurrentProject(website);
    // Setting the project was enough to change the tool tip, without a refresh. The preference
    // below is followed by an explicit one.
    EXPECT_EQ(tray.toolTip(), QStringLiteral("01:02:03\nJIRA \u2794 Website"));

    ZTPreferences::shared().setBoolean(true, ZTPreferenceKeys::DontShowSecondsInMenuBar());
    ZTStatusItemController::sharedController();
    view.refresh();
    EXPECT_EQ(tray.toolTip(), QStringLiteral("01:02\nJIRA \u2794 Website"));
}

// A beat changes the tool tip, and only when the time it shows changes; the
// badge stays the icon it was.
TEST(ZTStatusItemView, ABeatChangesTheToolTipAloneWhenItsTimeChanges)
{
    QSystemTrayIcon tray;
    ZTStatusItemView view(&tray);
    ZTIntegrationCenter::shared().setCurrentProject(ZTAddLocalProject(QStringLiteral("Admin")));
    ZTHeartBeat &heartBeat = ZTHeartBeat::sharedHeartBeat();
    heartBeat.start();
    // The rows run in order on one view. Without seconds, 3602 and 3659 both read 01:00, and 3660,
    // which is 61 full minutes, is the first to read 01:01.
    const struct {
        bool seconds;
        quint64 time;
        const char *toolTip;
    } beats[] = {
        {true, 3600, "01:00:00\nProjects \u2794 Admin"},
        {true, 3601, "01:00:01\nProjects \u2794 Admin"},
        {false, 3602, "01:00\nProjects \u2794 Admin"},
        {false, 3659, "01:00\nProjects \u2794 Admin"},
        {false, 3660, "01:01\nProjects \u2794 Admin"},
    };
    // The cache key stays the same as long as the icon is not replaced, so it shows a needless new
    // icon even if that would look alike. It is taken after the start, when the running badge is
    // already in place.
    const qint64 icon = tray.icon().cacheKey();
    for (const auto &beat : beats) {
        SCOPED_TRACE(beat.time);
        // The preference says the opposite of the row's flag, so equal values mean that it is set
        // the wrong way. In the third row both are false: it becomes true and the view is
        // refreshed. The fourth row finds true against false and leaves it.
        if (ZTPreferences::shared().boolean(ZTPreferenceKeys::DontShowSecondsInMenuBar())
            == beat.seconds) {
            ZTPreferences::shared().setBoolean(
                !beat.seconds, ZTPreferenceKeys::DontShowSecondsInMenuBar());
            // As the preferences window tells the item.
            view.refresh();
        }
        heartBeat.setCurrentTime(beat.time);
        EXPECT_EQ(tray.toolTip(), QString::fromUtf8(beat.toolTip));
        EXPECT_EQ(tray.icon().cacheKey(), icon);
    }
    heartBeat.stopWithoutAutomaticPosting();
    // The counterpart to the loop: a stop does replace the icon, so the key is able to show a
    // change.
    EXPECT_NE(tray.icon().cacheKey(), icon);
    // Preferences are shared as well, so the seconds are switched back on for whatever runs next.
    ZTPreferences::shared().setBoolean(false, ZTPreferenceKeys::DontShowSecondsInMenuBar());
}

TEST(ZTStatusItemView, ASpinnerTurnsWhileAccountsSynchronize)
{
    QSystemTrayIcon tray;
    ZTStatusItemView view(&tray);
    auto &center = ZTNotificationCenter::defaultCenter();

    // An end without a start changes nothing.
    center.post(ZTIntegrationCenterSynchronizationDidEndNotification);
    EXPECT_FALSE(view.isShowingSyncingIndicator());
    // Kept as the reference for both ends of the test: the spinner has to differ from it, and the
    // badge has to match it again afterwards.
    const QImage idle = view.badgeImage(32);

    center.post(ZTIntegrationCenterSynchronizationDidStartNotification);
    ASSERT_TRUE(view.isShowingSyncingIndicator());
    const QImage first = view.badgeImage(32);
    EXPECT_NE(first, idle);
    // The frame advances while events run, so the test waits for a frame other than 0 instead of
    // sleeping for a fixed time.
    EXPECT_TRUE(ZTProcessEventsUntil([&] { return view.syncingFrame() != 0; }));
    EXPECT_NE(view.badgeImage(32), first);

    // A second start adds nothing; the end takes it away.
    center.post(ZTIntegrationCenterSynchronizationDidStartNotification);
    // One end answers two starts, so starts are not counted up.
    center.post(ZTIntegrationCenterSynchronizationDidEndNotification);
    EXPECT_FALSE(view.isShowingSyncingIndicator());
    EXPECT_EQ(view.badgeImage(32), idle);
}

TEST(ZTStatusItemView, TheContextMenuIsTheApplicationMenuOfThatMoment)
{
    ZTStatusItemView &view = installedView();
    QMenu *menu = view.contextMenu();
    ASSERT_NE(menu, nullptr);
    EXPECT_TRUE(menu->actions().isEmpty()) << "built when it first opens, not at start-up";
    // Emitting the signal by hand fills the menu without opening a window.
    Q_EMIT menu->aboutToShow();
    EXPECT_EQ(ZTActionTexts(menu).first(), QStringLiteral("Start Timer"));
    EXPECT_EQ(ZTActionTexts(menu).last(), QStringLiteral("Quit Vek"));

    ZTIntegrationCenter::shared().setCurrentProject(ZTAddLocalProject(QStringLiteral("Admin")));
    // A second emit stands for the next opening, which has to pick up the project set since the
    // first one.
    Q_EMIT menu->aboutToShow();
    EXPECT_TRUE(ZTActionTexts(menu).contains(QStringLiteral("Current Project: Admin")));
}

TEST(ZTStatusItemView, StartStopAndPostTimeAreOneSelfUpdatingItemEach)
{
    ZTStatusItemView &view = installedView();
    QMenu *menu = view.contextMenu();
    ASSERT_NE(menu, nullptr);
    const auto local = ZTAddLocalProject(QStringLiteral("Admin"));
    const auto account = ZTAddTestAccount(QStringLiteral("JIRA"), {QStringLiteral("Website")});
    // Looked up anew at each call, because every row emits aboutToShow and an action kept from an
    // earlier row might be gone.
    const auto postItem = [&] {
        return ZTActionAt(menu, {QStringLiteral("Post time of current project")});
    };
    // Counts the items that carry any of the given titles. With all the start and stop titles
    // passed in, a result of 1 means a single item that changes its text, not one item for each
    // state.
    const auto count = [&](const QStringList &titles) {
        const QStringList texts = ZTActionTexts(menu);
        return std::count_if(
            texts.begin(), texts.end(), [&](const QString &text) { return titles.contains(text); });
    };

    struct Row {
        const char *name;
        ZTIntegrationProjectPtr project;
        bool running;
        const char *toggleTitle;
        bool canPost;
    };
    // Posting needs a project of an account: the local project keeps the item disabled even while
    // its timer runs.
    const Row rows[] = {
        {"none", nullptr, false, "Start Timer", false},
        {"local", local, true, "Stop Timer", false},
        {"account", ZTProjectAt(account, QStringLiteral("Website")), false, "Start Timer", true},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        Q_EMIT menu->aboutToShow();
        // Changed while the menu stands: the items follow without a rebuild.
        ZTIntegrationCenter::shared().setCurrentProject(row.project);
        if (row.running)
            ZTHeartBeat::sharedHeartBeat().start();
        EXPECT_EQ(ZTActionTexts(menu).first(), QLatin1String(row.toggleTitle));
        EXPECT_EQ(count({QStringLiteral("Start"), QStringLiteral("Stop"),
                      QStringLiteral("Start Timer"), QStringLiteral("Stop Timer")}),
            1);
        EXPECT_EQ(count({QStringLiteral("Post time of current project")}), 1);
        ASSERT_NE(postItem(), nullptr);
        EXPECT_EQ(postItem()->isEnabled(), row.canPost);
        // The item above has to name the current project. value() returns an empty string for an
        // index out of range, so a missing item fails the check without reading past the list.
        const int line = int(ZTActionTexts(menu).indexOf(postItem()->text()));
        EXPECT_TRUE(
            ZTActionTexts(menu).value(line - 1).startsWith(QStringLiteral("Current Project")));

        // The item turns the timer round: in the local row "Stop Timer" ends a running beat, in
        // the account row "Start Timer" begins one. Without a project the trigger is left out.
        if (row.project) {
            ZTActionAt(menu, {QLatin1String(row.toggleTitle)})->trigger();
            EXPECT_EQ(ZTHeartBeat::sharedHeartBeat().isBeating(), !row.running);
        }
        // Puts the timer back to stopped, which the next row's title depends on.
        ZTHeartBeat::sharedHeartBeat().stopWithoutAutomaticPosting();
    }
}

TEST(ZTStatusItemView, ClicksOpenTheTimerPopupOrStartAndStopTheTimer)
{
    ZTStatusItemView &view = installedView();
    ZTStatusItemController &controller = ZTStatusItemController::sharedController();
    ZTIntegrationCenter::shared().setCurrentProject(ZTAddLocalProject(QStringLiteral("Admin")));
    ZTHeartBeat &heartBeat = ZTHeartBeat::sharedHeartBeat();

    // A middle click turns the timer on and off and leaves the popup alone; Trigger, the plain
    // click, opens the popup and leaves the timer alone.
    view.activated(QSystemTrayIcon::MiddleClick);
    EXPECT_TRUE(heartBeat.isBeating());
    EXPECT_FALSE(controller.popover()->isShown());
    view.activated(QSystemTrayIcon::MiddleClick);
    EXPECT_FALSE(heartBeat.isBeating());

    view.activated(QSystemTrayIcon::Trigger);
    EXPECT_TRUE(controller.popover()->isShown());
    EXPECT_FALSE(heartBeat.isBeating());
    // Closed again so that the last check can tell whether a click under the modal window opened
    // it.
    controller.popover()->performClose();

    // While a modal window is up, clicks do nothing.
    QDialog modal;
    // exec() blocks until the dialog is done, so the clicks are queued first and run inside its
    // own event loop. reject() then ends that loop; without it the test would hang.
    QTimer::singleShot(0, &modal, [&] {
        view.activated(QSystemTrayIcon::MiddleClick);
        view.activated(QSystemTrayIcon::Trigger);
        modal.reject();
    });
    modal.exec();
    EXPECT_FALSE(heartBeat.isBeating());
    EXPECT_FALSE(controller.popover()->isShown());
}

TEST(ZTStatusItemController, TheQuickSearchOpensThePopupWithTheFocusInTheSearch)
{
    ZTStatusItemController &controller = ZTStatusItemController::sharedController();
    // Before the badge is installed there is nothing to hang the popup from.
    controller.showStatusItemPopover();
    EXPECT_FALSE(controller.popover()->isShown());

    // Called for its wait; the returned view is not needed here.
    installedView();
    controller.showQuickSearch();
    ASSERT_TRUE(controller.popover()->isShown());
    ZTTimerViewController *timerView = controller.timerViewController();
    ASSERT_NE(timerView, nullptr);
    // Focus may arrive only after window events have been handled, so it is waited for.
    EXPECT_TRUE(ZTProcessEventsUntil([&] { return timerView->searchField()->hasFocus(); }));

    // Asked again while open: the focus goes back to the search, nothing else.
    timerView->setFocus();
    controller.showQuickSearch();
    EXPECT_TRUE(controller.popover()->isShown());
    EXPECT_TRUE(ZTProcessEventsUntil([&] { return timerView->searchField()->hasFocus(); }));
}

TEST(ZTStatusItemController, QuittingRemovesTheItem)
{
    ZTStatusItemController &controller = ZTStatusItemController::sharedController();
    installedView();
    EXPECT_TRUE(controller.statusItem()->isVisible());
    // aboutToQuit is a private signal that other code cannot emit directly. Invoking it by name
    // runs what is connected to it while the application itself goes on.
    QMetaObject::invokeMethod(qApp, "aboutToQuit");
    EXPECT_FALSE(controller.statusItem()->isVisible());
}

// An account of more projects than fit the screen: its submenu scrolls, and
// opens again, whole and on the screen, however it was scrolled before.
TEST(ZTStatusItemView, ALongAccountSubmenuOpensAgainAfterItWasScrolled)
{
    ZTStatusItemView &view = installedView();
    QMenu *menu = view.contextMenu();
    ASSERT_NE(menu, nullptr);
    QStringList paths;
    // Names run from "Project 000" to "Project 118", padded to three digits.
    for (int index = 0; index < 119; ++index)
        paths.append(QStringLiteral("Project %1").arg(index, 3, 10, QLatin1Char('0')));
    ZTAddTestAccount(QStringLiteral("Long Account"), paths);
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();

    // As the user does: the menu opens where the pointer is, the pointer goes
    // down to the account.
    int moves = 0;
    const auto openAccount = [&]() -> QMenu * {
        QCursor::setPos(screen.topLeft() + QPoint(30, 30));
        menu->popup(QCursor::pos());
        if (!ZTProcessEventsUntil([&] { return menu->isVisible(); }))
            return nullptr;
        QAction *account = nullptr;
        for (QAction *action : menu->actions()) {
            if (action->text().startsWith(QStringLiteral("Long Account")))
                account = action;
        }
        if (!account)
            return nullptr;
        ++moves;
        QTest::mouseMove(menu, menu->actionGeometry(menu->actions().first()).center());
        // The offset is 1, 2, 3, 4, 0 and then 1 pixel over the six openings, so no two in a row
        // end on the same spot and each one is a real move.
        QTest::mouseMove(menu, menu->actionGeometry(account).center() + QPoint(moves % 5, 0));
        // A submenu opens some time after the pointer reaches its item, so events are run until it
        // shows.
        ZTProcessEventsUntil([&] { return account->menu() && account->menu()->isVisible(); });
        return account->menu() && account->menu()->isVisible() ? account->menu() : nullptr;
    };
    const auto close = [&](QMenu *submenu) {
        ZTPressKey(*submenu, Qt::Key_Escape);
        ZTPressKey(*menu, Qt::Key_Escape);
        menu->hide();
        ZTProcessEventsUntil([&] { return !menu->isVisible(); });
    };

    struct Way {
        const char *name;
        std::function<void(QMenu *)> scroll;
    };
    const Way ways[] = {
        {"End key", [](QMenu *submenu) { ZTPressKey(*submenu, Qt::Key_End); }},
        {"mouse wheel",
            [](QMenu *submenu) {
                // An angle delta of -120 is one notch of a common wheel turned down, so this makes
                // 40 notches.
                for (int turn = 0; turn < 40; ++turn) {
                    QWheelEvent wheel(QPointF(10, 10), submenu->mapToGlobal(QPointF(10, 10)),
                        QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                        Qt::NoScrollPhase, false);
                    QApplication::sendEvent(submenu, &wheel);
                }
            }},
    };
    for (const Way &way : ways) {
        SCOPED_TRACE(way.name);
        QMenu *submenu = openAccount();
        ASSERT_NE(submenu, nullptr);
        // If the list fitted the screen, nothing below would test scrolling, so the test stops
        // here.
        ASSERT_GT(submenu->sizeHint().height(), screen.height()) << "the list must scroll";
        way.scroll(submenu);
        // Scrolled: the first project is above the top edge.
        EXPECT_LT(submenu->actionGeometry(submenu->actions().first()).top(), 0);
        close(submenu);
        // The second opening follows the scrolling of this way, the third follows the End key
        // pressed in the second, so recovery is checked twice.
        for (int opening = 2; opening <= 3; ++opening) {
            SCOPED_TRACE(opening);
            QMenu *again = openAccount();
            ASSERT_NE(again, nullptr);
            EXPECT_GT(again->height(), screen.height() / 2);
            // Two pixels of slack on each side are allowed for.
            EXPECT_TRUE(screen.adjusted(-2, -2, 2, 2).contains(again->geometry()))
                << again->geometry().y() << " " << again->geometry().height();
            EXPECT_GE(again->actionGeometry(again->actions().first()).top(), 0);
            // Still scrolls to its commands below the projects.
            ZTPressKey(*again, Qt::Key_End);
            ASSERT_TRUE(again->activeAction());
            // The 119 projects take the indexes 0 to 118, so a higher one is a command below them.
            EXPECT_GT(again->actions().indexOf(again->activeAction()), 118);
            EXPECT_LE(again->actionGeometry(again->activeAction()).bottom(), again->height());
            close(again);
        }
    }
}

} // namespace ZTStatusItemViewTestFile
} // namespace
