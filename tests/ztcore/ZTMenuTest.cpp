/*
 * Checks how a menu stores, finds and enables its items. Most lookups run on one small tree of
 * nested menus, which separates the searches that stay on the top level from those that descend.
 * The last test asks a menu whether an item is enabled, which combines the item's own switch, what
 * the item can do and the menu's autoenabling setting.
 */
#include "ztcore/ZTMenu.h"
#include "ztcore/ZTMenuItem.h"

#include <gtest/gtest.h>

namespace {
namespace ZTMenuTestFile {

namespace {

std::shared_ptr<ZTMenuItem> item(const QString &title, int tag = 0)
{
    // The empty closure makes the item actionable, so autoenabling leaves it enabled.
    auto made = std::make_shared<ZTMenuItem>(title, [] {});
    made->setTag(tag);
    return made;
}

// JIRA > Website > Login, and Projects > Design.
std::shared_ptr<ZTMenu> accountsMenu()
{
    // Built from the innermost menu outwards. The locals end with this function, so the tree lives
    // on through the returned menu, whose items hold their submenus.
    auto website = std::make_shared<ZTMenu>();
    website->addItem(item(QStringLiteral("Login"), 7));
    auto websiteItem = std::make_shared<ZTMenuItem>(QStringLiteral("Website"));
    websiteItem->setSubmenu(website);
    auto jira = std::make_shared<ZTMenu>();
    jira->addItem(websiteItem);
    auto jiraItem = std::make_shared<ZTMenuItem>(QStringLiteral("JIRA"));
    jiraItem->setSubmenu(jira);

    auto projects = std::make_shared<ZTMenu>();
    projects->addItem(item(QStringLiteral("Design")));
    auto projectsItem = std::make_shared<ZTMenuItem>(QStringLiteral("Projects"));
    projectsItem->setSubmenu(projects);

    auto menu = std::make_shared<ZTMenu>();
    // JIRA comes last, behind another submenu and a separator, so a search for it has to pass
    // both.
    menu->addItems({projectsItem, ZTMenuItem::separatorItem(), jiraItem});
    return menu;
}

} // namespace

TEST(ZTMenu, KeepsItemsInOrderAndSkipsNothingButNull)
{
    ZTMenu menu(QStringLiteral("Vek"));
    menu.addItem(item(QStringLiteral("Start")));
    // Null is dropped without leaving a gap: four entries are offered in all, three are kept, and
    // "Quit Vek" lands at index 2.
    menu.addItems({item(QStringLiteral("Post Time")), nullptr, item(QStringLiteral("Quit Vek"))});
    ASSERT_EQ(menu.numberOfItems(), 3);
    EXPECT_EQ(menu.itemAtIndex(0)->title(), QStringLiteral("Start"));
    EXPECT_EQ(menu.itemAtIndex(2)->title(), QStringLiteral("Quit Vek"));
    // An index outside the range, here one past the end and below that a negative one, gives null.
    EXPECT_EQ(menu.itemAtIndex(3), nullptr);
    EXPECT_EQ(menu.itemAtIndex(-1), nullptr);
    EXPECT_EQ(menu.indexOfItem(menu.itemAtIndex(1)), 1);

    menu.removeAllItems();
    EXPECT_EQ(menu.numberOfItems(), 0);
}

TEST(ZTMenu, FindsItemsByTagTitleAndPath)
{
    const auto menu = accountsMenu();
    EXPECT_EQ(menu->itemWithTitle(QStringLiteral("JIRA"))->title(), QStringLiteral("JIRA"));
    EXPECT_EQ(menu->itemWithTitle(QStringLiteral("Login")), nullptr) << "only the top level";
    // Tag 7 belongs to Login, two submenus down, and a search by tag does not descend.
    EXPECT_EQ(menu->itemWithTag(7), nullptr);
    EXPECT_EQ(menu->itemWithTitle(QString()), nullptr) << "separators have no title to find";

    const auto login = menu->itemAtPath(
        {QStringLiteral("JIRA"), QStringLiteral("Website"), QStringLiteral("Login")});
    ASSERT_NE(login, nullptr);
    EXPECT_EQ(login->tag(), 7);
    // A path has to name each level: this one leaves out Website. The next one goes on below
    // Login, which has no submenu. Both give null.
    EXPECT_EQ(menu->itemAtPath({QStringLiteral("JIRA"), QStringLiteral("Login")}), nullptr);
    EXPECT_EQ(menu->itemAtPath({QStringLiteral("JIRA"), QStringLiteral("Website"),
                  QStringLiteral("Login"), QStringLiteral("deeper")}),
        nullptr);
    // Unlike the searches by title and tag, this one descends. It compares identity, so another
    // item titled "Login" is not found.
    EXPECT_TRUE(menu->containsItem(login));
    EXPECT_FALSE(menu->containsItem(item(QStringLiteral("Login"))));
}

TEST(ZTMenu, AutoenablingDisablesItemsThatDoNothing)
{
    auto disabledClosure = item(QStringLiteral("Post All Times"));
    disabledClosure->setEnabled(false);
    struct Case {
        const char *name;
        std::shared_ptr<ZTMenuItem> item;
        bool enabledWithAutoenabling;
        bool enabledWithout;
    };
    // An item's own switch and being a separator count under both settings; being actionable
    // matters just while autoenabling is on. The plain item shows the difference: false with it,
    // true without.
    const Case cases[] = {
        {"closure", item(QStringLiteral("Synchronize Now")), true, true},
        {"plain item", std::make_shared<ZTMenuItem>(QStringLiteral("No Project Selected")), false,
            true},
        {"switched off", disabledClosure, false, false},
        {"separator", ZTMenuItem::separatorItem(), false, false},
    };
    ZTMenu menu;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        menu.setAutoenablesItems(true);
        // The items were not added to this menu. The answer depends on the item passed in and on
        // the setting at the time of the call.
        EXPECT_EQ(menu.isItemEnabled(*c.item), c.enabledWithAutoenabling);
        menu.setAutoenablesItems(false);
        EXPECT_EQ(menu.isItemEnabled(*c.item), c.enabledWithout);
    }
}

} // namespace ZTMenuTestFile
} // namespace
