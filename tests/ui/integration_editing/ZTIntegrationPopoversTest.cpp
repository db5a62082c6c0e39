/*
 * Drives the popovers for adding accounts, editing them and managing local projects through a real
 * window and delegate. The fixture opens them by the + button or the project menu, and the type of
 * the popover's content tells which one is up. The tests cover where the popover and its arrow
 * stand, that an open popover is not replaced, and what closing does: a click outside or Enter
 * saves and synchronizes once, Escape drops the edits. The two editing tests use an account class
 * that counts its loads, a fake server for the address probe, and the stored accounts read back
 * from disk.
 */
#include "integration_editing/ZTIntegrationPopovers.h"
#include "integration_editing/ZTIntegrationEditViewController.h"
#include "integration_editing/ZTIntegrationListPopUpButton.h"
#include "integration_editing/ZTSetupViewWidget.h"
#include "integration_editing/ZTVekProjectManagementViewController.h"

#include "core/integrations/ZTAuthentication.h"
#include "core/integrations/address_based/ZTAddressBasedIntegration.h"
#include "core/integrations/center/ZTIntegrationCenter.h"
#include "support/ZTFakeServer.h"
#include "support/ZTProcessEvents.h"
#include "support/ZTScriptedAlertAnswerer.h"
#include "ui/ZTUITestSupport.h"
#include "ui/ZTVekAppDelegate.h"
#include "ui/ZTVekMainWindow.h"
#include "ui_elements/ZTPopover.h"
#include "ui_elements/ZTProjectPopUpButton.h"
#include "ztcore/ZTBlocks.h"
#include "ztcore/ZTNotificationCenter.h"
#include "ztcore/ZTPropertyList.h"

#include <QAction>
#include <QCoreApplication>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>

namespace {
namespace ZTIntegrationPopoversTestFile {

namespace {

// An account with a setup form that counts its synchronizations.
class ZTEditTestIntegration : public ZTAddressBasedIntegration {
    ZT_INTEGRATION_CLASS(ZTEditTestIntegration, "com.quorvane.vek.test.edit", "Edit Test Service")

public:
    ZTEditTestIntegration() = default;
    explicit ZTEditTestIntegration(const QVariantMap &dictionary)
        : ZTAddressBasedIntegration(dictionary)
    {
    }
    ZTAuthenticationType authenticationType() const override
    {
        return ZTAuthenticationType::usernamePassword;
    }
    // An empty answer is enough, as the tests look only at how often this is called.
    QList<ZTIntegrationProjectPtr> loadRemoteProjects() override
    {
        ++loads;
        return {};
    }
    std::atomic<int> loads {0};
};

} // namespace

ZT_REGISTER_INTEGRATION(ZTEditTestIntegration);

namespace {

class ZTIntegrationPopoversTest : public ::testing::Test {
protected:
    void SetUp() override { delegate.awakeFromNib(); }

    ZTPopover &popover() { return *delegate.popovers()->popover(); }
    // The view now in the popover. Casting it to a controller type tells adding, editing and
    // managing apart.
    QWidget *content() { return popover().contentViewController(); }
    // Triggers an entry of the project menu by its path of titles. The menu is refilled first, so
    // accounts added just before can be found in it. A failed assertion marks the test as failed
    // but returns only from this helper.
    void chooseFromProjectMenu(const QStringList &path)
    {
        ZTProjectPopUpButton &button = *delegate.projectListPopUpButton();
        button.refillProjectMenu();
        QAction *action = ZTActionAt(button.currentMenu(), path);
        ASSERT_TRUE(action);
        ASSERT_TRUE(action->isEnabled());
        action->trigger();
    }

    // Declared before the delegate, which is given its address: members are built in this order
    // and destroyed in reverse, so the window outlives the delegate.
    ZTVekMainWindow window;
    ZTVekAppDelegate delegate {&window};
};

TEST_F(ZTIntegrationPopoversTest, ThePlusButtonOpensTheAddPopoverAndShowsTheWindowFirst)
{
    // Tray-only use: the window is hidden until the popover needs its anchor.
    ASSERT_FALSE(window.isVisible());
    QAbstractButton *plus = delegate.addIntegrationButton();
    ASSERT_TRUE(plus);
    plus->click();
    EXPECT_TRUE(window.isVisible());
    ASSERT_TRUE(popover().isVisible());
    EXPECT_TRUE(qobject_cast<ZTIntegrationSetupViewController *>(content()));
    EXPECT_FALSE(qobject_cast<ZTIntegrationEditViewController *>(content()));
    // Hanging below the button, the arrow at its middle.
    const QPoint middle = plus->mapToGlobal(plus->rect().center());
    EXPECT_TRUE(popover().arrowPointsUp());
    EXPECT_EQ(popover().x() + popover().arrowX(), middle.x());
    // The button's height is the first row below it, so the popover may touch the button but not
    // cover it.
    EXPECT_GE(popover().y(), plus->mapToGlobal(QPoint(0, plus->height())).y());

    // The same action closes it; the account was never added.
    chooseFromProjectMenu({QStringLiteral("Add Account...")});
    EXPECT_FALSE(popover().isVisible());
    EXPECT_TRUE(ZTIntegrationCenter::shared().integrations().isEmpty());

    // Clicked, the + button opens it and closes it again: its press is not a
    // click outside the popover.
    QTest::mouseClick(plus, Qt::LeftButton);
    EXPECT_TRUE(popover().isVisible());
    QTest::mouseClick(plus, Qt::LeftButton);
    EXPECT_FALSE(popover().isVisible());
    EXPECT_TRUE(ZTIntegrationCenter::shared().integrations().isEmpty());
}

// Services chosen one after another in the open add popover, a tall form
// (Zoho) before a short one (Harvest) among them: the arrow points at the +
// button every time, the button stays in sight, and every form that fits
// below the button hangs there again.
TEST_F(ZTIntegrationPopoversTest, TheArrowPointsAtThePlusButtonForEveryServiceChosen)
{
    QAbstractButton *plus = delegate.addIntegrationButton();
    ASSERT_TRUE(plus);
    plus->click();
    auto *controller = qobject_cast<ZTIntegrationSetupViewController *>(content());
    ASSERT_TRUE(controller);
    const QStringList services {QStringLiteral("Zoho"), QStringLiteral("Harvest"),
        QStringLiteral("JIRA"), QStringLiteral("Mite"), QStringLiteral("Redmine"),
        QStringLiteral("Generic"), QStringLiteral("Toggl"), QStringLiteral("Zoho"),
        QStringLiteral("Kimai"), QStringLiteral("Paymo")};
    // Chooses a service, then lets pending events run before measuring. The result is the height a
    // popover needs to hang below the button: the form plus the arrow.
    const auto choose = [&](const QString &service) {
        ZTIntegrationListPopUpButton *list = controller->integrationPopUp();
        list->setCurrentIndex(list->findText(service));
        controller->changeIntegration();
        QCoreApplication::processEvents();
        return controller->sizeHint().height() + ZTPopover::arrowHeight;
    };
    // The window so low on the screen that the tall forms have no room below
    // the button, the short ones have.
    QList<int> heights;
    // A first pass only measures. The assertion matters because findText() gives -1 for a missing
    // service, and setting that index would clear the choice.
    for (const QString &service : services) {
        ASSERT_GE(controller->integrationPopUp()->findText(service), 0);
        heights.append(choose(service));
    }
    const QRect screen = plus->screen()->availableGeometry();
    // Halfway between the lowest and the tallest form. With heights of 200 and 500 the room is
    // 350: the first fits below the button, the second does not.
    const int room = (*std::min_element(heights.begin(), heights.end())
                         + *std::max_element(heights.begin(), heights.end()))
        / 2;
    // Moves the window so that exactly this room is left under the button. If the screen ends at
    // 1000, the button's lower edge is at 400 and the room is 350, the shift is 1000 - 350 - 400 =
    // 250 and the edge lands at 650.
    window.move(window.pos()
        + QPoint(0, screen.bottom() + 1 - room - plus->mapToGlobal(QPoint(0, plus->height())).y()));
    QCoreApplication::processEvents();
    int besides = 0;
    for (const QString &service : services) {
        SCOPED_TRACE(service.toStdString());
        choose(service);
        // Taken after the move and in screen coordinates, to match the popover's geometry.
        const QRect button(plus->mapToGlobal(QPoint(0, 0)), plus->size());
        const QRect shown = popover().geometry();
        EXPECT_TRUE(screen.contains(shown));
        EXPECT_FALSE(shown.intersects(button)) << "the + button stays in sight";
        const int tall = controller->sizeHint().height() + ZTPopover::arrowHeight;
        // QRect::bottom() is the last row inside, hence the + 1 on both sides. With the button's
        // last row at 649 and the screen's at 999, a height of 350 just fits and 351 does not.
        const bool below = button.bottom() + 1 + tall <= screen.bottom() + 1;
        // Where the arrow's tip is, and where it should be on that side.
        QPoint tip;
        QPoint wanted;
        // arrowSide() names the edge of the popover that carries the arrow, not the side of the
        // button it lies on. With the arrow on its left edge the popover stands to the right of
        // the button, and the tip touches the first column after it.
        switch (popover().arrowSide()) {
        case ZTPopover::ArrowSide::top:
            tip = shown.topLeft() + QPoint(popover().arrowX(), 0);
            wanted = QPoint(button.center().x(), button.bottom() + 1);
            break;
        case ZTPopover::ArrowSide::bottom:
            // The full height, not the last row: the popover ends where the button's first row
            // begins, so both points name the same row.
            tip = shown.topLeft() + QPoint(popover().arrowX(), shown.height());
            wanted = QPoint(button.center().x(), button.top());
            break;
        case ZTPopover::ArrowSide::left:
            tip = shown.topLeft() + QPoint(0, popover().arrowY());
            wanted = QPoint(button.right() + 1, button.center().y());
            break;
        case ZTPopover::ArrowSide::right:
            tip = shown.topLeft() + QPoint(shown.width(), popover().arrowY());
            wanted = QPoint(button.left(), button.center().y());
            break;
        }
        EXPECT_EQ(tip, wanted);
        EXPECT_EQ(popover().arrowSide() == ZTPopover::ArrowSide::top, below);
        if (!below)
            ++besides;
    }
    // Both bounds are needed: if all forms had landed on one side, the loop would have tested only
    // half of the placement rule.
    EXPECT_GT(besides, 0) << "a form too tall for the room below the button";
    EXPECT_LT(besides, services.size()) << "a form that hangs below the button";
}

TEST_F(ZTIntegrationPopoversTest, AnOpenPopoverRefusesToBeReplaced)
{
    const auto account = ZTAddTestAccount(QStringLiteral("Acme"), {QStringLiteral("Website")});
    // This action toggles: the first call opens the add popover, and the same call further down
    // closes it.
    delegate.addIntegration();
    QWidget *adding = content();
    ASSERT_TRUE(popover().isVisible());

    ZTScriptedAlertAnswerer alerts;
    // One answer for each of the two alerts expected; both menu choices below are refused with a
    // message and leave the popover alone.
    alerts.enqueueButton(0);
    alerts.enqueueButton(0);
    chooseFromProjectMenu({QStringLiteral("Acme"), QStringLiteral("Edit Account...")});
    chooseFromProjectMenu({QStringLiteral("Projects"), QStringLiteral("Manage Projects...")});
    ASSERT_EQ(alerts.shownAlerts().size(), 2);
    EXPECT_EQ(alerts.shownAlerts().at(0).messageText,
        QStringLiteral("You need to save or discard changes to currently edited integration "
                       "before editing 'Acme'"));
    EXPECT_EQ(alerts.shownAlerts().at(1).messageText,
        QStringLiteral("You need to save or discard changes to currently edited integration "
                       "before managing local Vek projects"));
    EXPECT_TRUE(popover().isVisible());
    EXPECT_EQ(content(), adding);

    // Closed, the local projects open from the menu, next to the project pop-up.
    delegate.addIntegration();
    chooseFromProjectMenu({QStringLiteral("Projects"), QStringLiteral("Manage Projects...")});
    EXPECT_TRUE(popover().isVisible());
    EXPECT_TRUE(qobject_cast<ZTVekProjectManagementViewController *>(content()));
}

TEST_F(ZTIntegrationPopoversTest, ClosingTheEditPopoverSavesTheAccountAndSynchronizesItOnce)
{
    ZTFakeServer server;
    // The probe asks the account's server at the address the user types below.
    server.route(QStringLiteral("edited.example.test"));
    const auto account = ZTIntegration::create<ZTEditTestIntegration>();
    // Signed in as the user left it: an account without its password sends nothing.
    account->authentication()->setValueForKey(QStringLiteral("username"), QStringLiteral("ada"));
    account->authentication()->setValueForKey(QStringLiteral("password"), QStringLiteral("s3cret"));
    account->setName(QStringLiteral("Before"));
    ZTIntegrationCenter::shared().addIntegration(account);
    int ended = 0;
    const auto observer = ZTNotificationCenter::defaultCenter().addObserver(
        ZTIntegrationCenterSynchronizationDidEndNotification,
        [&](const ZTNotification &) { ++ended; });

    chooseFromProjectMenu({QStringLiteral("Before"), QStringLiteral("Edit Account...")});
    auto *controller = qobject_cast<ZTIntegrationEditViewController *>(content());
    ASSERT_TRUE(controller);
    EXPECT_EQ(controller->currentIntegration(), account);
    auto *address = qobject_cast<QLineEdit *>(
        controller->setupViewWidget()->fieldForKey(QStringLiteral("address")));
    ASSERT_TRUE(address);
    // Typed, but no Save button is pressed in this test: only the closing of the popover can carry
    // this address to disk.
    ZTTypeText(*address, QStringLiteral("edited.example.test"));

    // Beside the project pop-up, its arrow at the button's middle; the warning
    // in the row of the hidden buttons.
    ZTProjectPopUpButton &button = *delegate.projectListPopUpButton();
    const QRect anchor(button.mapToGlobal(QPoint(0, 0)), button.size());
    EXPECT_EQ(popover().arrowSide(), ZTPopover::ArrowSide::left);
    EXPECT_EQ(popover().x(), anchor.right() + 1);
    EXPECT_EQ(popover().y() + popover().arrowY(), anchor.center().y());
    // Finds the layout that directly holds a widget by asking each layout below the controller for
    // its index; a negative one means the widget is not in that layout.
    const auto rowOf = [&](QWidget *widget) -> QLayout * {
        for (QLayout *row : controller->findChildren<QLayout *>()) {
            if (row->indexOf(widget) >= 0)
                return row;
        }
        return nullptr;
    };
    EXPECT_EQ(
        rowOf(controller->skippedProjectsWarningTextField()), rowOf(controller->saveButton()));

    // A click into the timer window is a click outside the popover.
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(5, 5), window.mapToGlobal(QPointF(5, 5)),
        Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    // sendEvent() delivers at once, so the popover must be closed by the time it returns, before
    // any event loop runs.
    QCoreApplication::sendEvent(&window, &press);
    ASSERT_FALSE(popover().isVisible());
    // First the end of the synchronization, then the remaining background work: a second load
    // still under way would be finished and counted before the check for exactly one.
    ASSERT_TRUE(ZTProcessEventsUntil([&] { return ended == 1; }));
    ZTWaitForBackgroundBlocks();
    EXPECT_EQ(account->loads, 1);

    // Read back from disk and rebuilt as a new object; the account in memory could show the new
    // address even if nothing had been saved.
    const QVariantMap stored = ZTIntegrationCenter::shared().readIntegrationsFromDisk();
    const auto reread = std::dynamic_pointer_cast<ZTAddressBasedIntegration>(
        ZTIntegration::integrationWithDictionary(stored.value(account->integrationID()).toMap()));
    ASSERT_TRUE(reread);
    EXPECT_EQ(reread->address(), QStringLiteral("edited.example.test"));
}

TEST_F(ZTIntegrationPopoversTest, EscapeInTheEditPopoverGivesUpTheEditsAndEnterKeepsThem)
{
    ZTFakeServer server;
    // The synchronization after Save probes the account's own server.
    server.route(QStringLiteral("after.example.test"));
    const auto account = ZTIntegration::create<ZTEditTestIntegration>();
    // Signed in as the user left it: an account without its password sends nothing.
    account->authentication()->setValueForKey(QStringLiteral("username"), QStringLiteral("ada"));
    account->authentication()->setValueForKey(QStringLiteral("password"), QStringLiteral("s3cret"));
    account->setName(QStringLiteral("Tracker"));
    account->setAddress(QStringLiteral("before.example.test"));
    ZTIntegrationCenter::shared().addIntegration(account);
    int ended = 0;
    const auto observer = ZTNotificationCenter::defaultCenter().addObserver(
        ZTIntegrationCenterSynchronizationDidEndNotification,
        [&](const ZTNotification &) { ++ended; });
    // Looks the controller up on each call, because the popover is opened twice and its content
    // may be another object the second time. Gives null if the edit form is not up.
    const auto fieldOf = [&](const QString &key) {
        auto *controller = qobject_cast<ZTIntegrationEditViewController *>(content());
        return controller
            ? qobject_cast<QLineEdit *>(controller->setupViewWidget()->fieldForKey(key))
            : nullptr;
    };
    // The stored account as XML text, so a search finds an address under whatever key it is kept.
    // If the conversion fails, the text is empty.
    const auto storedText = [&] {
        return QString::fromUtf8(ZTPropertyList::toXml(ZTIntegrationCenter::shared()
                                                           .readIntegrationsFromDisk()
                                                           .value(account->integrationID())
                                                           .toMap())
                                     .value_or(QByteArray()));
    };
    // Taken before the first edit and compared after Escape, so the test need not rely on the form
    // in which the password is kept.
    const QVariant passwordBefore =
        account->authentication()->valueForKey(QStringLiteral("password"));

    // A mistyped password and address, then Escape from the field being typed in.
    chooseFromProjectMenu({QStringLiteral("Tracker"), QStringLiteral("Edit Account...")});
    ASSERT_TRUE(fieldOf(QStringLiteral("address")) && fieldOf(QStringLiteral("password")));
    fieldOf(QStringLiteral("address"))->clear();
    ZTTypeText(*fieldOf(QStringLiteral("address")), QStringLiteral("typo.example.test"));
    ZTTypeText(*fieldOf(QStringLiteral("password")), QStringLiteral("wrong"));
    ZTPressKey(*fieldOf(QStringLiteral("password")), Qt::Key_Escape);
    EXPECT_FALSE(popover().isVisible());
    // Lets a synchronization started by mistake finish, so that the zero loads below are a result
    // and not just an early look.
    ZTWaitForBackgroundBlocks();
    QCoreApplication::processEvents();
    EXPECT_EQ(account->address(), QStringLiteral("before.example.test"));
    EXPECT_EQ(account->authentication()->valueForKey(QStringLiteral("password")), passwordBefore);
    EXPECT_EQ(account->loads, 0);
    EXPECT_FALSE(storedText().contains(QStringLiteral("typo.example.test")));

    // Enter is the popover's Save: kept, saved and synchronized.
    chooseFromProjectMenu({QStringLiteral("Tracker"), QStringLiteral("Edit Account...")});
    fieldOf(QStringLiteral("address"))->clear();
    ZTTypeText(*fieldOf(QStringLiteral("address")), QStringLiteral("after.example.test"));
    ZTPressKey(*fieldOf(QStringLiteral("address")), Qt::Key_Return);
    EXPECT_FALSE(popover().isVisible());
    ASSERT_TRUE(ZTProcessEventsUntil([&] { return ended == 1; }));
    ZTWaitForBackgroundBlocks();
    // The count covers the whole test: one load from Enter, none from Escape.
    EXPECT_EQ(account->loads, 1);
    EXPECT_TRUE(storedText().contains(QStringLiteral("after.example.test")));
}

} // namespace

} // namespace ZTIntegrationPopoversTestFile
} // namespace
