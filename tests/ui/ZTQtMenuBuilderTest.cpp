#include "ui/ZTQtMenuBuilder.h"
#include "ztcore/ZTMenu.h"
#include "ztcore/ZTMenuItem.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMenu>

#include <gtest/gtest.h>

#include <memory>

namespace {

std::shared_ptr<ZTMenuItem> closureItem(const QString &title, std::function<void()> handler)
{
    return std::make_shared<ZTMenuItem>(title, std::move(handler));
}

QStringList texts(const QMenu &menu)
{
    QStringList result;
    for (const QAction *action : menu.actions())
        result.append(action->isSeparator() ? QStringLiteral("---") : action->text());
    return result;
}

QAction *actionNamed(const QMenu &menu, const QString &text)
{
    for (QAction *action : menu.actions()) {
        if (action->text() == text)
            return action;
    }
    return nullptr;
}

} // namespace

TEST(ZTQtMenuBuilder, TriggeringAnActionRunsItsClosure)
{
    QStringList chosen;
    auto model = std::make_shared<ZTMenu>(QStringLiteral("Vek"));
    model->addItems({closureItem(QStringLiteral("Start Timer"), [&] { chosen << "start"; }),
        ZTMenuItem::separatorItem(),
        closureItem(QStringLiteral("Post Time"), [&] { chosen << "post"; })});

    std::unique_ptr<QMenu> menu(ZTQtMenuBuilder::buildMenu(model));
    EXPECT_EQ(menu->title(), QStringLiteral("Vek"));
    EXPECT_EQ(texts(*menu),
        (QStringList {
            QStringLiteral("Start Timer"), QStringLiteral("---"), QStringLiteral("Post Time")}));
    actionNamed(*menu, QStringLiteral("Post Time"))->trigger();
    actionNamed(*menu, QStringLiteral("Start Timer"))->trigger();
    EXPECT_EQ(chosen, (QStringList {QStringLiteral("post"), QStringLiteral("start")}));
}

TEST(ZTQtMenuBuilder, SubmenusAreBuiltFromTheirModels)
{
    bool chosen = false;
    auto website = std::make_shared<ZTMenu>();
    website->addItem(closureItem(QStringLiteral("Login"), [&] { chosen = true; }));
    auto websiteItem = std::make_shared<ZTMenuItem>(QStringLiteral("Website (1)"));
    websiteItem->setSubmenu(website);
    auto model = std::make_shared<ZTMenu>();
    model->addItem(websiteItem);

    std::unique_ptr<QMenu> menu(ZTQtMenuBuilder::buildMenu(model));
    QAction *websiteAction = actionNamed(*menu, QStringLiteral("Website (1)"));
    ASSERT_NE(websiteAction, nullptr);
    ASSERT_NE(websiteAction->menu(), nullptr);
    EXPECT_TRUE(websiteAction->isEnabled());
    QAction *login = actionNamed(*websiteAction->menu(), QStringLiteral("Login"));
    ASSERT_NE(login, nullptr);
    login->trigger();
    EXPECT_TRUE(chosen);
}

TEST(ZTQtMenuBuilder, ItemsShowTheirModelState)
{
    int runs = 0;
    auto switchedOff = closureItem(QStringLiteral("Post All Times"), [&] { ++runs; });
    switchedOff->setEnabled(false);
    auto current = closureItem(QStringLiteral("Website"), [] {});
    current->setState(ZTMenuItem::State::on);
    current->setToolTip(QStringLiteral("JIRA ➔ Website"));
    auto mixed = closureItem(QStringLiteral("Design"), [] {});
    mixed->setState(ZTMenuItem::State::mixed);
    auto quit = std::make_shared<ZTMenuItem>(QStringLiteral("Quit Vek"), [] {});
    quit->setKeyEquivalent(QStringLiteral("q"));
    auto indented = closureItem(QStringLiteral("Task"), [] {});
    indented->setIndentationLevel(1);

    auto model = std::make_shared<ZTMenu>();
    model->addItems({switchedOff, std::make_shared<ZTMenuItem>(QStringLiteral("No Projects")),
        current, mixed, quit, indented});
    std::unique_ptr<QMenu> menu(ZTQtMenuBuilder::buildMenu(model));

    QAction *off = actionNamed(*menu, QStringLiteral("Post All Times"));
    EXPECT_FALSE(off->isEnabled());
    off->trigger(); // a disabled action does not fire
    EXPECT_EQ(runs, 0);
    EXPECT_FALSE(actionNamed(*menu, QStringLiteral("No Projects"))->isEnabled());

    QAction *on = actionNamed(*menu, QStringLiteral("Website"));
    EXPECT_TRUE(on->isCheckable());
    EXPECT_TRUE(on->isChecked());
    EXPECT_EQ(on->toolTip(), QStringLiteral("JIRA ➔ Website"));
    EXPECT_TRUE(menu->toolTipsVisible());
    QAction *partly = actionNamed(*menu, QStringLiteral("Design"));
    EXPECT_TRUE(partly->isCheckable());
    EXPECT_FALSE(partly->isChecked());
    EXPECT_FALSE(off->isCheckable()) << "only marked items show a mark";

    EXPECT_EQ(actionNamed(*menu, QStringLiteral("Quit Vek"))->shortcut(),
        QKeySequence(Qt::CTRL | Qt::Key_Q));
    EXPECT_NE(actionNamed(*menu, QStringLiteral("    Task")), nullptr);
}

TEST(ZTQtMenuBuilder, AlternateShowsInPlaceOfItsItemWhileAltIsHeld)
{
    int posts = 0;
    auto project = closureItem(QStringLiteral("Website"), [] {});
    auto alternate = closureItem(QStringLiteral("Post time for 'Website'"), [&] { ++posts; });
    alternate->setAlternate(true);
    alternate->setKeyEquivalentModifierMask(ZTMenuItem::Modifier::option);
    auto model = std::make_shared<ZTMenu>();
    model->addItems({project, alternate});

    std::unique_ptr<QMenu> menu(ZTQtMenuBuilder::buildMenu(model));
    menu->popup(QPoint(0, 0));
    QAction *primaryAction = actionNamed(*menu, QStringLiteral("Website"));
    QAction *alternateAction = actionNamed(*menu, QStringLiteral("Post time for 'Website'"));
    ASSERT_NE(alternateAction, nullptr);
    EXPECT_TRUE(primaryAction->isVisible());
    EXPECT_FALSE(alternateAction->isVisible());

    // As the window system sends them: the modifiers held before the key changed.
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Alt, Qt::NoModifier);
    QApplication::sendEvent(menu.get(), &press);
    EXPECT_FALSE(primaryAction->isVisible());
    EXPECT_TRUE(alternateAction->isVisible());
    EXPECT_TRUE(menu->isVisible()) << "Alt does not close the menu";
    alternateAction->trigger();
    EXPECT_EQ(posts, 1);

    QKeyEvent release(QEvent::KeyRelease, Qt::Key_Alt, Qt::AltModifier);
    QApplication::sendEvent(menu.get(), &release);
    EXPECT_TRUE(primaryAction->isVisible());
    EXPECT_FALSE(alternateAction->isVisible());
}

TEST(ZTQtMenuBuilder, PopulateReplacesAnEarlierBuild)
{
    QStringList chosen;
    auto first = std::make_shared<ZTMenu>();
    auto submenu = std::make_shared<ZTMenu>();
    submenu->addItem(closureItem(QStringLiteral("Old"), [] {}));
    auto holder = std::make_shared<ZTMenuItem>(QStringLiteral("Recent Projects"));
    holder->setSubmenu(submenu);
    first->addItems({holder, closureItem(QStringLiteral("Stop Timer"), [] {})});

    QMenu tray;
    ZTQtMenuBuilder::populate(&tray, first);
    std::weak_ptr<ZTMenu> firstModel = first;
    first.reset();
    EXPECT_FALSE(firstModel.expired()) << "the built menu keeps its model";

    auto second = std::make_shared<ZTMenu>();
    second->addItem(closureItem(QStringLiteral("Start Timer"), [&] { chosen << "start"; }));
    ZTQtMenuBuilder::populate(&tray, second);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

    EXPECT_EQ(texts(tray), QStringList {QStringLiteral("Start Timer")});
    EXPECT_TRUE(firstModel.expired()) << "the earlier model goes with its build";
    EXPECT_TRUE(tray.findChildren<QMenu *>().isEmpty());
    tray.actions().first()->trigger();
    EXPECT_EQ(chosen, QStringList {QStringLiteral("start")});
}

TEST(ZTQtMenuBuilder, ThrowingClosureIsLoggedNotFatal)
{
    auto model = std::make_shared<ZTMenu>();
    model->addItem(closureItem(QStringLiteral("Post Time"), [] { throw std::runtime_error("x"); }));
    std::unique_ptr<QMenu> menu(ZTQtMenuBuilder::buildMenu(model));
    menu->actions().first()->trigger();
    SUCCEED();
}
