/*
 * Runs alerts without a user and checks the answers, the text field, the pop-up and the thread
 * they run on. A ZTScriptedAlertAnswerer installs itself as the answerer while it lives, hands its
 * queued answers to the alerts that run, and records what was shown. It must therefore exist, with
 * its answers queued, before runModal is called. With no answerer installed, an alert falls back
 * to its cancel answer and reports that nobody answered. The last tests turn to the answerer
 * itself, which fails a test on surprises.
 */
#include "ztcore/ZTAlert.h"
#include "support/ZTProcessEvents.h"
#include "support/ZTScriptedAlertAnswerer.h"
#include "ztcore/ZTAlertPopUp.h"
#include "ztcore/ZTAlertService.h"
#include "ztcore/ZTBlocks.h"
#include "ztcore/ZTMenu.h"
#include "ztcore/ZTMenuItem.h"
#include "ztcore/ZTMenuItemTarget.h"

#include <QCoreApplication>
#include <QThread>

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <atomic>

namespace {
namespace ZTAlertTestFile {

namespace {

std::unique_ptr<ZTAlert> alertWithButtons(const QStringList &titles)
{
    auto alert = std::make_unique<ZTAlert>();
    alert->setMessageText(QStringLiteral("Do you really want to remove account 'JIRA'?"));
    for (const QString &title : titles)
        alert->addButton(title);
    return alert;
}

// The id travels as the represented object, which is what a test reads back from the selected
// item; the name is only the title.
std::shared_ptr<ZTMenuItem> activity(const QString &name, const QString &id)
{
    auto item = std::make_shared<ZTMenuItem>(name);
    item->setRepresentedObject(id);
    item->setToolTip(id);
    return item;
}

// Lets the user pick a project from a pull-down whose items send "selectProject:"
// back to the alert, which then renames the pull-down and rebuilds its menu.
class ProjectChoiceAlert : public ZTAlert, public ZTMenuItemTarget {
public:
    // selectedProject is still empty here, so the first menu has an empty title item and no
    // project marked.
    ProjectChoiceAlert()
        : m_popUp(std::make_shared<ZTAlertPopUp>(true))
    {
        m_popUp->setMenu(projectMenu());
        setAccessoryPopUp(m_popUp);
    }

    bool respondsToAction(const QString &action) const override
    {
        return action == QLatin1String("selectProject:");
    }
    // The order matters. The name is taken from the sender first, because setMenu replaces the
    // menu the sender belongs to, and selectedProject must be set before projectMenu builds its
    // title and marks from it. The new menu holds new items, so the choice is selected again by
    // its path.
    void performAction(const QString &, ZTMenuItem &sender) override
    {
        selectedProject = *sender.representedObjectAs<QString>();
        m_popUp->setTitle(selectedProject);
        m_popUp->setMenu(projectMenu());
        m_popUp->selectItem(
            m_popUp->menu()->itemAtPath({QStringLiteral("Projects"), selectedProject}));
    }

    QString selectedProject;

private:
    // Builds the whole menu anew from selectedProject: item 0 carries the current choice as its
    // title, item 1 is "Projects" with the selectable names in its submenu.
    std::shared_ptr<ZTMenu> projectMenu()
    {
        auto projects = std::make_shared<ZTMenu>();
        for (const QString &name : {QStringLiteral("Design"), QStringLiteral("Website")}) {
            auto item =
                std::make_shared<ZTMenuItem>(name, QStringLiteral("selectProject:"), QString());
            // The item gets a bare pointer to this alert, so it must not send its action after the
            // alert is gone.
            item->setTarget([this] { return static_cast<ZTMenuItemTarget *>(this); });
            item->setRepresentedObject(name);
            item->setState(
                name == selectedProject ? ZTMenuItem::State::on : ZTMenuItem::State::off);
            projects->addItem(item);
        }
        auto projectsItem = std::make_shared<ZTMenuItem>(QStringLiteral("Projects"));
        projectsItem->setSubmenu(projects);
        auto menu = std::make_shared<ZTMenu>();
        menu->addItems({std::make_shared<ZTMenuItem>(selectedProject), projectsItem});
        return menu;
    }

    // Shared with the base class, which is given the same pop-up as its accessory, so changes made
    // here show in the running alert.
    std::shared_ptr<ZTAlertPopUp> m_popUp;
};

} // namespace

TEST(ZTAlert, AnswersAreNumberedFromTheFirstButton)
{
    for (int button = 0; button < 3; ++button) {
        SCOPED_TRACE(button);
        ZTScriptedAlertAnswerer answerer;
        answerer.enqueueButton(button);
        auto alert = alertWithButtons(
            {QStringLiteral("OK"), QStringLiteral("Try Again"), QStringLiteral("Later")});
        // Button index 0 answers 1000, index 1 answers 1001 and index 2 answers 1002.
        EXPECT_EQ(alert->runModal(), ZTAlert::firstButtonReturn + button);
        EXPECT_TRUE(alert->wasAnswered());
    }
    EXPECT_EQ(ZTAlert::secondButtonReturn, 1001);
    EXPECT_EQ(ZTAlert::thirdButtonReturn, 1002);
}

TEST(ZTAlert, AddButtonGivesTheButtonsAnswerAndAnAlertWithoutButtonsShowsOK)
{
    ZTAlert alert;
    EXPECT_EQ(alert.buttonTitles(), QStringList {QStringLiteral("OK")});
    EXPECT_EQ(alert.addButton(QStringLiteral("Cancel")), ZTAlert::firstButtonReturn);
    EXPECT_EQ(alert.addButton(QStringLiteral("Quit")), ZTAlert::secondButtonReturn);
    EXPECT_EQ(
        alert.buttonTitles(), (QStringList {QStringLiteral("Cancel"), QStringLiteral("Quit")}));

    ZTScriptedAlertAnswerer answerer;
    answerer.enqueueButton(0);
    ZTAlert plain;
    plain.setMessageText(QStringLiteral("Vek is already synchronizing projects."));
    EXPECT_EQ(plain.runModal(), ZTAlert::firstButtonReturn);
    ASSERT_EQ(answerer.shownAlerts().size(), 1);
    EXPECT_EQ(answerer.shownAlerts().first().buttonTitles, QStringList {QStringLiteral("OK")});
}

TEST(ZTAlert, UnattendedAlertAnswersAsItsCancelButton)
{
    struct Case {
        QStringList buttons;
        std::optional<int> markedCancel;
        int expected;
    };
    // A marked cancel button wins if it exists, then a button titled "Cancel" wherever it stands,
    // then the first button. Reset/Cancel thus gives 1001 and Keep/Remove gives 1000. The mark
    // 1005 would be a sixth button, so with two buttons the title decides.
    const Case cases[] = {
        {{QStringLiteral("OK")}, {}, ZTAlert::firstButtonReturn},
        {{QStringLiteral("Cancel"), QStringLiteral("Remove")}, {}, ZTAlert::firstButtonReturn},
        {{QStringLiteral("Reset"), QStringLiteral("Cancel")}, {}, ZTAlert::secondButtonReturn},
        {{QStringLiteral("Keep"), QStringLiteral("Remove")}, {}, ZTAlert::firstButtonReturn},
        {{QStringLiteral("OK"), QStringLiteral("Try Again")}, {}, ZTAlert::firstButtonReturn},
        {{QStringLiteral("Relaunch"), QStringLiteral("Later")}, ZTAlert::secondButtonReturn,
            ZTAlert::secondButtonReturn},
        // A mark that names no button is ignored.
        {{QStringLiteral("Rate"), QStringLiteral("Cancel")}, 1005, ZTAlert::secondButtonReturn},
    };
    // The fallback is used only while no answerer is installed, so one left over from elsewhere
    // would make the cases below meaningless.
    ASSERT_EQ(ZTAlertService::answerer(), nullptr);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.buttons.join(QLatin1Char('/')).toStdString());
        auto alert = alertWithButtons(c.buttons);
        if (c.markedCancel)
            alert->setCancelButtonReturn(*c.markedCancel);
        EXPECT_EQ(alert->runModal(), c.expected);
        // The return value alone can't tell a fallback from a real click on the same button;
        // wasAnswered does.
        EXPECT_FALSE(alert->wasAnswered());
    }
}

TEST(ZTAlert, UnattendedTextPromptGivesNothingEvenWithASingleButton)
{
    ZTAlert alert;
    alert.setMessageText(QStringLiteral("Enter the project name:"));
    // The only button is also the first, whose answer would normally hand over the text. Without a
    // user the prompt must still give nullopt, not the prefilled "Website".
    EXPECT_EQ(alert.runModalWithTextField(QStringLiteral("Website")), std::nullopt);
}

TEST(ZTAlert, TextFieldGivesTheTextOnlyForTheFirstButton)
{
    struct Case {
        const char *name;
        std::optional<QString> typed;
        int button;
        std::optional<QString> expected;
    };
    // No typed text leaves the prefilled value, while an empty QString means the user cleared the
    // field. The result keeps the same difference: an empty string is a confirmed empty text,
    // nullopt a cancelled prompt, even if something was typed before.
    const Case cases[] = {
        {"unchanged", std::nullopt, 0, QStringLiteral("Fixed the login page")},
        {"edited", QStringLiteral("Reviewed"), 0, QStringLiteral("Reviewed")},
        {"emptied", QString(), 0, QString()},
        {"cancelled", QStringLiteral("Reviewed"), 1, std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ZTScriptedAlertAnswerer answerer;
        ZTScriptedAlertAnswer answer;
        answer.text = c.typed;
        answer.button = c.button;
        answerer.enqueue(answer);
        auto alert = alertWithButtons({QStringLiteral("OK"), QStringLiteral("Cancel")});
        const std::optional<QString> text =
            alert->runModalWithTextField(QStringLiteral("Fixed the login page"));
        EXPECT_EQ(text, c.expected);
        ASSERT_EQ(answerer.shownAlerts().size(), 1);
        EXPECT_TRUE(answerer.shownAlerts().first().hasTextField);
        EXPECT_EQ(
            answerer.shownAlerts().first().textFieldValue, QStringLiteral("Fixed the login page"));
        EXPECT_FALSE(answerer.shownAlerts().first().isTextFieldSecure);
    }
}

TEST(ZTAlert, SecureTextFieldIsShownAsSecure)
{
    ZTScriptedAlertAnswerer answerer;
    answerer.enqueueText(QStringLiteral("s3cret"));
    ZTAlert alert;
    EXPECT_EQ(alert.runModalWithTextField(QString(), true), QStringLiteral("s3cret"));
    EXPECT_TRUE(answerer.shownAlerts().first().isTextFieldSecure);
}

TEST(ZTAlert, RunFromAWorkerIsAnsweredOnTheMainThreadWhileTheWorkerWaits)
{
    ZTScriptedAlertAnswerer answerer;
    std::atomic<bool> answeredOnMain {false};
    std::atomic<bool> workerWaited {true};
    std::atomic<bool> answered {false};
    ZTScriptedAlertAnswer answer;
    answer.button = 1;
    // Runs while the alert is being answered, so it records the answering thread and that the
    // answer came before the worker went on.
    answer.inspect = [&](ZTAlert &) {
        answeredOnMain = ZTIsMainThread();
        answered = true;
    };
    answerer.enqueue(answer);

    std::atomic<int> response {0};
    std::atomic<bool> done {false};
    ZTPerformBlockAsync([&] {
        auto alert = alertWithButtons({QStringLiteral("Keep"), QStringLiteral("Remove")});
        response = alert->runModalOnMainThread();
        // Read right after the call returns: it is true only if the answer had already been given
        // by then.
        workerWaited = answered.load();
        // Set last, because the test may return as soon as it sees this, and the closure uses the
        // test's local variables.
        done = true;
    });
    // The main thread has to keep processing events here. Blocking it until the worker ended would
    // leave the alert with nobody to run it.
    ASSERT_TRUE(ZTProcessEventsUntil([&] { return done.load(); }));
    EXPECT_TRUE(answeredOnMain);
    EXPECT_TRUE(workerWaited);
    EXPECT_EQ(response, ZTAlert::secondButtonReturn);
}

TEST(ZTAlert, PopUpSelectionIsReadAfterTheRun)
{
    struct Case {
        const char *name;
        std::optional<int> chosen;
        int button;
        int expectedResponse;
        QString expectedId;
    };
    // Item 1, id 9, is selected beforehand and index 2 is id 10. Cancelling doesn't undo the
    // choice, so the caller must check the response before using the selection.
    const Case cases[] = {
        {"default kept", std::nullopt, 0, ZTAlert::firstButtonReturn, QStringLiteral("9")},
        {"another chosen", 2, 0, ZTAlert::firstButtonReturn, QStringLiteral("10")},
        {"cancelled", 2, 1, ZTAlert::secondButtonReturn, QStringLiteral("10")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ZTScriptedAlertAnswerer answerer;
        ZTScriptedAlertAnswer answer;
        answer.popUpIndex = c.chosen;
        answer.button = c.button;
        answerer.enqueue(answer);

        auto alert = alertWithButtons({QStringLiteral("OK"), QStringLiteral("Cancel")});
        alert->setMessageText(QStringLiteral("Please, select activity:"));
        const auto popUp = alert->createAccessoryPopUpButtonWithMenuItems(
            {activity(QStringLiteral("Design"), QStringLiteral("8")),
                activity(QStringLiteral("Development"), QStringLiteral("9")),
                activity(QStringLiteral("Testing"), QStringLiteral("10"))});
        popUp->selectItemAtIndex(1);

        EXPECT_EQ(alert->runModal(), c.expectedResponse);
        const auto selected = popUp->selectedItem();
        ASSERT_NE(selected, nullptr);
        EXPECT_EQ(*selected->representedObjectAs<QString>(), c.expectedId);
        const ZTShownAlert &shown = answerer.shownAlerts().first();
        EXPECT_EQ(shown.popUpTitles,
            (QStringList {QStringLiteral("Design"), QStringLiteral("Development"),
                QStringLiteral("Testing")}));
        // Recorded as the alert came up, before the scripted choice, so it stays 1 even where
        // index 2 is picked.
        EXPECT_EQ(shown.popUpSelectedIndex, 1);
    }
}

TEST(ZTAlert, PullDownItemActionsUpdateThePullDownWhileTheAlertIsUp)
{
    ZTScriptedAlertAnswerer answerer;
    ZTScriptedAlertAnswer answer;
    // Choosing by path goes through the submenu and sends the item's action, so performAction
    // swaps the menu while runModal is still running.
    answer.popUpPath = {QStringLiteral("Projects"), QStringLiteral("Website")};
    answerer.enqueue(answer);

    ProjectChoiceAlert alert;
    EXPECT_EQ(alert.runModal(), ZTAlert::firstButtonReturn);
    EXPECT_EQ(alert.selectedProject, QStringLiteral("Website"));
    const auto popUp = alert.accessoryPopUp();
    EXPECT_EQ(popUp->title(), QStringLiteral("Website"));
    // The fresh menu names the choice in its title item and marks it.
    EXPECT_EQ(popUp->menu()->itemAtIndex(0)->title(), QStringLiteral("Website"));
    ASSERT_NE(popUp->selectedItem(), nullptr);
    EXPECT_EQ(popUp->selectedItem()->title(), QStringLiteral("Website"));
    EXPECT_EQ(popUp->selectedItem()->state(), ZTMenuItem::State::on);
    // The index counts the top-level items only, so -1 doesn't mean that nothing is selected;
    // selectedItem tells that.
    EXPECT_EQ(popUp->indexOfSelectedItem(), -1) << "the choice lies in a submenu";
}

TEST(ZTAlert, PopUpForgetsASelectionThatLeftItsMenu)
{
    ZTAlertPopUp popUp;
    popUp.setMenu(std::make_shared<ZTMenu>());
    popUp.menu()->addItem(activity(QStringLiteral("Design"), QStringLiteral("8")));
    popUp.selectItemAtIndex(0);
    ASSERT_NE(popUp.selectedItem(), nullptr);
    int changes = 0;
    // Installed after the first selection, so the count of 2 covers only the new menu and the
    // out-of-range index that follow. That index clears the selection and doesn't crash.
    popUp.setChangeHandler([&] { ++changes; });
    popUp.setMenu(std::make_shared<ZTMenu>());
    EXPECT_EQ(popUp.selectedItem(), nullptr);
    EXPECT_EQ(popUp.indexOfSelectedItem(), -1);
    popUp.selectItemAtIndex(4);
    EXPECT_EQ(popUp.selectedItem(), nullptr);
    EXPECT_EQ(changes, 2);
}

TEST(ZTScriptedAlertAnswerer, FailsTheTestOnAnUnexpectedAlertAndLeavesItUnanswered)
{
    // Both start at values the checks below reject, so they also prove that the block ran to its
    // end.
    int response = 0;
    bool answered = true;
    EXPECT_NONFATAL_FAILURE(
        {
            ZTScriptedAlertAnswerer answerer;
            auto alert = alertWithButtons({QStringLiteral("Cancel"), QStringLiteral("Quit")});
            response = alert->runModal();
            answered = alert->wasAnswered();
        },
        "unexpected alert");
    EXPECT_EQ(response, ZTAlert::firstButtonReturn);
    EXPECT_FALSE(answered);
}

TEST(ZTScriptedAlertAnswerer, FailsTheTestOnAnUnusedAnswerAndRestoresThePreviousAnswerer)
{
    ZTScriptedAlertAnswerer outer;
    const auto installed = ZTAlertService::answerer();
    // The failure is reported when inner is destroyed, so its whole life has to lie within this
    // block. Exactly one failure with the given text is accepted.
    EXPECT_NONFATAL_FAILURE(
        {
            ZTScriptedAlertAnswerer inner;
            inner.enqueueButton(1);
        },
        "not used");
    // Compared with what was installed before inner, so the outer answerer must be back and not
    // merely none.
    EXPECT_EQ(ZTAlertService::answerer(), installed);
}

TEST(ZTScriptedAlertAnswerer, ChecksTheExpectedMessage)
{
    // The alert carries the account message from alertWithButtons, so it differs from the expected
    // one, and the failure has to quote the expected text.
    EXPECT_NONFATAL_FAILURE(
        {
            ZTScriptedAlertAnswerer answerer;
            ZTScriptedAlertAnswer answer;
            answer.expectedMessage = QStringLiteral("No project selected.");
            answerer.enqueue(answer);
            alertWithButtons({QStringLiteral("OK")})->runModal();
        },
        "No project selected.");
}

} // namespace ZTAlertTestFile
} // namespace
