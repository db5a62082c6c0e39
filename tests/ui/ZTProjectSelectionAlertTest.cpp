/*
 * Checks the alert in which a project is picked from a pull-down menu of account trees. A scripted
 * answerer takes the user's place: its inspect callback receives the alert in the middle of
 * selectProject(), where it can look at the pop-up and choose an item, and the scripted button
 * then decides whether that choice is returned. The item at index 0 is the pull-down's title and
 * names the choice, or the current project as long as there is none.
 */
#include "ZTUITestSupport.h"

#include "core/integrations/center/ZTIntegrationCenter.h"
#include "ui/ZTProjectSelectionAlert.h"

#include "support/ZTScriptedAlertAnswerer.h"

#include "ztcore/ZTAlertPopUp.h"
#include "ztcore/ZTMenu.h"
#include "ztcore/ZTMenuItem.h"

#include <gtest/gtest.h>

namespace {
namespace ZTProjectSelectionAlertTestFile {

namespace {

// An item without a title gives an empty string, which is how the title item shows up when there
// is no project to name.
QStringList titles(const std::shared_ptr<ZTMenu> &menu)
{
    QStringList result;
    for (const auto &item : menu->items())
        result << (item->isSeparatorItem() ? QStringLiteral("---") : item->title());
    return result;
}

// A project's item in an account's tree; its title may carry the project's time.
std::shared_ptr<ZTMenuItem> projectItem(
    const std::shared_ptr<ZTMenu> &menu, const QString &account, const QString &project)
{
    // An unknown account, an account without a submenu and an unknown project all give null, so
    // callers assert on the result.
    const auto accountItem = menu->itemWithTitle(account);
    if (!accountItem || !accountItem->submenu())
        return nullptr;
    for (const auto &item : accountItem->submenu()->items()) {
        // The added space keeps longer names apart: "Web 0:05" counts as "Web", while "Website"
        // does not.
        if (item->title() == project || item->title().startsWith(project + QLatin1Char(' ')))
            return item;
    }
    return nullptr;
}

} // namespace

// Asks the same alert for its menu before and after an account is added. "Initech" has to replace
// "No Accounts", so the accounts are read at each call.
TEST(ZTProjectSelectionAlert, WithNothingCurrentTheTreesAreStillOffered)
{
    ZTProjectSelectionAlert alert;
    alert.addButton(QStringLiteral("Choose"));
    alert.addButton(QStringLiteral("Cancel"));
    // No accounts: the title item, the local projects and a disabled "No Accounts".
    auto menu = alert.recreatedMenu();
    EXPECT_EQ(titles(menu),
        QStringList({QString(), QStringLiteral("Projects"), QStringLiteral("---"),
            QStringLiteral("No Accounts")}));
    EXPECT_FALSE(menu->items().last()->isEnabled());

    ZTAddTestAccount(QStringLiteral("Initech"), {QStringLiteral("Support")});
    EXPECT_EQ(titles(alert.recreatedMenu()),
        QStringList({QString(), QStringLiteral("Projects"), QStringLiteral("---"),
            QStringLiteral("Initech")}));
    ZTScriptedAlertAnswerer answers;
    ZTScriptedAlertAnswer answer;
    // Runs inside selectProject(), and a failed ASSERT leaves only this lambda.
    answer.inspect = [](ZTAlert &shown) {
        ASSERT_TRUE(shown.accessoryPopUp());
        EXPECT_TRUE(shown.accessoryPopUp()->pullsDown());
        EXPECT_EQ(shown.accessoryPopUp()->title(), QString());
    };
    answers.enqueue(answer);
    // Nothing was chosen and nothing is current, so null is right whichever button the answer
    // presses.
    EXPECT_EQ(alert.selectProject(), nullptr);
}

// Picks Support while Web is current and closes the alert once with each button: button 0 returns
// Support, button 1 returns null although the same choice was made.
TEST(ZTProjectSelectionAlert, TheChoiceIsReturnedOnlyByTheFirstButton)
{
    const auto account = ZTAddTestAccount(
        QStringLiteral("Acme"), {QStringLiteral("Support"), QStringLiteral("Web")});
    const auto support = ZTProjectAt(account, QStringLiteral("Support"));
    const auto web = ZTProjectAt(account, QStringLiteral("Web"));
    ZTIntegrationCenter::shared().setCurrentProject(web);

    const struct {
        int button;
        bool returned;
    } cases[] = {{0, true}, {1, false}};
    for (const auto &c : cases) {
        // A new alert for each case. Reusing one would carry the first choice over, and the title
        // would no longer begin as "Web".
        ZTProjectSelectionAlert alert;
        alert.addButton(QStringLiteral("Choose"));
        alert.addButton(QStringLiteral("Cancel"));
        ZTScriptedAlertAnswerer answers;
        ZTScriptedAlertAnswer answer;
        answer.button = c.button;
        answer.inspect = [](ZTAlert &shown) {
            const auto popUp = shown.accessoryPopUp();
            EXPECT_EQ(popUp->title(), QStringLiteral("Web"));
            const auto item =
                projectItem(popUp->menu(), QStringLiteral("Acme"), QStringLiteral("Support"));
            ASSERT_TRUE(item);
            popUp->chooseItem(item);
            // The title item now names the choice.
            EXPECT_EQ(popUp->title(), QStringLiteral("Support"));
            EXPECT_EQ(popUp->menu()->itemAtIndex(0)->title(), QStringLiteral("Support"));
        };
        answers.enqueue(answer);
        EXPECT_EQ(alert.selectProject(), c.returned ? support : nullptr) << c.button;
        // The choice is only recorded: the timer keeps its project.
        EXPECT_EQ(ZTIntegrationCenter::shared().currentProject(), web);
        EXPECT_EQ(alert.selectedProject(), support);
    }

    // A preset choice names the title item and is marked in its account's tree.
    ZTProjectSelectionAlert preset;
    // Web is still the current project here, so the preset has to win over it both in the title
    // item and for the check mark.
    preset.setSelectedProject(support);
    const auto menu = preset.recreatedMenu();
    EXPECT_EQ(menu->itemAtIndex(0)->title(), QStringLiteral("Support"));
    const auto item = projectItem(menu, QStringLiteral("Acme"), QStringLiteral("Support"));
    const auto other = projectItem(menu, QStringLiteral("Acme"), QStringLiteral("Web"));
    ASSERT_TRUE(item && other);
    EXPECT_EQ(item->state(), ZTMenuItem::State::on);
    EXPECT_EQ(other->state(), ZTMenuItem::State::off);
}

} // namespace ZTProjectSelectionAlertTestFile
} // namespace
