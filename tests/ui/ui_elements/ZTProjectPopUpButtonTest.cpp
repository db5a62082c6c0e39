/*
 * Checks the project pop-up button together with the shared objects behind it: the integration
 * center, the local projects, the heart beat and the menu manager. A typical test sets up accounts
 * and projects, opens the menu or calls performAction directly, and then reads the current
 * project, title, tool tip and alerts. Alerts are answered from a queue that must be filled before
 * the action that raises them. The later tests follow how menu levels are built lazily, kept and
 * rebuilt. Since the center, the local projects and the heart beat are shared, a loop that runs
 * several cases has to undo what each one leaves behind.
 */
#include "ui/ZTUITestSupport.h"

#include "support/ZTRecordingNotificationBackend.h"
#include "support/ZTScriptedAlertAnswerer.h"

#include "core/ZTHeartBeat.h"
#include "core/ZTMenuManager.h"
#include "core/integrations/ZTVekIntegration.h"
#include "core/integrations/center/ZTIntegrationCenter.h"
#include "core/integrations/helper/ZTProjectMenuItem.h"
#include "ui/ZTQtMenuBuilder.h"
#include "ui/ZTVekAppDelegate.h"
#include "ui/ZTVekMainWindow.h"
#include "ui_elements/ZTProjectPopUpButton.h"
#include "ui_elements/ZTStatusItemView.h"

#include "ztcore/ZTMenu.h"
#include "ztcore/ZTMenuItem.h"
#include "ztcore/ZTString.h"
#include "ztcore/ZTTime.h"

#include <QAction>
#include <QApplication>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QHelpEvent>
#include <QMenu>
#include <QPointer>
#include <QRegularExpression>
#include <QScreen>
#include <QSystemTrayIcon>
#include <QToolTip>

#include <gtest/gtest.h>

#include <algorithm>

namespace {
namespace ZTProjectPopUpButtonTestFile {

namespace {

// Joins the names of a path in tool tips and notifications, as in Acme, Website, Design.
const QString kArrow = QStringLiteral(" \u2794 ");

// Members are initialised in the order of their declaration, so the account and the local project
// already exist when the button is constructed. Moving the button up would test a different start.
struct ProjectPopUp : ::testing::Test {
    std::shared_ptr<ZTUITestIntegration> acme = ZTAddTestAccount(QStringLiteral("Acme"),
        {QStringLiteral("Website/Design"), QStringLiteral("Website/Build"),
            QStringLiteral("Support")});
    ZTIntegrationProjectPtr admin = ZTAddLocalProject(QStringLiteral("Admin"));
    ZTProjectPopUpButton button;

    // Announces the opening first, because that is what brings the menu up to date, and only then
    // fetches it. Each call may replace the top menu, so actions taken from an earlier call should
    // not be used after a later one.
    QMenu *menu()
    {
        Q_EMIT button.menuWillOpen();
        return button.currentMenu();
    }

    // Makes an item like one in a menu, carrying the project and its integration, so that a test
    // can pass it to performAction without searching a menu for it.
    std::shared_ptr<ZTProjectMenuItem> removeItem(const ZTIntegrationProjectPtr &project)
    {
        return std::make_shared<ZTProjectMenuItem>(QStringLiteral("Remove"),
            QStringLiteral("_removeProject:"), project->integration(), project);
    }
};

} // namespace

TEST(ZTProjectPopUpButton, WithoutAccountsTheMenuOffersLocalProjectsAndAddingAnAccount)
{
    ZTProjectPopUpButton button;
    QMenu *menu = button.currentMenu();
    EXPECT_EQ(ZTActionTexts(menu),
        (QStringList {QStringLiteral("Projects"), QStringLiteral("---"),
            QStringLiteral("No Accounts"), QStringLiteral("---"),
            QStringLiteral("Add Account...")}));
    // The entry is only a notice, so it must be disabled, while the submenu of local projects
    // exists even without an account.
    EXPECT_FALSE(ZTActionAt(menu, {QStringLiteral("No Accounts")})->isEnabled());
    EXPECT_NE(ZTQtMenuBuilder::submenu(ZTActionAt(menu, {QStringLiteral("Projects")})), nullptr);
    EXPECT_EQ(button.title(), QStringLiteral("No project selected"));
    EXPECT_TRUE(button.toolTipText().isEmpty());
}

// Starting with no project names what to click in this window to add one, and
// it is there: the + button and the local projects' menu of this pop-up.
TEST(ZTProjectPopUpButton, StartingWithoutAProjectNamesTheItemsThatAddOne)
{
    ZTProjectPopUpButton button;
    ZTScriptedAlertAnswerer alerts;
    // The alert is raised inside start() and takes its answer from the queue, so the answer has to
    // be there first.
    alerts.enqueueButton(0);
    ZTHeartBeat::sharedHeartBeat().start();
    ASSERT_EQ(alerts.shownAlerts().size(), 1);
    const QString advice = alerts.shownAlerts().first().informativeText;
    EXPECT_FALSE(advice.contains(QLatin1String("Vek menu item")));
    EXPECT_TRUE(advice.contains(QLatin1String("+ button")));
    const QString projects = QStringLiteral("Projects");
    const QString add = QStringLiteral("Add Project...");
    EXPECT_TRUE(
        advice.contains(add + QLatin1String(" in the ") + projects + QLatin1String(" menu")))
        << advice.toStdString();
    // The item is looked up with the same strings that were searched for in the advice, so the
    // test fails if the text and the menu come to differ.
    QAction *item = ZTActionAt(button.currentMenu(), {projects, add});
    ASSERT_TRUE(item);
    EXPECT_TRUE(item->isEnabled());
}

TEST_F(ProjectPopUp, EveryAccountHasItsSubmenuAndChoosingAProjectMakesItCurrent)
{
    // Only the first four entries are compared; what follows the accounts is left to other tests.
    QMenu *shown = menu();
    EXPECT_EQ(ZTActionTexts(shown).mid(0, 4),
        (QStringList {QStringLiteral("Projects"), QStringLiteral("---"), QStringLiteral("Acme"),
            QStringLiteral("---")}));

    QAction *design = ZTActionAt(
        shown, {QStringLiteral("Acme"), QStringLiteral("Website"), QStringLiteral("Design")});
    ASSERT_NE(design, nullptr);
    // Triggering the action has to pass through the button to the integration center, whose new
    // current project then comes back as the button's title and tool tip. The title is the
    // project's own name, the tool tip its whole path.
    design->trigger();
    const auto project = ZTProjectAt(acme, QStringLiteral("Website/Design"));
    EXPECT_EQ(ZTIntegrationCenter::shared().currentProject(), project);
    EXPECT_EQ(button.title(), QStringLiteral("Design"));
    EXPECT_EQ(button.toolTipText(),
        QStringLiteral("Acme") + kArrow + QStringLiteral("Website") + kArrow
            + QStringLiteral("Design"));

    // The rebuilt menu marks the new current project.
    QAction *marked = ZTActionAt(button.currentMenu(),
        {QStringLiteral("Acme"), QStringLiteral("Website"), QStringLiteral("Design")});
    // Looked up again after the choice, since the action triggered above came from the menu built
    // before it.
    EXPECT_TRUE(marked->isChecked());

    ZTActionAt(menu(), {QStringLiteral("Projects"), QStringLiteral("Admin")})->trigger();
    EXPECT_EQ(ZTIntegrationCenter::shared().currentProject(), admin);
}

TEST_F(ProjectPopUp, AChoiceFromAMenuBuiltBeforeASyncDroppedTheProjectDoesNothing)
{
    const auto support = ZTProjectAt(acme, QStringLiteral("Support"));
    ZTIntegrationCenter::shared().setCurrentProject(support);
    // The test holds this model itself, so it stays as it was even when the button builds another
    // one after the change.
    const std::shared_ptr<ZTMenu> model = button.recreatedMenu();
    // Opened down to Design, as the user does before choosing it.
    const auto design = model->itemAtPath({QStringLiteral("Acme")})
                            ->submenu()
                            ->itemAtIndex(0)
                            ->submenu()
                            ->itemAtIndex(0);
    // The synchronization replaces the tree; Website and its tasks are gone.
    acme->setAvailableProjects({support});

    // The item still has its button and reports that its action ran, but Design is no longer among
    // the account's projects. The choice must be ignored rather than make a dropped project
    // current.
    ASSERT_TRUE(design->perform());
    EXPECT_EQ(ZTIntegrationCenter::shared().currentProject(), support);
}

TEST_F(ProjectPopUp, ItemsThatOutliveTheButtonDoNothing)
{
    std::shared_ptr<ZTMenu> model;
    {
        ZTProjectPopUpButton transient;
        // The model is shared and outlives the block, while the button that its items act on is
        // destroyed at the closing brace.
        model = transient.recreatedMenu();
    }
    const auto adminItem =
        model->itemWithTitle(QStringLiteral("Projects"))->submenu()->itemAtIndex(0);
    // Without its button an item must report itself as not actionable and refuse to perform,
    // instead of calling into a destroyed object.
    EXPECT_FALSE(adminItem->isActionable());
    EXPECT_FALSE(adminItem->perform());
    EXPECT_EQ(ZTIntegrationCenter::shared().currentProject(), nullptr);
}

TEST_F(ProjectPopUp, AddingAProjectElsewhereRebuildsTheMenuWithoutAClick)
{
    // The menu is read below without announcing an opening, so the new project has to get there
    // through the change itself.
    ZTAddLocalProject(QStringLiteral("Invoices"));
    EXPECT_NE(
        ZTActionAt(button.currentMenu(), {QStringLiteral("Projects"), QStringLiteral("Invoices")}),
        nullptr);
}

TEST_F(ProjectPopUp, RemovingAProjectAsksAndRemovesOnlyOnRemove)
{
    const struct {
        const char *name;
        bool current;
        // Index of the pressed button in the alert's buttonTitles: 0 is Cancel, 1 is Remove.
        int answer;
    } cases[] = {
        {"cancel, current", true, 0},
        {"cancel, not current", false, 0},
        {"remove, current", true, 1},
        {"remove, not current", false, 1},
    };
    for (const auto &entry : cases) {
        SCOPED_TRACE(entry.name);
        const auto project = ZTAddLocalProject(QStringLiteral("Doomed"));
        project->setTime(120);
        // Chosen once, so it is among the recent projects.
        ZTIntegrationCenter::shared().setCurrentProject(project);
        // Choosing Admin afterwards leaves the doomed project among the recent ones but no longer
        // current, which separates the two kinds of case.
        if (!entry.current)
            ZTIntegrationCenter::shared().setCurrentProject(admin);
        // The heart beat has to be running, or the checks below could not tell whether the removal
        // stopped it.
        ZTHeartBeat::sharedHeartBeat().start();

        ZTScriptedAlertAnswerer answers;
        answers.enqueueButton(entry.answer);
        button.performAction(QStringLiteral("_removeProject:"), *removeItem(project));

        ASSERT_EQ(answers.shownAlerts().size(), 1);
        const ZTShownAlert &alert = answers.shownAlerts().first();
        EXPECT_EQ(alert.messageText,
            QStringLiteral("Do you really want to remove the project 'Doomed'?"));
        EXPECT_EQ(alert.informativeText,
            QStringLiteral("This action cannot be undone. The time associated with this project "
                           "will be lost as well."));
        EXPECT_EQ(
            alert.buttonTitles, (QStringList {QStringLiteral("Cancel"), QStringLiteral("Remove")}));

        const bool removed = entry.answer == 1;
        const auto local = ZTVekIntegration::sharedIntegration()->availableProjects();
        EXPECT_EQ(local.contains(project), !removed);
        EXPECT_EQ(ZTIntegrationCenter::shared().recentProjects().contains(project), !removed);
        // Only removing the current project may end the timing: there is no current project
        // afterwards, and the clock stops and shows zero. With Cancel, or when another project is
        // current, it keeps beating. The project's time can be read even after its removal because
        // the test still holds a pointer to it.
        if (removed && entry.current) {
            EXPECT_EQ(ZTIntegrationCenter::shared().currentProject(), nullptr);
            EXPECT_FALSE(ZTHeartBeat::sharedHeartBeat().isBeating());
            EXPECT_EQ(
                ZTHeartBeat::sharedHeartBeat().currentTimeString(), QStringLiteral("00:00:00"));
        } else {
            EXPECT_TRUE(ZTHeartBeat::sharedHeartBeat().isBeating());
            EXPECT_EQ(project->time(), 120u);
        }
        // The heart beat and the local projects are shared by all four passes. Without this
        // cleanup the next pass would start with a running clock and, after Cancel, with a second
        // project named Doomed.
        ZTHeartBeat::sharedHeartBeat().stop();
        if (!removed)
            ZTVekIntegration::sharedIntegration()->removeProject(project);
    }
}

TEST_F(ProjectPopUp, RemovingAnAccountAsksAndRemovesOnlyOnRemove)
{
    const auto design = ZTProjectAt(acme, QStringLiteral("Website/Design"));
    ZTIntegrationCenter::shared().setCurrentProject(design);
    ZTMenuItem item(QStringLiteral("Remove Account..."));
    // The explicit conversion stores the account as a ZTIntegrationPtr instead of a pointer to the
    // test's own integration type.
    item.setRepresentedObject(ZTIntegrationPtr(acme));

    ZTScriptedAlertAnswerer answers;
    // Answers are used in the order they are queued: the first call below is cancelled, the second
    // one confirmed.
    answers.enqueueButton(0);
    answers.enqueueButton(1);
    button.performAction(QStringLiteral("_removeAccount:"), item);
    EXPECT_TRUE(ZTIntegrationCenter::shared().integrations().contains(acme));
    EXPECT_EQ(ZTIntegrationCenter::shared().currentProject(), design);

    // The removed account owned the current project Design, so the choice has to go with it and
    // the title falls back to the text for no project.
    button.performAction(QStringLiteral("_removeAccount:"), item);
    EXPECT_FALSE(ZTIntegrationCenter::shared().integrations().contains(acme));
    EXPECT_EQ(ZTIntegrationCenter::shared().currentProject(), nullptr);
    EXPECT_EQ(button.title(), QStringLiteral("No project selected"));

    ASSERT_EQ(answers.shownAlerts().size(), 2);
    EXPECT_EQ(answers.shownAlerts().first().messageText,
        QStringLiteral("Do you really want to remove account 'Acme'?"));
    EXPECT_EQ(answers.shownAlerts().first().informativeText,
        QStringLiteral("All recorded times will be discarded. This action cannot be undone."));
    EXPECT_EQ(answers.shownAlerts().first().buttonTitles,
        (QStringList {QStringLiteral("Cancel"), QStringLiteral("Remove")}));
}

TEST_F(ProjectPopUp, ItAnswersOnlyTheActionsItCanCarryOut)
{
    // These four need nothing but the button itself, so they are answered before any application
    // delegate exists.
    for (const char *action :
        {"selectProject:", "_postTimeForProject:", "_removeProject:", "_removeAccount:"})
        EXPECT_TRUE(button.respondsToAction(QLatin1String(action))) << action;
    EXPECT_FALSE(button.respondsToAction(QStringLiteral("absurdium")));

    // The account popovers belong to the application delegate: only with one
    // do the account commands answer.
    const QList<const char *> popoverActions {"_editAccount:", "_addAccount", "manageVekProjects:"};
    for (const char *action : popoverActions)
        EXPECT_FALSE(button.respondsToAction(QLatin1String(action))) << action;
    EXPECT_FALSE(ZTActionAt(button.currentMenu(), {QStringLiteral("Add Account...")})->isEnabled());
    {
        // The window and the delegate live only within this block. The delegate is declared last
        // and so is destroyed first, before the window it points to.
        ZTVekMainWindow window;
        ZTVekAppDelegate delegate(&window);
        delegate.awakeFromNib();
        for (const char *action : popoverActions)
            EXPECT_TRUE(button.respondsToAction(QLatin1String(action))) << action;
        // Announces another opening, so that the enabled state of the item is worked out with the
        // delegate present.
        Q_EMIT button.menuWillOpen();
        EXPECT_TRUE(
            ZTActionAt(button.currentMenu(), {QStringLiteral("Add Account...")})->isEnabled());
    }
}

// A name of megabytes from a service is cut wherever it is shown, in one way:
// titles, tool tips, menus and the notification name it by its start, and a
// path cuts each of its names, so the project's own name stays in sight.
TEST_F(ProjectPopUp, AHugeNameIsCutWhereverItIsShown)
{
    // Five characters and 1,048,576 times W. There is no space within the run of Ws, so no line
    // break at a space could make it fit.
    const QString huge = QStringLiteral("Huge ") + QString(1024 * 1024, QLatin1Char('W'));
    // The expected texts are built with the same function, so they do not depend on the length at
    // which it cuts.
    const QString shown = ZTString::elided(huge);
    // The slash separates levels, so the huge name occurs once as a parent with one task and once
    // as a project below Other. The two places are labelled differently and need separate checks.
    const auto gamma = ZTAddTestAccount(
        QStringLiteral("Gamma"), {huge + QStringLiteral("/Task"), QStringLiteral("Other/") + huge});
    const auto leaf = ZTProjectAt(gamma, QStringLiteral("Other/") + huge);
    leaf->setTime(60);
    // The recorder and the status item have to be in place before the project is chosen below,
    // since that choice produces the notification and the tray's tool tip that are checked later.
    const auto notifications = ZTRecordingNotificationBackend::install();
    QSystemTrayIcon tray;
    ZTStatusItemView view(&tray);
    ZTIntegrationCenter::shared().setCurrentProject(leaf);

    const QString leafPath = QStringLiteral("Gamma") + kArrow + QStringLiteral("Other") + kArrow;
    const QString time = QStringLiteral(" \u2014 ") + ZTTime::timeString(60);
    const auto top = gamma->integrationMenu({}, leaf, false)->items();
    ASSERT_EQ(top.size(), 2);
    const auto tasks = top.at(0)->submenu()->items();
    const auto others = top.at(1)->submenu()->items();
    // One project yields two entries: the first chooses it, the second offers to post its time.
    ASSERT_EQ(others.size(), 2) << "the project and its alternate";
    const auto recent = ZTMenuManager::shared().recentProjectsMenuItems();
    // Guards the call to last() below, which must not be made on an empty list.
    ASSERT_FALSE(notifications->customNotifications().isEmpty());
    const struct {
        const char *where;
        QString text;
        QString expected;
    } cases[] = {
        {"pop-up title", button.title(), shown},
        {"pop-up tool tip", button.toolTipText(), leafPath + shown},
        {"notification", notifications->customNotifications().last().text, leafPath + shown},
        {"gear menu",
            ZTMenuManager::shared()
                .applicationMenu({})
                ->itemWithTag(ZTMenuManager::currentProjectItemTag)
                ->title(),
            QStringLiteral("Current Project: ") + shown},
        {"parent's item", top.at(0)->title(), shown + QStringLiteral(" (1)")},
        {"task's tool tip", tasks.at(0)->toolTip(),
            QStringLiteral("Gamma") + kArrow + shown + kArrow + QStringLiteral("Task")},
        {"project's item", others.at(0)->title(), shown + time},
        {"project's tool tip", others.at(0)->toolTip(), leafPath + shown},
        {"posting item", others.at(1)->title(), QStringLiteral("Post time for '") + shown + u'\''},
        {"recent project", recent.at(0)->title(), shown + time},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.where);
        EXPECT_EQ(c.text, c.expected);
    }
    // What the pop-up draws and the menus it opens with: each fits the screen,
    // the name cut before the parent's count and the project's time.
    EXPECT_LT(button.sizeHint().width(), 4000);
    const int screen = QGuiApplication::primaryScreen()->availableGeometry().width();
    // The parent's item ends with its number of tasks, here (1), and the project's item with its
    // time. Both endings must survive, so the cut has to fall inside the name, just before them.
    const struct {
        QStringList path;
        QString ending;
    } levels[] = {
        {{QStringLiteral("Gamma")}, QStringLiteral("W\u2026 (1)")},
        {{QStringLiteral("Gamma"), QStringLiteral("Other")}, QStringLiteral("W\u2026") + time},
    };
    const QAction *leafAction = nullptr;
    for (const auto &level : levels) {
        SCOPED_TRACE(level.path.join(u'/').toStdString());
        QMenu *shownLevel = ZTQtMenuBuilder::submenu(ZTActionAt(menu(), level.path));
        ASSERT_NE(shownLevel, nullptr);
        // A level has no actions until it is about to show; filling it by hand stands in for
        // hovering over it.
        ZTQtMenuBuilder::fillSubmenu(shownLevel);
        EXPECT_LE(shownLevel->sizeHint().width(), screen);
        const QList<QAction *> actions = shownLevel->actions();
        const auto cut = std::find_if(actions.cbegin(), actions.cend(), [](const QAction *action) {
            return action->text().startsWith(QStringLiteral("Huge WWW"));
        });
        ASSERT_NE(cut, actions.cend());
        EXPECT_TRUE((*cut)->text().endsWith(level.ending)) << (*cut)->text().toStdString();
        // After the loop this is the item of the last level, the project below Other, whose tool
        // tip is checked further down. The order of the levels matters for that, and so does not
        // opening the menu again before the pointer is used.
        leafAction = *cut;
    }

    // A tool tip wraps at spaces: each of its words fits the screen, the
    // path's names cut.
    const QPoint center = button.mapToGlobal(button.rect().center());
    // The help event makes the button show its tool tip as hovering would; QToolTip::text() then
    // returns what is displayed.
    QHelpEvent help(QEvent::ToolTip, button.rect().center(), center);
    QApplication::sendEvent(&button, &help);
    const QFontMetricsF toolTipFont(QToolTip::font());
    const struct {
        const char *where;
        QString text;
        QString start;
    } toolTips[] = {
        {"pop-up", QToolTip::text(), leafPath + QStringLiteral("Huge WWW")},
        {"status item", tray.toolTip(),
            QStringLiteral("00:01:00\n") + leafPath + QStringLiteral("Huge WWW")},
        {"project's item", leafAction->toolTip(), leafPath + QStringLiteral("Huge WWW")},
    };
    for (const auto &toolTip : toolTips) {
        SCOPED_TRACE(toolTip.where);
        EXPECT_TRUE(toolTip.text.startsWith(toolTip.start) && toolTip.text.endsWith(u'\u2026'))
            << toolTip.text.toStdString();
        // Lines break only at white space, so a single word wider than the screen would push the
        // tool tip beyond its edge. That is why each word is measured by itself.
        for (const QString &word : toolTip.text.split(QRegularExpression(QStringLiteral("\\s"))))
            EXPECT_LE(toolTipFont.horizontalAdvance(word), screen);
    }
}

TEST(ZTProjectPopUpButtonDeathTest, AProjectItemWithoutAProjectStopsTheProgram)
{
    // In this style the child process runs the test program anew up to this test instead of
    // continuing from a bare fork, which matters in a program that may have several threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The block runs only in the child process, which has to die with the given text in its error
    // output. An item that carries a string where a project belongs is a programming error, so it
    // must not be ignored quietly.
    EXPECT_DEATH(
        {
            ZTProjectPopUpButton button;
            ZTMenuItem item(QStringLiteral("Broken"));
            item.setRepresentedObject(QStringLiteral("not a project"));
            button.performAction(QStringLiteral("selectProject:"), item);
        },
        "does not stand for a project");
}

TEST_F(ProjectPopUp, NoMenuIsBuiltBeforeTheFirstOpeningAndThenOnlyTheShownLevels)
{
    // Must come before the first call of menu(), which builds the QMenu. The search covers all
    // descendants of the button, not just its direct children.
    EXPECT_TRUE(button.findChildren<QMenu *>().isEmpty());
    EXPECT_TRUE(button.findChildren<QAction *>().isEmpty());
    // A synchronization before the first opening refills the pop-up: its model
    // builds its items only when a menu is built from it.
    button.refillProjectMenu();
    ASSERT_NE(button.menuModel(), nullptr);
    // After the refill there is a model, but asking for it must not build its items; the opening
    // below does that.
    EXPECT_FALSE(button.menuModel()->isBuilt());

    QMenu *root = menu();
    ASSERT_NE(root, nullptr);
    EXPECT_TRUE(button.menuModel()->isBuilt());
    QMenu *acmeMenu = ZTQtMenuBuilder::submenu(ZTActionAt(root, {QStringLiteral("Acme")}));
    ASSERT_NE(acmeMenu, nullptr);
    EXPECT_TRUE(acmeMenu->actions().isEmpty()) << "filled when it is about to show";
    // Emitted by hand in place of showing the menu. It has to fill this one level without creating
    // a QMenu for the projects in it.
    Q_EMIT acmeMenu->aboutToShow();
    EXPECT_TRUE(acmeMenu->findChildren<QMenu *>().isEmpty())
        << "no QMenu until a project is hovered";
    // Asking for the submenu yields a QMenu although none was found just before, so this lookup
    // has to stay below that check. The new level is empty in its turn until it is about to show.
    QMenu *website = ZTQtMenuBuilder::submenu(ZTActionAt(acmeMenu, {QStringLiteral("Website")}));
    ASSERT_NE(website, nullptr);
    EXPECT_TRUE(website->actions().isEmpty());
    EXPECT_NE(ZTActionAt(acmeMenu, {QStringLiteral("Support")}), nullptr);
}

// Reopening rebuilds the top of the menu; each opened level of an unchanged tree
// stays as built, and a changed node rebuilds only the level that lists it.
TEST_F(ProjectPopUp, ReopeningRebuildsOnlyTheLevelsThatChanged)
{
    // Snapshot of the two levels after one opening. The menus are held by QPointer because a
    // rebuild may delete them; the actions are plain pointers that may dangle by then, so they are
    // only compared and never followed.
    struct Opened {
        QPointer<QMenu> acme;
        QPointer<QMenu> website;
        QList<QAction *> acmeActions;
        QList<QAction *> websiteActions;
    };
    // Opens the menu only once per snapshot: the second lookup goes through currentMenu(), because
    // calling menu() again would announce another opening in the middle of it.
    const auto open = [&] {
        Opened opened;
        QAction *website = ZTActionAt(menu(), {QStringLiteral("Acme"), QStringLiteral("Website")});
        opened.acme =
            ZTQtMenuBuilder::submenu(ZTActionAt(button.currentMenu(), {QStringLiteral("Acme")}));
        opened.website = ZTQtMenuBuilder::submenu(website);
        ZTQtMenuBuilder::fillSubmenu(opened.website);
        opened.acmeActions = opened.acme->actions();
        opened.websiteActions = opened.website->actions();
        return opened;
    };
    const auto design = ZTProjectAt(acme, QStringLiteral("Website/Design"));
    const auto support = ZTProjectAt(acme, QStringLiteral("Support"));

    struct Row {
        const char *name;
        std::function<void()> change;
        bool acmeRebuilt;
        bool websiteRebuilt;
    };
    // A time affects the level that lists the project: Design is listed under Website, Support
    // directly under Acme. Choosing Design changes both levels. The rows build on each other: the
    // last one expects no rebuild only because the row before it already made Design current.
    const Row rows[] = {
        {"nothing", [] {}, false, false},
        {"a leaf's time two levels down", [&] { design->setTime(60); }, false, true},
        {"a top-level project's time", [&] { support->setTime(120); }, true, false},
        {"the choice of a project below Website",
            [&] { ZTIntegrationCenter::shared().setCurrentProject(design); }, true, true},
        {"the same choice again", [&] { ZTIntegrationCenter::shared().setCurrentProject(design); },
            false, false},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        const Opened before = open();
        row.change();
        const Opened after = open();
        // Carries out pending deletions, so that a discarded menu shows up as a null pointer in
        // the comparison below.
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        // A level counts as kept only if it is the same living QMenu with the same action objects
        // in the same order. Refilling the old QMenu with new actions is therefore a rebuild too.
        const bool acmeKept = !before.acme.isNull() && before.acme == after.acme
            && before.acmeActions == after.acmeActions;
        const bool websiteKept = !before.website.isNull() && before.website == after.website
            && before.websiteActions == after.websiteActions;
        EXPECT_EQ(!acmeKept, row.acmeRebuilt);
        EXPECT_EQ(!websiteKept, row.websiteRebuilt);
        // Rebuilt or kept, the levels show the tree as it is now.
        EXPECT_EQ(ZTActionAt(button.currentMenu(),
                      {QStringLiteral("Acme"), QStringLiteral("Website"), QStringLiteral("Design")})
                      ->text(),
            QStringLiteral("Design \u2014 ") + ZTTime::timeString(design->time()));
        EXPECT_EQ(
            ZTActionAt(button.currentMenu(), {QStringLiteral("Acme"), QStringLiteral("Support")})
                ->text(),
            QStringLiteral("Support \u2014 ") + ZTTime::timeString(support->time()));
        // Before the fourth row no project has been chosen, so the mark must be off; from then on
        // it must be on, even where the levels were kept and not built again.
        EXPECT_EQ(ZTActionAt(button.currentMenu(),
                      {QStringLiteral("Acme"), QStringLiteral("Website"), QStringLiteral("Design")})
                      ->isChecked(),
            ZTIntegrationCenter::shared().currentProject() == design);
    }
}

} // namespace ZTProjectPopUpButtonTestFile
} // namespace
