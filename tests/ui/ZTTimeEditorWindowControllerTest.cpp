/*
 * Checks the window that sets a project's time by hand: how three text fields become seconds, what
 * a confirmed edit changes, and how the arrow keys work in the fields. An edit runs from
 * fillFields() through the field texts to timeEditingDone(), which stores the time in the project,
 * adds a log entry and posts a notification. The shared heart beat and integration center carry
 * state between these steps, so the tests set the current project and the timer before they
 * confirm.
 */
#include "ZTUITestSupport.h"

#include "core/ZTHeartBeat.h"
#include "core/integrations/center/ZTIntegrationCenter.h"
#include "core/log_entries/ZTTimeSetLogEntry.h"
#include "ui/ZTTimeEditorWindowController.h"
#include "ui_elements/ZTRoundedTextField.h"

#include "support/ZTScriptedAlertAnswerer.h"

#include "ztcore/ZTNotificationCenter.h"

#include <QApplication>
#include <QLineEdit>
#include <QTest>

#include <gtest/gtest.h>

namespace {
namespace ZTTimeEditorWindowControllerTestFile {

TEST(ZTTimeEditorWindowController, TheFieldsMakeATime)
{
    struct Row {
        const char *hours;
        const char *minutes;
        const char *seconds;
        std::optional<quint64> time;
    };
    // Minutes above 59 are added up, not refused: 1 h, 90 min and 30 s give 3600 + 5400 + 30 =
    // 9030. Each field is cut to a whole number first, so "2.9" hours count as 2 (7200) and "-0.5"
    // as 0, while "-1" is refused. Empty or non-numeric text counts as 0. The last row is refused
    // because its hours times 3600 exceed what a quint64 holds.
    const Row rows[] = {
        {"1", "90", "30", 9030},
        {"0", "0", "0", 0},
        {"2.9", "0", "0", 7200},
        {"", "abc", "5", 5},
        {"-0.5", "0", "1", 1},
        {"-1", "0", "0", std::nullopt},
        {"0", "0", "inf", std::nullopt},
        {"9999999999999999", "0", "0", std::nullopt},
    };
    for (const Row &row : rows) {
        EXPECT_EQ(ZTTimeEditorWindowController::timeFromFields(QLatin1String(row.hours),
                      QLatin1String(row.minutes), QLatin1String(row.seconds)),
            row.time)
            << row.hours << " " << row.minutes << " " << row.seconds;
    }
}

TEST(ZTTimeEditorWindowController, SettingTheTimeMovesTheTimerAndRecordsTheChange)
{
    const auto project = ZTAddLocalProject(QStringLiteral("Admin"));
    // Stored and running time differ on purpose, 100 against 3725, so that the log entry checked
    // below shows which of them was taken as the original.
    project->setTime(100);
    ZTIntegrationCenter::shared().setCurrentProject(project);
    ZTHeartBeat &heartBeat = ZTHeartBeat::sharedHeartBeat();
    heartBeat.start();
    heartBeat.setCurrentTime(3725);
    int announced = 0;
    auto observer = ZTNotificationCenter::defaultCenter().addObserver(
        ZTIntegrationProjectTimeDidChangeNotification, [&](const ZTNotification &notification) {
            EXPECT_EQ(notification.sender.shared<ZTIntegrationProject>(), project);
            ++announced;
        });

    ZTTimeEditorWindowController controller(project);
    controller.fillFields();
    // The fields show the running time: 3725 s is 1 h, 2 min and 5 s.
    EXPECT_EQ(controller.hoursField()->text(), QStringLiteral("1"));
    EXPECT_EQ(controller.minutesField()->text(), QStringLiteral("2"));
    EXPECT_EQ(controller.secondsField()->text(), QStringLiteral("5"));

    // The other two fields keep their values, so the new time is 3600 + 90 * 60 + 5 = 9005.
    controller.minutesField()->setText(QStringLiteral("90"));
    ASSERT_TRUE(controller.timeEditingDone());
    EXPECT_EQ(heartBeat.currentTime(), 9005u);
    EXPECT_TRUE(heartBeat.isBeating());
    EXPECT_EQ(project->time(), 9005u);
    // The cast gives null if the last entry is of another type, hence the assertion before it is
    // read.
    const auto entry = std::dynamic_pointer_cast<ZTTimeSetLogEntry>(project->logEntries().last());
    ASSERT_NE(entry, nullptr);
    // The stored time before the change, not the running one the fields showed.
    EXPECT_EQ(entry->originalTime(), 100u);
    EXPECT_EQ(entry->newTime(), 9005u);
    EXPECT_EQ(announced, 1);

    // A negative field sets nothing.
    controller.hoursField()->setText(QStringLiteral("-3"));
    EXPECT_FALSE(controller.timeEditingDone());
    EXPECT_EQ(project->time(), 9005u);
    EXPECT_EQ(announced, 1);
    heartBeat.stopWithoutAutomaticPosting();
}

TEST(ZTTimeEditorWindowController, TheTimerFollowsOnlyAProjectThatIsStillCurrent)
{
    const auto account = ZTAddTestAccount(QStringLiteral("Acme"), {QStringLiteral("Edited")});
    const auto edited = ZTProjectAt(account, QStringLiteral("Edited"));
    const auto other = ZTAddLocalProject(QStringLiteral("Other"));
    // A time unlike the 3600 s about to be stored, so the heart beat's value tells which project
    // it follows.
    other->setTime(50);
    ZTIntegrationCenter::shared().setCurrentProject(edited);
    ZTTimeEditorWindowController controller(edited);
    controller.fillFields();
    controller.hoursField()->setText(QStringLiteral("1"));

    // Another project became current while the window was open.
    ZTIntegrationCenter::shared().setCurrentProject(other);
    ASSERT_TRUE(controller.timeEditingDone());
    EXPECT_EQ(edited->time(), 3600u);
    EXPECT_EQ(ZTHeartBeat::sharedHeartBeat().currentTime(), 50u);

    // The account went away: refused with a message, nothing changed.
    ZTIntegrationCenter::shared().removeIntegration(account);
    ZTScriptedAlertAnswerer answers;
    answers.enqueueButton(0);
    controller.hoursField()->setText(QStringLiteral("2"));
    // True although nothing was stored: the result does not mean that the time changed. A negative
    // field, by contrast, returns false.
    EXPECT_TRUE(controller.timeEditingDone());
    ASSERT_EQ(answers.shownAlerts().size(), 1);
    EXPECT_EQ(answers.shownAlerts().first().messageText,
        QStringLiteral("The project is no longer available."));
    EXPECT_EQ(edited->time(), 3600u);
}

TEST(ZTTimeEditorWindowController, ArrowKeysStepTheFieldsAndMoveBetweenThem)
{
    ZTTimeEditorWindowController controller(ZTAddLocalProject(QStringLiteral("Admin")));
    controller.show();
    controller.activateWindow();
    // Keyboard focus needs an active window; without the wait the focusWidget() checks below could
    // fail.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&controller));
    QLineEdit *fields[] = {
        controller.hoursField(), controller.minutesField(), controller.secondsField()};
    // The rounded fields of the setup forms, with the number in the middle.
    for (QLineEdit *field : fields) {
        EXPECT_TRUE(qobject_cast<ZTRoundedTextField *>(field));
        // alignment() holds the vertical flag as well, so only the horizontal part is compared.
        EXPECT_EQ(field->alignment() & Qt::AlignHorizontal_Mask, Qt::AlignHCenter);
    }
    // Each row gives the field to start in, the key, the text before and after, and the field
    // focused afterwards. Up takes 59 minutes to 60 with no carry into the hours, and Down stops
    // at 0. A text is cut to a whole number before the step: "2.9" becomes 2, then 1.
    const struct {
        int start;
        int key;
        const char *before;
        const char *after;
        int focused;
    } cases[] = {
        {1, Qt::Key_Up, "59", "60", 1},
        {1, Qt::Key_Down, "0", "0", 1},
        {0, Qt::Key_Down, "2.9", "1", 0},
        {2, Qt::Key_Down, "abc", "0", 2},
        {2, Qt::Key_Left, "7", "7", 1},
        {1, Qt::Key_Left, "7", "7", 0},
        {0, Qt::Key_Right, "7", "7", 1},
        {1, Qt::Key_Right, "7", "7", 2},
    };
    for (const auto &c : cases) {
        QLineEdit *field = fields[c.start];
        field->setText(QLatin1String(c.before));
        field->setFocus();
        ZTPressKey(*field, c.key);
        EXPECT_EQ(field->text(), QLatin1String(c.after)) << c.start << " " << c.key;
        EXPECT_EQ(QApplication::focusWidget(), fields[c.focused]) << c.start << " " << c.key;
    }
    // At either end the key stays with the field: focus does not wrap around.
    fields[0]->setFocus();
    // The field still holds the "7" of an earlier row, so the cursor stands at its end and Left
    // has a character to move over.
    fields[0]->setCursorPosition(1);
    ZTPressKey(*fields[0], Qt::Key_Left);
    EXPECT_EQ(QApplication::focusWidget(), fields[0]);
    fields[2]->setFocus();
    ZTPressKey(*fields[2], Qt::Key_Right);
    EXPECT_EQ(QApplication::focusWidget(), fields[2]);
}

} // namespace ZTTimeEditorWindowControllerTestFile
} // namespace
