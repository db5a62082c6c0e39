/*
 * Checks the alert dialog in two ways. Some tests build it directly on an alert, click its buttons
 * or send it keys, and read the response without a modal loop. Others install it as the answerer
 * of the alert service and run an alert modally; that call blocks, so the step playing the user is
 * queued beforehand and runs inside the loop. The installed answerer is shared by the whole
 * process, so each test that installs it sets it back to null at its end.
 */
#include "ui/ZTAlertDialog.h"
#include "ui/ZTQtMenuBuilder.h"
#include "ztcore/ZTAlert.h"
#include "ztcore/ZTAlertPopUp.h"
#include "ztcore/ZTAlertService.h"
#include "ztcore/ZTBlocks.h"
#include "ztcore/ZTMenu.h"
#include "ztcore/ZTMenuItem.h"
#include "ztcore/ZTPendingNotice.h"

#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QTextLayout>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>

namespace {
namespace ZTAlertDialogTestFile {

namespace {

// Runs the step once the dialog's modal loop has started.
void whenShown(std::function<void()> step)
{
    // The outer timer can fire on the first turn of the loop that the blocking call starts; the
    // inner one puts the step off by another turn, so the dialog is up when the step looks for it.
    // For that, whenShown() has to be called before the call that blocks.
    QTimer::singleShot(0, qApp, [step = std::move(step)] { QTimer::singleShot(0, qApp, step); });
}

// Null when no modal widget is active or when it is of another class, so callers check the result
// before they use it.
ZTAlertDialog *shownDialog()
{
    return qobject_cast<ZTAlertDialog *>(QApplication::activeModalWidget());
}

// The name is both the title and the represented object, so a test can tell from the object alone
// which item was chosen.
std::shared_ptr<ZTMenuItem> activity(const QString &name)
{
    auto item = std::make_shared<ZTMenuItem>(name);
    item->setRepresentedObject(name);
    return item;
}

} // namespace

TEST(ZTAlertDialog, ShowsTheAlertWithTheFirstButtonOnTheRightAsDefault)
{
    ZTAlert alert;
    alert.setMessageText(QStringLiteral("Could not post time for 'Website'."));
    alert.setInformativeText(QStringLiteral("Check login information."));
    alert.addButton(QStringLiteral("OK"));
    alert.addButton(QStringLiteral("Try Again"));

    ZTAlertDialog dialog(alert);
    dialog.show();
    QApplication::processEvents();
    // Stops the test here on a wrong count, since the lines below index both buttons.
    ASSERT_EQ(dialog.buttons().size(), 2);
    EXPECT_EQ(dialog.buttons().at(0)->text(), QStringLiteral("OK"));
    EXPECT_TRUE(dialog.buttons().at(0)->isDefault());
    // Buttons run from right to left in the order they were added: index 0 has the larger x.
    EXPECT_GT(dialog.buttons().at(0)->x(), dialog.buttons().at(1)->x());
    EXPECT_EQ(
        dialog.findChild<QLabel *>(QStringLiteral("messageText"))->text(), alert.messageText());
    EXPECT_EQ(dialog.findChild<QLabel *>(QStringLiteral("informativeText"))->text(),
        alert.informativeText());
    EXPECT_EQ(dialog.textField(), nullptr);
    // -1 stands for "not answered yet"; an answer is the index of a button, from 0.
    EXPECT_EQ(dialog.response().buttonIndex, -1);

    dialog.buttons().at(1)->click();
    EXPECT_EQ(dialog.response().buttonIndex, 1);
    EXPECT_FALSE(dialog.isVisible());
}

// With a "Cancel" among the buttons, dismissing the dialog gives that button's index, 1 in the
// first row. Without one it gives the first button, so "Keep" and "Remove" yield 0 and nothing is
// removed by pressing Escape.
TEST(ZTAlertDialog, EscapeAndClosingAnswerAsTheCancelButton)
{
    struct Case {
        QStringList buttons;
        int expected;
    };
    const Case cases[] = {
        {{QStringLiteral("Reset"), QStringLiteral("Cancel")}, 1},
        {{QStringLiteral("Keep"), QStringLiteral("Remove")}, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.buttons.join(QLatin1Char('/')).toStdString());
        ZTAlert alert;
        for (const QString &title : c.buttons)
            alert.addButton(title);
        ZTAlertDialog escaped(alert);
        escaped.show();
        QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
        // sendEvent() delivers the key before it returns, so the response can be read on the next
        // line without a turn of the event loop.
        QApplication::sendEvent(&escaped, &escape);
        EXPECT_EQ(escaped.response().buttonIndex, c.expected);

        // A second dialog on the same alert, because the first already holds an answer.
        ZTAlertDialog closed(alert);
        closed.show();
        closed.close();
        EXPECT_EQ(closed.response().buttonIndex, c.expected);
    }
}

// No button is added to this alert, yet one is clicked below: an alert without buttons of its own
// must still offer one. The response has to carry the text as edited, not the text the field
// started with.
TEST(ZTAlertDialog, TextFieldHoldsTheTextAndHidesASecret)
{
    for (const bool secure : {false, true}) {
        SCOPED_TRACE(secure);
        ZTAlert alert;
        alert.setTextField(QStringLiteral("Fixed the login page"), secure);
        ZTAlertDialog dialog(alert);
        ASSERT_NE(dialog.textField(), nullptr);
        EXPECT_EQ(dialog.textField()->text(), QStringLiteral("Fixed the login page"));
        EXPECT_EQ(dialog.textField()->echoMode(), secure ? QLineEdit::Password : QLineEdit::Normal);
        dialog.textField()->setText(QStringLiteral("Reviewed"));
        dialog.buttons().first()->click();
        EXPECT_EQ(dialog.response().text, QStringLiteral("Reviewed"));
    }
}

TEST(ZTAlertDialog, InstalledAnswererShowsTheAlertModally)
{
    ZTAlertDialog::install();
    // Queued before runModalWithTextField(), which returns only once the dialog is answered.
    whenShown([] {
        ZTAlertDialog *dialog = shownDialog();
        ASSERT_NE(dialog, nullptr);
        dialog->textField()->setText(QStringLiteral("Website"));
        QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
        // Return goes to the field, where a user would press it, and has to find its way from
        // there to an answer that delivers the typed text.
        QApplication::sendEvent(dialog->textField(), &enter);
    });
    ZTAlert alert;
    alert.setMessageText(QStringLiteral("Enter the project name:"));
    alert.addButton(QStringLiteral("OK"));
    alert.addButton(QStringLiteral("Cancel"));
    EXPECT_EQ(alert.runModalWithTextField(), QStringLiteral("Website"));
    EXPECT_TRUE(alert.wasAnswered());
    ZTAlertService::setAnswerer(nullptr);
}

TEST(ZTAlertDialog, PopUpOffersTheItemsAndReportsTheChoice)
{
    ZTAlertDialog::install();
    ZTAlert alert;
    alert.addButton(QStringLiteral("OK"));
    alert.addButton(QStringLiteral("Cancel"));
    auto popUp = alert.createAccessoryPopUpButtonWithMenuItems({activity(QStringLiteral("Design")),
        ZTMenuItem::separatorItem(), activity(QStringLiteral("Testing"))});
    // Chosen before the dialog exists; the box must open on this row, which the step checks before
    // changing it.
    popUp->selectItemAtIndex(0);
    QStringList offered;
    whenShown([&] {
        ZTAlertDialog *dialog = shownDialog();
        ASSERT_NE(dialog, nullptr);
        QComboBox *box = dialog->popUp();
        ASSERT_NE(box, nullptr);
        for (int row = 0; row < box->count(); ++row)
            offered.append(box->itemText(row));
        EXPECT_EQ(box->currentIndex(), 0);
        box->setCurrentIndex(2);
        // Qt emits activated() only for a choice made by the user, not for setCurrentIndex(), so
        // the test emits it itself. The row is 2 because the separator takes row 1: "Design" 0,
        // separator 1, "Testing" 2.
        emit box->activated(2);
        dialog->buttons().first()->click();
    });
    EXPECT_EQ(alert.runModal(), ZTAlert::firstButtonReturn);
    // The separator counts as a row of its own with an empty text, which keeps the rows of the box
    // in step with the indexes of the items.
    EXPECT_EQ(
        offered, (QStringList {QStringLiteral("Design"), QString(), QStringLiteral("Testing")}));
    ASSERT_NE(popUp->selectedItem(), nullptr);
    EXPECT_EQ(*popUp->selectedItem()->representedObjectAs<QString>(), QStringLiteral("Testing"));
    ZTAlertService::setAnswerer(nullptr);
}

TEST(ZTAlertDialog, PullDownFollowsChangesMadeByItsItems)
{
    auto popUp = std::make_shared<ZTAlertPopUp>(true);
    // A named std::function, since the items' actions call it again to build the next menu. The
    // actions capture it and the pop-up by reference, so both must outlive every menu built here.
    std::function<std::shared_ptr<ZTMenu>(const QString &)> menuFor;
    menuFor = [&](const QString &chosen) {
        auto projects = std::make_shared<ZTMenu>();
        for (const QString &name : {QStringLiteral("Design"), QStringLiteral("Website")}) {
            // The name is captured by copy because the loop's variable is gone when the action
            // runs. The action replaces the very menu it was triggered from, which is the case
            // this test is about.
            projects->addItem(std::make_shared<ZTMenuItem>(name, [&, name] {
                popUp->setTitle(name);
                popUp->setMenu(menuFor(name));
            }));
        }
        auto holder = std::make_shared<ZTMenuItem>(QStringLiteral("Projects"));
        holder->setSubmenu(projects);
        auto menu = std::make_shared<ZTMenu>();
        // The first item only carries the title of the pull-down. The dialog leaves it out of the
        // offered actions, so "Projects" is action 0 there although it is item 1 here.
        menu->addItems({std::make_shared<ZTMenuItem>(chosen), holder});
        return menu;
    };
    popUp->setMenu(menuFor(QString()));

    ZTAlert alert;
    alert.setAccessoryPopUp(popUp);
    ZTAlertDialog dialog(alert);
    QPushButton *pullDown = dialog.pullDown();
    ASSERT_NE(pullDown, nullptr);
    ASSERT_NE(pullDown->menu(), nullptr);
    EXPECT_EQ(pullDown->text(), QString());
    QAction *projects = pullDown->menu()->actions().value(0);
    ASSERT_NE(projects, nullptr) << "the title item is not offered";
    EXPECT_EQ(projects->text(), QStringLiteral("Projects"));

    // Nobody opens the submenu in this test, so it is filled by hand before its actions are read.
    ZTQtMenuBuilder::fillSubmenu(ZTQtMenuBuilder::submenu(projects));
    // Action 1 is "Website", the second name in the list above.
    projects->menu()->actions().at(1)->trigger();
    QApplication::processEvents();
    // processEvents() does not carry out deleteLater() calls made at this loop level, so they are
    // carried out explicitly. The checks below then run with whatever the swap discarded already
    // gone.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(pullDown->text(), QStringLiteral("Website"));
    EXPECT_EQ(pullDown->menu()->actions().value(0)->text(), QStringLiteral("Projects"));
}

TEST(ZTAlertDialog, ClearsTheInitialFocusWhenAsked)
{
    ZTAlert alert;
    alert.addButton(QStringLiteral("Keep"));
    alert.addButton(QStringLiteral("Remove"));
    alert.setClearsInitialFocus(true);
    ZTAlertDialog dialog(alert);
    dialog.show();
    dialog.activateWindow();
    dialog.buttons().at(1)->setFocus();
    QElapsedTimer timer;
    timer.start();
    // Runs the full 300 ms instead of stopping once no button has the focus: hasFocus() is also
    // false before the window becomes active, so an early look would prove nothing.
    while (timer.elapsed() < 300)
        QApplication::processEvents(QEventLoop::AllEvents, 20);
    EXPECT_FALSE(dialog.buttons().at(1)->hasFocus());
    EXPECT_FALSE(dialog.buttons().at(0)->hasFocus());
}

// A question asks with the question mark, whatever its style; a warning and
// an error keep theirs.
TEST(ZTAlertDialog, APromptForTextShowsAQuestionNotAWarning)
{
    const struct {
        const char *what;
        ZTAlert::Style style;
        bool textField;
        QStyle::StandardPixmap icon;
    } cases[] = {
        {"name prompt", ZTAlert::Style::warning, true, QStyle::SP_MessageBoxQuestion},
        {"informational prompt", ZTAlert::Style::informational, true,
            QStyle::SP_MessageBoxQuestion},
        {"warning", ZTAlert::Style::warning, false, QStyle::SP_MessageBoxWarning},
        {"critical", ZTAlert::Style::critical, false, QStyle::SP_MessageBoxCritical},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        ZTAlert alert;
        alert.setMessageText(QStringLiteral("Enter the project name:"));
        // An empty initial text is enough: the field being there makes the alert a question, not
        // what it holds.
        if (c.textField)
            alert.setTextField({});
        alert.setAlertStyle(c.style);
        ZTAlertDialog dialog(alert);
        const QLabel *icon = dialog.findChild<QLabel *>(QStringLiteral("icon"));
        ASSERT_TRUE(icon);
        const QPixmap shown = icon->pixmap();
        // Rendered at the logical size of the shown pixmap so that the two images can be compared
        // pixel by pixel. For example, 96 pixels at a device pixel ratio of 2 ask for an icon of
        // 48.
        const QPixmap expected = dialog.style()
                                     ->standardIcon(c.icon, nullptr, &dialog)
                                     .pixmap(shown.deviceIndependentSize().toSize());
        EXPECT_EQ(shown.toImage(), expected.toImage());
    }
}

// A line of the informative text without a space (a file's name, a folder)
// is shown whole on its line, however long; the sentences around it wrap.
TEST(ZTAlertDialog, ALineWithoutASpaceIsNeverBroken)
{
    // The hyphens matter: word wrapping may break a line after one even where there is no space.
    const QString name = QStringLiteral("com.quorvane.vek.plist.corrupt-20261214-181428");
    // A folder longer than a label wraps at by itself, yet within the screen.
    const int screenWidth = QGuiApplication::primaryScreen()->availableGeometry().width();
    const QFontMetrics metrics(QApplication::font());
    QString folder = QStringLiteral("~/.config");
    // Grows the path until it reaches two thirds of the screen's width, overshooting by less than
    // one "/a-folder". On a screen 1200 pixels wide it stops at the first width of 800 or more.
    while (metrics.horizontalAdvance(folder) < screenWidth * 2 / 3)
        folder += QStringLiteral("/a-folder");
    ZTAlert alert;
    alert.setMessageText(QStringLiteral("Vek could not read its settings and local projects."));
    alert.setInformativeText(
        QStringLiteral("The file that holds them was damaged, so Vek starts without them and "
                       "with its preferences as they are after installing.\n\nThe damaged file "
                       "is kept as\n")
        + name + QStringLiteral("\nin the folder\n") + folder);
    alert.addButton(QStringLiteral("OK"));
    ZTAlertDialog dialog(alert);
    dialog.show();
    QApplication::processEvents();
    const QLabel *informative = dialog.findChild<QLabel *>(QStringLiteral("informativeText"));
    ASSERT_TRUE(informative);
    // Laid out as the label lays it out, paragraph by paragraph: each path is
    // one line of its own.
    QStringList lines;
    for (const QString &paragraph : informative->text().split(u'\n')) {
        QTextLayout layout(paragraph, informative->font());
        QTextOption option;
        option.setWrapMode(QTextOption::WordWrap);
        layout.setTextOption(option);
        layout.beginLayout();
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
            // The width has to be set before the line is read, as it decides how much of the text
            // the line takes.
            line.setLineWidth(informative->contentsRect().width());
            lines.append(paragraph.mid(line.textStart(), line.textLength()).trimmed());
        }
        layout.endLayout();
    }
    // QStringList::contains() compares whole entries, so a name split over two lines, or sharing
    // its line with other words, is not found.
    EXPECT_TRUE(lines.contains(name)) << lines.join(u'|').toStdString();
    EXPECT_TRUE(lines.contains(folder)) << lines.join(u'|').toStdString();
}

// A notice is read on its own: an alert asked while it is up (a synchronization
// that failed meanwhile) opens once the notice is answered, not over it; a quit
// meanwhile ends both, and the waiting alert never opens.
TEST(ZTAlertDialog, AnAlertAskedWhileANoticeIsUpWaitsForItsAnswer)
{
    ZTAlertDialog::install();
    const QString notice = QStringLiteral("Vek could not read its stored passwords.");
    const QString later = QStringLiteral("Work could not update the project list.");
    // Goes through all top-level windows because activeModalWidget() names just one, which would
    // hide an alert opened over the notice.
    const auto visibleAlerts = [] {
        QList<ZTAlertDialog *> dialogs;
        for (QWidget *widget : QApplication::topLevelWidgets()) {
            if (auto *dialog = qobject_cast<ZTAlertDialog *>(widget); dialog && dialog->isVisible())
                dialogs.append(dialog);
        }
        return dialogs;
    };
    const auto messages = [](const QList<ZTAlertDialog *> &dialogs) {
        QStringList texts;
        for (const ZTAlertDialog *dialog : dialogs)
            texts.append(dialog->alert().messageText());
        return texts;
    };
    // Answered, the notice is seen alone, then the later alert, which gets its answer. With a
    // quit, the notice is seen alone and nothing after it, and the later alert returns unanswered.
    for (const bool quit : {false, true}) {
        SCOPED_TRACE(quit ? "a quit" : "answered");
        bool laterAsked = false;
        bool laterAnswered = false;
        QStringList upWhileWaiting;
        QStringList upLater;
        // The user, looking at the screen now and then: what is up once the
        // alert was asked, then answered as the case says.
        QTimer user;
        user.setInterval(1);
        // Ticks inside the modal loops too. The first tick that finds a dialog up after the later
        // alert was asked records what is visible, then answers the notice or quits. Later ticks
        // record and answer whatever is up next, so an alert that wrongly opened after a quit
        // would be recorded and closed rather than block the test.
        QObject::connect(&user, &QTimer::timeout, [&] {
            const QList<ZTAlertDialog *> up = visibleAlerts();
            if (laterAsked && upWhileWaiting.isEmpty()) {
                upWhileWaiting = messages(up);
                if (quit)
                    ZTAlertService::dismissAllForQuit();
                for (ZTAlertDialog *dialog : up) {
                    if (!quit && dialog->alert().messageText() == notice)
                        dialog->buttons().first()->click();
                }
            } else if (!upWhileWaiting.isEmpty() && !up.isEmpty()) {
                upLater = messages(up);
                for (ZTAlertDialog *dialog : up)
                    dialog->buttons().first()->click();
            }
        });
        user.start();
        whenShown([&] {
            ZTPerformBlockOnMainThreadAsync([&] {
                ZTAlert alert;
                alert.setMessageText(later);
                alert.addOKButton();
                // Set before runModal(), which does not return until the alert is answered or
                // dismissed; the timer needs to know of the request while it is still waiting.
                laterAsked = true;
                alert.runModal();
                laterAnswered = alert.wasAnswered();
            });
        });
        ZTPendingNotice::show(QString(), notice, QStringLiteral("The keyring is locked."));
        QApplication::processEvents();
        user.stop();
        EXPECT_EQ(upWhileWaiting, QStringList {notice});
        EXPECT_EQ(upLater, quit ? QStringList() : QStringList {later});
        EXPECT_EQ(laterAnswered, !quit);
        EXPECT_TRUE(visibleAlerts().isEmpty());
        // Undoes the dismissal of the quit, which is kept in the service and not in a dialog, so
        // that it does not carry over to alerts of later tests.
        ZTAlertService::resetDismissing();
    }
    ZTAlertService::setAnswerer(nullptr);
}

} // namespace ZTAlertDialogTestFile
} // namespace
