/*
 * Checks the menus that ZTMenuManager builds: which titles they hold and in what order, which
 * items are enabled, and what choosing one does. The fixture gives the shared manager hooks that
 * write a word into a list instead of opening windows or quitting, so a test chooses items by
 * title and then compares that list. The manager, the integration center, the heart beat and the
 * preferences are shared objects that outlive a test. A test therefore sets up its projects and
 * the current one first, builds the menu after that, and leaves it to the fixture to take the
 * hooks out and stop the timer.
 */
#include "ZTUITestSupport.h"

#include "core/ZTHeartBeat.h"
#include "core/ZTMenuManager.h"
#include "core/ZTPreferenceKeys.h"
#include "core/integrations/center/ZTIntegrationCenter.h"
#include "core/log_entries/ZTTimeLogEntry.h"
#include "ui/ZTVekMainWindow.h"

#include "support/ZTScriptedAlertAnswerer.h"

#include "ztcore/ZTMenu.h"
#include "ztcore/ZTMenuItem.h"
#include "ztcore/ZTPreferences.h"

#include <gtest/gtest.h>

#include <memory>

namespace {
namespace ZTMenuManagerTestFile {

namespace {

using Visibility = ZTMenuManager::ApplicationMenuVisibility;

// Flattens a menu into its titles, with "---" for a separator, so that one expectation covers
// order, presence and absence at once. Submenus are not entered: to see their items, pass the
// submenu itself, as is done for "Recent Projects".
QStringList titles(const std::shared_ptr<ZTMenu> &menu)
{
    QStringList result;
    for (const auto &item : menu->items())
        result.append(item->isSeparatorItem() ? QStringLiteral("---") : item->title());
    return result;
}

// Hands back whatever the menu's own lookup finds. choose() tests the result for null, while the
// tests that dereference it at once rely on the title being there.
std::shared_ptr<ZTMenuItem> itemTitled(const std::shared_ptr<ZTMenu> &menu, const QString &title)
{
    return menu->itemWithTitle(title);
}

// The flags are given by position, so they must follow the order of the members of
// ApplicationMenuVisibility. The dock differs from the status item in the last one alone, and by
// the expected lists that one brings the final separator and "Quit Vek".
Visibility statusItemFlags()
{
    return {true, true, true, true};
}
Visibility dockFlags()
{
    return {true, true, true, false};
}
// With the first three flags off, the timer, posting, recent, account and editing items go. The
// line naming the current project, the common block and "Quit Vek" stay.
Visibility gearFlags()
{
    return {false, false, false, true};
}

// Records what the menus ask of the application.
struct MenuFixture : ::testing::Test {
    // Filled in the order in which the hooks run. Tests compare the whole list, so an extra call
    // fails them just as a lacking one does.
    QStringList calls;
    // What the task field holds.
    QString typed;
    // Null until the editTime hook runs. It is the project the menu passed along, which need not
    // be the current one.
    ZTIntegrationProjectPtr edited;

    // The hooks capture this fixture but are handed to a manager that lives longer, so the
    // destructor has to replace them before the members they write to are gone.
    MenuFixture()
    {
        ZTMenuManager::Hooks hooks;
        // Reads the text when the hook is called, not when it is installed, so a test may change
        // it between two posts. The optional is filled even when the text is empty.
        hooks.typedTimeEntryText = [this] {
            calls.append(QStringLiteral("typed"));
            return std::optional(typed);
        };
        hooks.editTime = [this](const ZTIntegrationProjectPtr &project) {
            calls.append(QStringLiteral("edit"));
            edited = project;
        };
        // Both enums are written as numbers, action first and direction second: "Move Time From
        // Project..." gives "change 0 1" and "Copy Time to Project..." gives "change 1 0".
        hooks.changeTime = [this](ZTTimeAction action, ZTTimeActionDirection direction) {
            calls.append(QStringLiteral("change %1 %2").arg(int(action)).arg(int(direction)));
        };
        hooks.addIntegration = [this] { calls.append(QStringLiteral("add account")); };
        hooks.showTimerWindow = [this] { calls.append(QStringLiteral("window")); };
        hooks.showAbout = [this] { calls.append(QStringLiteral("about")); };
        hooks.showHelp = [this] { calls.append(QStringLiteral("help")); };
        hooks.showPreferences = [this] { calls.append(QStringLiteral("preferences")); };
        hooks.terminate = [this] { calls.append(QStringLiteral("terminate")); };
        ZTMenuManager::shared().setHooks(hooks);
    }
    // Without the empty hooks the manager would go on calling into a destroyed fixture. The heart
    // beat is stopped as well because a test may end with it running, as the one with the local
    // project does.
    ~MenuFixture() override
    {
        ZTMenuManager::shared().setHooks({});
        ZTHeartBeat::sharedHeartBeat().stopWithoutAutomaticPosting();
    }

    // Does what a click would do, after checking that the item exists and that the menu would let
    // it be chosen. The ASSERT leaves only this function, so after an unknown title the calling
    // test goes on to its later expectations. The enabled check is an EXPECT, so a disabled item
    // is reported and still performed.
    void choose(const std::shared_ptr<ZTMenu> &menu, const QString &title)
    {
        const auto item = itemTitled(menu, title);
        ASSERT_NE(item, nullptr) << title.toStdString();
        EXPECT_TRUE(menu->isItemEnabled(*item)) << title.toStdString();
        item->perform();
    }
};

} // namespace

// MARK: - Application menu

TEST_F(MenuFixture, TheApplicationMenuOfEachCaller)
{
    // The block that all three menus share. The rows put their own items before it and, where the
    // last flag is on, a separator and "Quit Vek" after it.
    const QStringList common {QStringLiteral("Show Main Window"), QStringLiteral("---"),
        QStringLiteral("About Vek"), QStringLiteral("Release Notes"), QStringLiteral("Vek Help"),
        QStringLiteral("---"), QStringLiteral("Preferences...")};
    // Already ends with the common block, so the dock row can use it as it is and the status item
    // row only adds the quit part.
    const QStringList statusItem =
        QStringList {QStringLiteral("Start"), QStringLiteral("Reset Timer..."),
            QStringLiteral("---"), QStringLiteral("Current Project: Website"),
            QStringLiteral("Post time of current project"), QStringLiteral("---"),
            QStringLiteral("Recent Projects"), QStringLiteral("---"), QStringLiteral("Projects"),
            QStringLiteral("---"), QStringLiteral("JIRA"), QStringLiteral("Add Account..."),
            QStringLiteral("---"), QStringLiteral("Round Timer..."), QStringLiteral("Edit Time..."),
            QStringLiteral("---")}
        + common;
    struct Row {
        const char *caller;
        Visibility flags;
        QStringList expected;
    };
    const Row rows[] = {
        {"status item", statusItemFlags(),
            statusItem + QStringList {QStringLiteral("---"), QStringLiteral("Quit Vek")}},
        {"dock", dockFlags(), statusItem},
        {"gear button", gearFlags(),
            QStringList {QStringLiteral("Current Project: Website"), QStringLiteral("---")} + common
                + QStringList {QStringLiteral("---"), QStringLiteral("Quit Vek")}},
    };

    // A project of an account with 0 s is current: it may still be posted.
    const auto account = ZTAddTestAccount(QStringLiteral("JIRA"), {QStringLiteral("Website")});
    ZTIntegrationCenter::shared().setCurrentProject(
        ZTProjectAt(account, QStringLiteral("Website")));
    // The three menus are built one after the other from the same state. The trace adds the
    // caller's name to a failure, which would otherwise point at the one line they share.
    for (const Row &row : rows) {
        SCOPED_TRACE(row.caller);
        EXPECT_EQ(titles(ZTMenuManager::shared().applicationMenu(row.flags)), row.expected);
    }
}

// Sets nothing up, so it needs a start without a current project and without accounts. The
// posting, rounding and editing items are gone, and "No Accounts" stands where an account would
// be, while "Add Account..." stays.
TEST_F(MenuFixture, WithoutACurrentProjectOrAccountsTheProjectItemsGo)
{
    const auto menu = ZTMenuManager::shared().applicationMenu(statusItemFlags());
    // Separators are not merged. With "Round Timer..." and "Edit Time..." gone, the separators
    // that stood around them are neighbours, hence "---" twice in a row after "Add Account...".
    EXPECT_EQ(titles(menu),
        (QStringList {QStringLiteral("Start"), QStringLiteral("Reset Timer..."),
            QStringLiteral("---"), QStringLiteral("Current Project: (none)"), QStringLiteral("---"),
            QStringLiteral("Recent Projects"), QStringLiteral("---"), QStringLiteral("Projects"),
            QStringLiteral("---"), QStringLiteral("No Accounts"), QStringLiteral("Add Account..."),
            QStringLiteral("---"), QStringLiteral("---"), QStringLiteral("Show Main Window"),
            QStringLiteral("---"), QStringLiteral("About Vek"), QStringLiteral("Release Notes"),
            QStringLiteral("Vek Help"), QStringLiteral("---"), QStringLiteral("Preferences..."),
            QStringLiteral("---"), QStringLiteral("Quit Vek")}));
    // Texts only: shown, never chosen.
    EXPECT_FALSE(menu->isItemEnabled(*itemTitled(menu, QStringLiteral("Current Project: (none)"))));
    EXPECT_FALSE(menu->isItemEnabled(*itemTitled(menu, QStringLiteral("No Accounts"))));
    // An empty history still gives a submenu, with one disabled text in it, so the parent item
    // looks the same with or without recent projects.
    const auto recent = itemTitled(menu, QStringLiteral("Recent Projects"))->submenu();
    ASSERT_NE(recent, nullptr);
    EXPECT_EQ(titles(recent), QStringList {QStringLiteral("No Recent Projects")});
    EXPECT_FALSE(recent->isItemEnabled(*recent->itemAtIndex(0)));
}

// A project that belongs to no account has nowhere to be posted to, so the posting item is absent
// although a project is current and the timer runs. Rounding and editing need only a project. The
// running heart beat also turns the first title from "Start" into "Stop".
TEST_F(MenuFixture, ALocalProjectCannotBePostedButItsTimeCanBeEdited)
{
    ZTIntegrationCenter::shared().setCurrentProject(ZTAddLocalProject(QStringLiteral("Admin")));
    ZTHeartBeat::sharedHeartBeat().start();
    const QStringList items = titles(ZTMenuManager::shared().applicationMenu(statusItemFlags()));
    EXPECT_EQ(items.first(), QStringLiteral("Stop"));
    EXPECT_FALSE(items.contains(QStringLiteral("Post time of current project")));
    EXPECT_TRUE(items.contains(QStringLiteral("Round Timer...")));
    EXPECT_TRUE(items.contains(QStringLiteral("Edit Time...")));
}

// The latest project comes first: after Admin and then Notes were made current, entry 0 is Notes
// with the check mark and entry 1 is Admin without it. Performing entry 1 has to make Admin the
// current project again.
TEST_F(MenuFixture, TheRecentProjectsCarryTheCheckMarkOfTheCurrentOne)
{
    ZTVekMainWindow window; // the project pop-up answers the project items
    const auto admin = ZTAddLocalProject(QStringLiteral("Admin"));
    const auto notes = ZTAddLocalProject(QStringLiteral("Notes"));
    ZTIntegrationCenter::shared().setCurrentProject(admin);
    ZTIntegrationCenter::shared().setCurrentProject(notes);

    const auto items = ZTMenuManager::shared().recentProjectsMenuItems();
    // An ASSERT, because at(1) below must not be reached with a shorter list.
    ASSERT_EQ(items.size(), 2);
    // Compares only the beginning, which leaves open how the text behind the dash is written.
    EXPECT_TRUE(items.at(0)->title().startsWith(QStringLiteral("Notes \u2014 ")));
    EXPECT_EQ(items.at(0)->state(), ZTMenuItem::State::on);
    EXPECT_EQ(items.at(1)->state(), ZTMenuItem::State::off);
    items.at(1)->perform();
    EXPECT_EQ(ZTIntegrationCenter::shared().currentProject(), admin);
}

// Chooses the items that hand over to the application and expects one hook call for each, in the
// order chosen. "Start" and "Stop" act on the heart beat directly, so their effect is read from it
// and not from the recorded calls.
TEST_F(MenuFixture, ApplicationMenuItemsAskTheApplication)
{
    const auto account = ZTAddTestAccount(QStringLiteral("JIRA"), {QStringLiteral("Website")});
    const auto website = ZTProjectAt(account, QStringLiteral("Website"));
    ZTIntegrationCenter::shared().setCurrentProject(website);
    const auto menu = ZTMenuManager::shared().applicationMenu(statusItemFlags());
    // The order here is the order expected in the recorded calls. Quitting only appends
    // "terminate", so the test goes on with the same menu afterwards.
    for (const char *title : {"Add Account...", "Show Main Window", "About Vek", "Vek Help",
             "Preferences...", "Edit Time...", "Quit Vek"})
        choose(menu, QLatin1String(title));
    EXPECT_EQ(calls,
        (QStringList {QStringLiteral("add account"), QStringLiteral("window"),
            QStringLiteral("about"), QStringLiteral("help"), QStringLiteral("preferences"),
            QStringLiteral("edit"), QStringLiteral("terminate")}));
    EXPECT_EQ(edited, website);
    EXPECT_EQ(itemTitled(menu, QStringLiteral("Quit Vek"))->keyEquivalent(), QStringLiteral("q"));
    EXPECT_EQ(
        itemTitled(menu, QStringLiteral("Preferences..."))->keyEquivalent(), QStringLiteral(","));

    choose(menu, QStringLiteral("Start"));
    EXPECT_TRUE(ZTHeartBeat::sharedHeartBeat().isBeating());
    // Needs a newly built menu: the one above was built while the timer stood still and was given
    // "Start" as its first title.
    choose(ZTMenuManager::shared().applicationMenu(statusItemFlags()), QStringLiteral("Stop"));
    EXPECT_FALSE(ZTHeartBeat::sharedHeartBeat().isBeating());
}

// Posts the same 90 s twice, with "Header" from the application menu and with "Footer" from the
// action menu. Each post fetches the task text through the hook once, at the moment of choosing,
// so a menu built earlier would still send the latest text.
TEST_F(MenuFixture, PostingFromTheMenuSendsTheTaskText)
{
    // No button is queued, because with both preferences below switched on neither post is
    // expected to ask anything.
    ZTScriptedAlertAnswerer answerer;
    ZTPreferences::shared().setBoolean(true, ZTPreferenceKeys::DontConfirmMessageBeforePosting());
    ZTPreferences::shared().setBoolean(true, ZTPreferenceKeys::DontShowPostingConfirmation());
    const auto account = ZTAddTestAccount(QStringLiteral("JIRA"), {QStringLiteral("Website")});
    const auto website = ZTProjectAt(account, QStringLiteral("Website"));
    // Has to be above 0 for the second post: the action menu offers "Post Time..." for an
    // account's project only when it has time.
    website->setTime(90);
    ZTIntegrationCenter::shared().setCurrentProject(website);

    typed = QStringLiteral("Header");
    choose(ZTMenuManager::shared().applicationMenu(statusItemFlags()),
        QStringLiteral("Post time of current project"));
    // Not the same time sent again: the second post asks nothing.
    website->setLastPost(std::nullopt);
    typed = QStringLiteral("Footer");
    choose(ZTMenuManager::shared().actionMenu(), QStringLiteral("Post Time..."));
    EXPECT_EQ(calls, (QStringList {QStringLiteral("typed"), QStringLiteral("typed")}));
    // Each line is project ID, seconds and text. Both say 90, so the first post did not take the
    // time off the project.
    EXPECT_EQ(account->posted,
        (QStringList {website->projectID() + QStringLiteral(" 90 Header"),
            website->projectID() + QStringLiteral(" 90 Footer")}));
    // The post that went ahead put its text into the log.
    ASSERT_NE(website->lastTimeLogEntry(), nullptr);
    EXPECT_EQ(website->lastTimeLogEntry()->text(), QStringLiteral("Footer"));
}

// A run with the text "Header" is already in the log. Cancelling a post must neither add a run nor
// replace that one nor write the typed "Footer" into it, whichever of the two menus the post came
// from.
TEST_F(MenuFixture, APostFromTheMenusCancelledAtItsPromptLeavesTheLastRunAsItWas)
{
    // Set explicitly, since the preferences are shared and the posting test above turns this one
    // on, which would keep the prompt from appearing.
    ZTPreferences::shared().setBoolean(false, ZTPreferenceKeys::DontConfirmMessageBeforePosting());
    const auto account = ZTAddTestAccount(QStringLiteral("JIRA"), {QStringLiteral("Website")});
    const auto website = ZTProjectAt(account, QStringLiteral("Website"));
    website->setTime(90);
    // The stop is reckoned from the run's own start, so the run lasts exactly 90 s, the same as
    // the project's time, however slowly the test runs.
    auto run = std::make_shared<ZTTimeLogEntry>(website);
    run->setStopDate(run->startDate().addSecs(90));
    run->setText(QStringLiteral("Header"));
    website->addLogEntry(run);
    ZTIntegrationCenter::shared().setCurrentProject(website);
    typed = QStringLiteral("Footer");

    // The build member is a plain function pointer. The lambdas in the rows convert to it only
    // because they capture nothing.
    struct Row {
        const char *menu;
        std::shared_ptr<ZTMenu> (*build)();
        QString item;
    };
    const Row rows[] = {
        {"status item", [] { return ZTMenuManager::shared().applicationMenu(statusItemFlags()); },
            QStringLiteral("Post time of current project")},
        {"timer actions", [] { return ZTMenuManager::shared().actionMenu(); },
            QStringLiteral("Post Time...")},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.menu);
        // A new answerer for each row, so that the count of shown alerts covers this row's prompt
        // alone.
        ZTScriptedAlertAnswerer answerer;
        // Buttons are counted from 0, so this presses the second one, the prompt's Cancel.
        answerer.enqueueButton(1);
        choose(row.build(), row.item);
        // The prompt offered the typed text; its Cancel left every run alone.
        ASSERT_EQ(answerer.shownAlerts().size(), 1);
        EXPECT_EQ(answerer.shownAlerts().first().textFieldValue, QStringLiteral("Footer"));
        EXPECT_TRUE(account->posted.isEmpty());
        ASSERT_EQ(website->logEntries().size(), 1);
        // Compares pointers: a run that was taken out and made again with the same text would fail
        // here.
        EXPECT_EQ(website->lastTimeLogEntry(), run);
        EXPECT_EQ(run->text(), QStringLiteral("Header"));
    }
}

// MARK: - Timer action menu

TEST_F(MenuFixture, TheActionMenuFollowsTheCurrentProject)
{
    // What every row with a project has in common. "Start Timer" or "Stop Timer" goes before it
    // and the posting items after it.
    const QStringList timerItems {QStringLiteral("Reset Timer..."), QStringLiteral("---"),
        QStringLiteral("Move Time to Project..."), QStringLiteral("Move Time From Project..."),
        QStringLiteral("Copy Time to Project..."), QStringLiteral("Copy Time From Project..."),
        QStringLiteral("---"), QStringLiteral("Round Time..."), QStringLiteral("Edit Time...")};
    const auto account = ZTAddTestAccount(
        QStringLiteral("JIRA"), {QStringLiteral("Website"), QStringLiteral("Support")});
    const auto website = ZTProjectAt(account, QStringLiteral("Website"));
    const auto support = ZTProjectAt(account, QStringLiteral("Support"));
    const auto admin = ZTAddLocalProject(QStringLiteral("Admin"));
    admin->setTime(600);

    // A row states the whole situation. The loop sets both account projects' times and the Brixa
    // answer anew each time, so nothing carries over from the row before.
    struct Row {
        const char *name;
        ZTIntegrationProjectPtr current;
        quint64 websiteTime;
        quint64 supportTime;
        bool running;
        bool brixa;
        QStringList expected;
    };
    // "Post Time..." needs a current project that belongs to an account and has time. "Post All
    // Times..." needs time on an account's project, current or not: with Admin current and 5 s on
    // Support it appears alone. Admin's own 600 s bring neither.
    const Row rows[] = {
        {"no project", nullptr, 0, 0, false, false, {QStringLiteral("No Project Selected")}},
        {"local project with time", admin, 0, 0, false, false,
            QStringList {QStringLiteral("Start Timer")} + timerItems},
        {"local project, an account with time", admin, 0, 5, false, false,
            QStringList {QStringLiteral("Start Timer")} + timerItems
                + QStringList {QStringLiteral("Post All Times...")}},
        {"account project with time", website, 5, 0, false, false,
            QStringList {QStringLiteral("Start Timer")} + timerItems
                + QStringList {QStringLiteral("Post Time..."),
                    QStringLiteral("Post All Times...")}},
        {"account project without time", website, 0, 0, true, false,
            QStringList {QStringLiteral("Stop Timer")} + timerItems},
        {"Brixa takes time", website, 0, 0, false, true,
            QStringList {QStringLiteral("Start Timer")} + timerItems
                + QStringList {QStringLiteral("---"),
                    QStringLiteral("Send Time to Brixa 2\u2026")}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        ZTIntegrationCenter::shared().setCurrentProject(row.current);
        website->setTime(row.websiteTime);
        support->setTime(row.supportTime);
        if (row.running)
            ZTHeartBeat::sharedHeartBeat().start();
        // Copies the installed hooks and changes one member, because setHooks takes the complete
        // set: a new set holding only this hook would drop the recording ones.
        auto hooks = ZTMenuManager::shared().hooks();
        hooks.isBrixaIntegrable = [brixa = row.brixa] { return brixa; };
        ZTMenuManager::shared().setHooks(hooks);

        const auto menu = ZTMenuManager::shared().actionMenu();
        EXPECT_EQ(titles(menu), row.expected);
        // Each of the two "From Project" items stands right behind its "to Project" partner, the
        // item it is the alternate of. Without a project the single text item is disabled, and
        // with one everything except the separators can be chosen.
        for (const auto &item : menu->items()) {
            const bool alternate = item->title().contains(QStringLiteral("From Project"));
            EXPECT_EQ(item->isAlternate(), alternate) << item->title().toStdString();
            EXPECT_EQ(
                menu->isItemEnabled(*item), !item->isSeparatorItem() && row.current != nullptr)
                << item->title().toStdString();
        }
        // Must come before the next row: with the timer still running, the Brixa row would begin
        // with "Stop Timer".
        ZTHeartBeat::sharedHeartBeat().stopWithoutAutomaticPosting();
    }
}

// The current project may change while a menu is kept. "Edit Time..." has to report Alpha, for
// which the menu was built, although Beta is current by then. The move and copy items pass no
// project at all, only an action and a direction.
TEST_F(MenuFixture, AKeptActionMenuActsOnTheProjectItWasBuiltFor)
{
    const auto alpha = ZTAddLocalProject(QStringLiteral("Alpha"));
    const auto beta = ZTAddLocalProject(QStringLiteral("Beta"));
    ZTIntegrationCenter::shared().setCurrentProject(alpha);
    const auto menu = ZTMenuManager::shared().actionMenu();
    ZTIntegrationCenter::shared().setCurrentProject(beta);

    choose(menu, QStringLiteral("Edit Time..."));
    EXPECT_EQ(edited, alpha);
    // The time mover takes the current project itself.
    for (const char *title : {"Move Time to Project...", "Move Time From Project...",
             "Copy Time to Project...", "Copy Time From Project..."})
        choose(menu, QLatin1String(title));
    EXPECT_EQ(calls,
        (QStringList {QStringLiteral("edit"), QStringLiteral("change 0 0"),
            QStringLiteral("change 0 1"), QStringLiteral("change 1 0"),
            QStringLiteral("change 1 1")}));
}

} // namespace ZTMenuManagerTestFile
} // namespace
