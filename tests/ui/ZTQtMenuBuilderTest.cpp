#include "ui/ZTQtMenuBuilder.h"
#include "ztcore/ZTMenu.h"
#include "ztcore/ZTMenuItem.h"

#include <QApplication>
#include <QGuiApplication>
#include <QImage>
#include <QKeyEvent>
#include <QKeySequence>
#include <QMenu>
#include <QScreen>

#include <gtest/gtest.h>

#include <algorithm>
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

std::shared_ptr<ZTMenuItem> styledItem(
    const QString &name, const QString &time, std::function<void()> handler)
{
    const QString timePart = QStringLiteral(" \u2014 ") + time;
    auto item = closureItem(name + timePart, std::move(handler));
    item->setAttributedTitle({{name, false}, {timePart, true}});
    return item;
}

void press(QWidget *widget, Qt::Key key)
{
    QKeyEvent event(QEvent::KeyPress, key, Qt::NoModifier);
    QApplication::sendEvent(widget, &event);
}

// The darkest grey of each column of the text drawn in an item, from left to right.
QList<int> inkColumns(const QImage &image, const QRect &item)
{
    // Clear of the menu's frame.
    const QRect rect = item.adjusted(2, 2, -2, -2);
    QList<int> columns;
    for (int x = rect.left(); x <= rect.right(); ++x) {
        int darkest = 255;
        for (int y = rect.top(); y <= rect.bottom(); ++y)
            darkest = std::min(darkest, qGray(image.pixel(x, y)));
        if (darkest < 200)
            columns.append(darkest);
    }
    return columns;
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
    auto website = std::make_shared<ZTMenu>(QStringLiteral("Website"));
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
    // A submenu is filled when it is about to show, not before: a large tree
    // costs only what is opened.
    EXPECT_TRUE(websiteAction->menu()->actions().isEmpty());
    Q_EMIT websiteAction->menu()->aboutToShow();
    Q_EMIT websiteAction->menu()->aboutToShow();
    ASSERT_EQ(websiteAction->menu()->actions().size(), 1) << "filled once";
    EXPECT_EQ(websiteAction->text(), QStringLiteral("Website (1)"));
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

TEST(ZTQtMenuBuilder, SecondaryTitlePartIsDrawnGrey)
{
    auto model = std::make_shared<ZTMenu>();
    model->addItems({closureItem(QStringLiteral("Login \u2014 00:01:05"), [] {}),
        styledItem(QStringLiteral("Login"), QStringLiteral("00:01:05"), [] {})});
    std::unique_ptr<QMenu> menu(ZTQtMenuBuilder::buildMenu(model));
    menu->popup(QPoint(400, 400));
    ASSERT_EQ(menu->actions().size(), 2);
    EXPECT_EQ(menu->actions().at(0)->text(), menu->actions().at(1)->text());
    const QImage image = menu->grab().toImage().scaled(menu->size());

    const QList<int> plain = inkColumns(image, menu->actionGeometry(menu->actions().at(0)));
    const QList<int> styled = inkColumns(image, menu->actionGeometry(menu->actions().at(1)));
    ASSERT_GE(plain.size(), 20);
    ASSERT_GE(styled.size(), 20);
    const auto darkest = [](const QList<int> &columns) {
        return *std::min_element(columns.begin(), columns.end());
    };
    // The name keeps the text colour; the digits at the end turn grey.
    EXPECT_LT(darkest(plain.first(6)), 90);
    EXPECT_EQ(styled.first(6), plain.first(6));
    EXPECT_LT(darkest(plain.last(6)), 90);
    EXPECT_GE(darkest(styled.last(6)), 100);
    EXPECT_LE(darkest(styled.last(6)), 140);
}

TEST(ZTQtMenuBuilder, StyledItemsKeepKeyboardChecksAndSubmenus)
{
    QStringList chosen;
    auto current = styledItem(QStringLiteral("Login"), QStringLiteral("00:01:05"),
        [&] { chosen << QStringLiteral("login"); });
    current->setState(ZTMenuItem::State::on);
    auto tasks = std::make_shared<ZTMenu>();
    tasks->addItem(styledItem(QStringLiteral("Deploy"), QStringLiteral("00:00:09"),
        [&] { chosen << QStringLiteral("deploy"); }));
    auto site = std::make_shared<ZTMenuItem>(QStringLiteral("Site (1)"));
    site->setSubmenu(tasks);
    auto model = std::make_shared<ZTMenu>();
    model->addItems({current, site});

    std::unique_ptr<QMenu> menu(ZTQtMenuBuilder::buildMenu(model));
    QAction *login = menu->actions().at(0);
    EXPECT_TRUE(login->isCheckable());
    EXPECT_TRUE(login->isChecked());
    menu->popup(QPoint(400, 400));
    press(menu.get(), Qt::Key_Down);
    EXPECT_EQ(menu->activeAction(), login);
    press(menu.get(), Qt::Key_Return);
    EXPECT_EQ(chosen, QStringList {QStringLiteral("login")});

    menu->popup(QPoint(400, 400));
    press(menu.get(), Qt::Key_Down);
    press(menu.get(), Qt::Key_Down);
    QAction *siteAction = menu->activeAction();
    ASSERT_NE(siteAction, nullptr);
    ASSERT_NE(siteAction->menu(), nullptr);
    press(menu.get(), Qt::Key_Right);
    QMenu *submenu = siteAction->menu();
    EXPECT_TRUE(submenu->isVisible());
    EXPECT_NE(submenu->activeAction(), nullptr);
    press(submenu, Qt::Key_Return);
    EXPECT_EQ(chosen, (QStringList {QStringLiteral("login"), QStringLiteral("deploy")}));
}

TEST(ZTQtMenuBuilder, AnAmpersandInANameIsShownNotTakenForAMnemonic)
{
    const QString names[] = {QStringLiteral("\u65e5\u672c\u8a9e & <XML>"), QStringLiteral("R&D"),
        QStringLiteral("Tom && Jerry &"), QStringLiteral("&Start")};
    for (const QString &name : names) {
        SCOPED_TRACE(name.toStdString());
        auto submenu = std::make_shared<ZTMenu>(name);
        submenu->addItem(closureItem(name, [] {}));
        auto model = std::make_shared<ZTMenu>(name);
        model->addItem(closureItem(name, [] {}));
        auto parent = closureItem(name, {});
        parent->setSubmenu(submenu);
        model->addItem(parent);
        std::unique_ptr<QMenu> menu(ZTQtMenuBuilder::buildMenu(model));

        QMenu *built = menu->actions().at(1)->menu();
        ASSERT_NE(built, nullptr);
        ZTQtMenuBuilder::fillSubmenu(built);
        for (const QString &text : {menu->actions().at(0)->text(), menu->actions().at(1)->text(),
                 menu->title(), built->title(), built->actions().at(0)->text()}) {
            // Qt shows "&&" as "&" and underlines nothing.
            EXPECT_TRUE(QKeySequence::mnemonic(text).isEmpty()) << text.toStdString();
            EXPECT_EQ(QString(text).replace(QLatin1String("&&"), QLatin1String("&")), name);
        }
    }
}

TEST(ZTQtMenuBuilder, TheGreyPartStaysInPlaceAfterAmpersandsInTheName)
{
    const QString name = QStringLiteral("A&B&C&D&E&F");
    auto model = std::make_shared<ZTMenu>();
    model->addItems(
        {closureItem(name, [] {}), closureItem(name + QStringLiteral(" \u2014 00:01:05"), [] {}),
            styledItem(name, QStringLiteral("00:01:05"), [] {})});
    std::unique_ptr<QMenu> menu(ZTQtMenuBuilder::buildMenu(model));
    menu->popup(QPoint(400, 400));
    const QImage image = menu->grab().toImage().scaled(menu->size());
    const auto ink = [&](int row) {
        return inkColumns(image, menu->actionGeometry(menu->actions().at(row)));
    };
    // The whole name keeps the text colour; only the time turns grey.
    const qsizetype nameColumns = ink(0).size();
    ASSERT_GE(nameColumns, 20);
    const QList<int> plain = ink(1);
    const QList<int> styled = ink(2);
    ASSERT_GT(styled.size(), nameColumns + 6);
    EXPECT_EQ(styled.first(nameColumns), plain.first(nameColumns));
    EXPECT_GE(*std::min_element(styled.end() - 6, styled.end()), 100);
}

TEST(ZTQtMenuBuilder, AMenuTallerThanTheScreenScrollsInOneColumnOnTheScreen)
{
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    auto projects = std::make_shared<ZTMenu>(QStringLiteral("Redmine"));
    for (int index = 0; index < 119; ++index)
        projects->addItem(closureItem(QStringLiteral("Project %1").arg(index), [] {}));
    projects->addItem(ZTMenuItem::separatorItem());
    bool synchronized = false;
    projects->addItem(closureItem(QStringLiteral("Synchronize Now"), [&] { synchronized = true; }));
    auto model = std::make_shared<ZTMenu>();
    auto account = closureItem(QStringLiteral("Redmine"), {});
    account->setSubmenu(projects);
    model->addItem(account);
    std::unique_ptr<QMenu> menu(ZTQtMenuBuilder::buildMenu(model));
    QMenu *submenu = menu->actions().first()->menu();
    ASSERT_NE(submenu, nullptr);

    for (const QPoint &at : {screen.topLeft(), screen.center(), screen.bottomRight()}) {
        submenu->popup(at);
        // Qt lays a menu that starts at the screen's corner a pixel or two in.
        EXPECT_TRUE(screen.adjusted(-2, -2, 2, 2).contains(submenu->geometry()))
            << submenu->geometry().x() << "," << submenu->geometry().y() << " "
            << submenu->geometry().width() << "x" << submenu->geometry().height() << " on "
            << screen.width() << "x" << screen.height() << " at " << at.x() << "," << at.y();
        // One column: every item starts at the same left edge.
        const int left = submenu->actionGeometry(submenu->actions().first()).left();
        for (QAction *action : submenu->actions())
            EXPECT_EQ(submenu->actionGeometry(action).left(), left);
        submenu->hide();
    }

    // The account's commands below the list are reached from the keyboard.
    submenu->popup(screen.topLeft());
    press(submenu, Qt::Key_End);
    EXPECT_EQ(submenu->activeAction()->text(), QStringLiteral("Synchronize Now"));
    press(submenu, Qt::Key_Return);
    EXPECT_TRUE(synchronized);
}

// Asking for the held keys is a round trip to the display server: one opening of
// a menu and its submenus asks once, however many alternates they hold.
TEST(ZTQtMenuBuilder, TheHeldKeysAreAskedForOncePerOpening)
{
    int asks = 0;
    Qt::KeyboardModifiers held = Qt::AltModifier;
    ZTQtMenuBuilder::setHeldKeysReader([&] {
        ++asks;
        return held;
    });
    const auto level = [](const QString &name, std::shared_ptr<ZTMenu> below) {
        auto menu = std::make_shared<ZTMenu>(name);
        for (int index = 0; index < 3; ++index) {
            menu->addItem(closureItem(name + QString::number(index), [] {}));
            auto alternate =
                closureItem(QStringLiteral("Post ") + name + QString::number(index), [] {});
            alternate->setAlternate(true);
            alternate->setKeyEquivalentModifierMask(ZTMenuItem::Modifier::option);
            menu->addItem(alternate);
        }
        if (below) {
            auto holder = std::make_shared<ZTMenuItem>(below->title());
            holder->setSubmenu(below);
            menu->addItem(holder);
        }
        return menu;
    };
    const auto model = level(QStringLiteral("top"),
        level(QStringLiteral("middle"), level(QStringLiteral("leaf"), nullptr)));
    std::unique_ptr<QMenu> menu(ZTQtMenuBuilder::buildMenu(model));
    EXPECT_EQ(asks, 0) << "building asks nothing";

    struct Row {
        const char *name;
        Qt::KeyboardModifiers held;
    };
    const Row rows[] = {{"with Alt held", Qt::AltModifier}, {"with nothing held", Qt::NoModifier}};
    int opening = 0;
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        held = row.held;
        ++opening;
        menu->popup(QPoint(0, 0));
        QMenu *shown = menu.get();
        QList<QMenu *> open;
        for (const QString &name :
            {QStringLiteral("top"), QStringLiteral("middle"), QStringLiteral("leaf")}) {
            if (shown != menu.get()) {
                Q_EMIT shown->aboutToShow();
                shown->popup(QPoint(10, 10));
            }
            open.prepend(shown);
            EXPECT_EQ(actionNamed(*shown, name + QStringLiteral("1"))->isVisible(), !row.held);
            EXPECT_EQ(actionNamed(*shown, QStringLiteral("Post ") + name + QStringLiteral("1"))
                          ->isVisible(),
                bool(row.held));
            if (QAction *below = shown->actions().last(); below->menu())
                shown = below->menu();
        }
        EXPECT_EQ(asks, opening);
        for (QMenu *level : open)
            level->hide();
    }
    ZTQtMenuBuilder::setHeldKeysReader([] { return QGuiApplication::queryKeyboardModifiers(); });
}
