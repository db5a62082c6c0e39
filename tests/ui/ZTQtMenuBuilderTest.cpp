/*
 * Checks how ZTQtMenuBuilder turns a ZTMenu model into a QMenu: its texts, marks, shortcuts,
 * submenus, colours and its place on the screen. Building makes the actions of the top level only.
 * A submenu follows in two steps, made by submenu() or by reaching its item, and filled by
 * fillSubmenu() or by the aboutToShow signal, so a test that looks inside one has to go through
 * both. populate() rebuilds a menu in place and its leftovers may be deleted late, so tests send
 * the deferred deletions before they count. Colours are read from a grab of the drawn menu, column
 * by column.
 */
#include "ui/ZTQtMenuBuilder.h"
#include "support/ZTProcessEvents.h"
#include "ztcore/ZTMenu.h"
#include "ztcore/ZTMenuItem.h"
#include "ztcore/ZTString.h"

#include <QApplication>
#include <QGuiApplication>
#include <QImage>
#include <QKeyEvent>
#include <QKeySequence>
#include <QMenu>
#include <QMouseEvent>
#include <QScreen>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>

namespace {
namespace ZTQtMenuBuilderTestFile {

namespace {

// An empty handler is allowed too and is used below for items that only open a submenu.
std::shared_ptr<ZTMenuItem> closureItem(const QString &title, std::function<void()> handler)
{
    return std::make_shared<ZTMenuItem>(title, std::move(handler));
}

// Gives the texts as Qt holds them, that is with doubled ampersands and leading spaces for
// indentation, where the model has the bare title.
QStringList texts(const QMenu &menu)
{
    QStringList result;
    for (const QAction *action : menu.actions())
        result.append(action->isSeparator() ? QStringLiteral("---") : action->text());
    return result;
}

// Finds hidden actions as well, which the tests on alternates rely on. The text has to be the
// escaped one, and null means that there is no such action.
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

// Delivers the press directly to the widget and returns when it has been handled. Keyboard focus
// plays no part, so the caller has to name the menu that is meant to react.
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
    // Keeps only columns with a pixel darker than 200, which presumes dark text on a light
    // background. Blank columns between letters leave no entry, so an index counts inked columns
    // and is not an x position. That is why the first and the last six entries stand for the start
    // and the end of the text.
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

// Triggers the later item first, so "post" before "start" shows that each action runs its own
// closure.
TEST(ZTQtMenuBuilder, TriggeringAnActionRunsItsClosure)
{
    QStringList chosen;
    auto model = std::make_shared<ZTMenu>(QStringLiteral("Vek"));
    model->addItems({closureItem(QStringLiteral("Start Timer"), [&] { chosen << "start"; }),
        ZTMenuItem::separatorItem(),
        closureItem(QStringLiteral("Post Time"), [&] { chosen << "post"; })});

    // The caller owns the built menu. Declared after the list of choices, it is destroyed before
    // that list, to which its closures refer.
    std::unique_ptr<QMenu> menu(ZTQtMenuBuilder::buildMenu(model));
    EXPECT_EQ(menu->title(), QStringLiteral("Vek"));
    EXPECT_EQ(texts(*menu),
        (QStringList {
            QStringLiteral("Start Timer"), QStringLiteral("---"), QStringLiteral("Post Time")}));
    actionNamed(*menu, QStringLiteral("Post Time"))->trigger();
    actionNamed(*menu, QStringLiteral("Start Timer"))->trigger();
    EXPECT_EQ(chosen, (QStringList {QStringLiteral("post"), QStringLiteral("start")}));
}

// Follows a submenu through its stages: absent after the build, present but empty after submenu(),
// filled by the first aboutToShow. Repeating a step must give the same menu and must not add the
// items again.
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
    EXPECT_TRUE(websiteAction->isEnabled());
    // A submenu is made when its item is hovered and filled when it is about to
    // show, not before: a large tree costs only what is opened.
    EXPECT_EQ(websiteAction->menu(), nullptr);
    QMenu *submenu = ZTQtMenuBuilder::submenu(websiteAction);
    ASSERT_NE(submenu, nullptr);
    EXPECT_EQ(websiteAction->menu(), submenu);
    EXPECT_EQ(ZTQtMenuBuilder::submenu(websiteAction), submenu) << "made once";
    EXPECT_TRUE(submenu->actions().isEmpty());
    // Qt emits this signal just before it shows a menu. Emitting it by hand tests the filling
    // without opening anything.
    Q_EMIT submenu->aboutToShow();
    Q_EMIT submenu->aboutToShow();
    ASSERT_EQ(submenu->actions().size(), 1) << "filled once";
    // Giving the action a submenu must not change its text to the title of the submenu's model,
    // which is "Website" without the count.
    EXPECT_EQ(websiteAction->text(), QStringLiteral("Website (1)"));
    QAction *login = actionNamed(*submenu, QStringLiteral("Login"));
    ASSERT_NE(login, nullptr);
    login->trigger();
    EXPECT_TRUE(chosen);
}

// Puts one item of each kind into a single menu and looks each up by its text: switched off, text
// only, checked, mixed, with a key and indented.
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
    // "No Projects" has neither a handler nor a submenu. That alone makes its action disabled,
    // since nothing here switches it off.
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
    // QMenu shows the tool tips of its actions only when this property is on, so setting the text
    // on the action would not be enough.
    EXPECT_TRUE(menu->toolTipsVisible());
    // A QAction is either checked or not, so the mixed state comes out as checkable without the
    // mark. It still differs from an unmarked item, which is not checkable at all.
    QAction *partly = actionNamed(*menu, QStringLiteral("Design"));
    EXPECT_TRUE(partly->isCheckable());
    EXPECT_FALSE(partly->isChecked());
    EXPECT_FALSE(off->isCheckable()) << "only marked items show a mark";

    // Only the key was set on this item. The modifier a new item starts with is command, which
    // becomes Ctrl.
    EXPECT_EQ(actionNamed(*menu, QStringLiteral("Quit Vek"))->shortcut(),
        QKeySequence(Qt::CTRL | Qt::Key_Q));
    // One level of indentation becomes four spaces in front of the title.
    EXPECT_NE(actionNamed(*menu, QStringLiteral("    Task")), nullptr);
}

// Command and control both become Ctrl, and option becomes Alt. The case of the letter is ignored,
// so "q" and "Q" both give Ctrl+Q, and Shift comes from the mask alone. Characters outside ASCII
// and key names such as "F5" work as well, and an empty key gives no shortcut whatever its mask
// says.
TEST(ZTQtMenuBuilder, KeyEquivalentsBecomeShortcuts)
{
    using Modifier = ZTMenuItem::Modifier;
    struct Case {
        QString key;
        ZTMenuItem::Modifiers mask;
        QKeySequence shortcut;
    };
    const Case cases[] = {
        {QStringLiteral("q"), Modifier::command, QKeySequence(Qt::CTRL | Qt::Key_Q)},
        {QStringLiteral("Q"), Modifier::command, QKeySequence(Qt::CTRL | Qt::Key_Q)},
        {QStringLiteral(","), Modifier::command, QKeySequence(Qt::CTRL | Qt::Key_Comma)},
        {QStringLiteral("1"), Modifier::option | Modifier::shift,
            QKeySequence(Qt::ALT | Qt::SHIFT | Qt::Key_1)},
        {QStringLiteral("~"), Modifier::control, QKeySequence(Qt::CTRL | Qt::Key_AsciiTilde)},
        {QStringLiteral("\u00e9"), Modifier::command, QKeySequence(Qt::CTRL | Qt::Key_Eacute)},
        {QStringLiteral("F5"), Modifier::command, QKeySequence(Qt::CTRL | Qt::Key_F5)},
        {QString(), Modifier::command, QKeySequence()},
    };
    for (const Case &row : cases) {
        SCOPED_TRACE(row.key.toStdString());
        auto item = closureItem(QStringLiteral("Item"), [] {});
        item->setKeyEquivalent(row.key);
        item->setKeyEquivalentModifierMask(row.mask);
        auto model = std::make_shared<ZTMenu>();
        model->addItem(item);
        std::unique_ptr<QMenu> menu(ZTQtMenuBuilder::buildMenu(model));
        EXPECT_EQ(menu->actions().at(0)->shortcut(), row.shortcut);
    }
}

// The alternate takes the place of the item before it while Alt is down. Both stay actions of the
// menu the whole time and only their visibility changes, and the swap has to happen in a menu that
// is already open.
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

    // The mirror image of the press: the modifiers still name Alt although it is being let go.
    // Reading them as the new state would show the wrong item both times, so the key itself has to
    // count.
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_Alt, Qt::AltModifier);
    QApplication::sendEvent(menu.get(), &release);
    EXPECT_TRUE(primaryAction->isVisible());
    EXPECT_FALSE(alternateAction->isVisible());
}

// Fills the same QMenu twice. After the second time nothing of the first build may be left: no
// action, no submenu and no hold on the earlier model.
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
    // Watches the model without owning it. Once reset() has dropped the test's own pointer, only
    // the built menu can still be keeping it alive.
    std::weak_ptr<ZTMenu> firstModel = first;
    first.reset();
    EXPECT_FALSE(firstModel.expired()) << "the built menu keeps its model";

    auto second = std::make_shared<ZTMenu>();
    second->addItem(closureItem(QStringLiteral("Start Timer"), [&] { chosen << "start"; }));
    ZTQtMenuBuilder::populate(&tray, second);
    // No event loop runs here, so objects given to deleteLater() would stay. This sends their
    // deletion events at once, and nullptr means for every object.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

    EXPECT_EQ(texts(tray), QStringList {QStringLiteral("Start Timer")});
    EXPECT_TRUE(firstModel.expired()) << "the earlier model goes with its build";
    EXPECT_TRUE(tray.findChildren<QMenu *>().isEmpty());
    tray.actions().first()->trigger();
    EXPECT_EQ(chosen, QStringList {QStringLiteral("start")});
}

// A menu tells of its submenus' chosen actions too, and a chosen item may
// rebuild the very menu it sits in.
TEST(ZTQtMenuBuilder, AChosenItemRunsOnceWhereverItSitsAndMayRebuildItsMenu)
{
    QStringList chosen;
    QMenu tray;
    // The items of the model call this function and the function in turn builds the model, so it
    // is declared first and assigned after. The items look it up only when they are chosen.
    std::function<void()> rebuild;
    // Makes a new tree at each call. The suffix in two of the titles tells the builds apart,
    // "Start" from "Start again", while "Site" stays the same.
    const auto model = [&](const QString &suffix) {
        auto deep = std::make_shared<ZTMenu>(QStringLiteral("Deep"));
        deep->addItem(closureItem(QStringLiteral("Login"), [&] { chosen << "login"; }));
        auto site = std::make_shared<ZTMenuItem>(QStringLiteral("Site"));
        site->setSubmenu(deep);
        auto top = std::make_shared<ZTMenu>();
        top->addItems({closureItem(QStringLiteral("Start") + suffix, [&] { chosen << "start"; }),
            site, ZTMenuItem::separatorItem(), closureItem(QStringLiteral("Rebuild") + suffix, [&] {
                chosen << "rebuild";
                // Replaces the content of the menu while one of its own actions is still being
                // triggered, so that action and this closure have to last until the call returns.
                rebuild();
            })});
        return top;
    };
    rebuild = [&] { ZTQtMenuBuilder::populate(&tray, model(QStringLiteral(" again"))); };
    ZTQtMenuBuilder::populate(&tray, model(QString()));
    // Index 1 is "Site". Its submenu is made and filled by hand, because the menu is not opened
    // here.
    QMenu *deep = ZTQtMenuBuilder::submenu(tray.actions().at(1));
    ASSERT_NE(deep, nullptr);
    ZTQtMenuBuilder::fillSubmenu(deep);

    // If the tray acted on this choice as well as the submenu does, "login" would be in the list
    // twice.
    deep->actions().at(0)->trigger();
    EXPECT_EQ(chosen, QStringList {QStringLiteral("login")}) << "once, by its own level";
    tray.actions().at(0)->trigger();
    tray.actions().at(3)->trigger();
    // Deletes what the rebuild left over, now that the triggering call is finished. The checks
    // after it deal with the new build alone.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(chosen,
        (QStringList {
            QStringLiteral("login"), QStringLiteral("start"), QStringLiteral("rebuild")}));
    EXPECT_EQ(texts(tray),
        (QStringList {QStringLiteral("Start again"), QStringLiteral("Site"), QStringLiteral("---"),
            QStringLiteral("Rebuild again")}));
    // Index 0 is now the action of the second build. Three choices came before it, so the list
    // grows to four.
    tray.actions().at(0)->trigger();
    EXPECT_EQ(chosen.size(), 4);
    EXPECT_EQ(chosen.last(), QStringLiteral("start")) << "the new build's items run";
}

// Qt does not support exceptions that pass through its signal delivery, so the builder has to
// catch this one around the closure. Getting past trigger() is the whole test, and the log entry
// itself is not looked at.
TEST(ZTQtMenuBuilder, ThrowingClosureIsLoggedNotFatal)
{
    auto model = std::make_shared<ZTMenu>();
    model->addItem(closureItem(QStringLiteral("Post Time"), [] { throw std::runtime_error("x"); }));
    std::unique_ptr<QMenu> menu(ZTQtMenuBuilder::buildMenu(model));
    menu->actions().first()->trigger();
    SUCCEED();
}

// Draws the same text twice, once plain and once with the time as its secondary part. The plain
// row serves as the measure, so the two may differ in colour and in nothing else.
TEST(ZTQtMenuBuilder, SecondaryTitlePartIsDrawnGrey)
{
    auto model = std::make_shared<ZTMenu>();
    model->addItems({closureItem(QStringLiteral("Login \u2014 00:01:05"), [] {}),
        styledItem(QStringLiteral("Login"), QStringLiteral("00:01:05"), [] {})});
    std::unique_ptr<QMenu> menu(ZTQtMenuBuilder::buildMenu(model));
    menu->popup(QPoint(400, 400));
    ASSERT_EQ(menu->actions().size(), 2);
    EXPECT_EQ(menu->actions().at(0)->text(), menu->actions().at(1)->text());
    // A grab has the pixels of the device, while actionGeometry() speaks in the menu's own
    // coordinates. Scaling to the menu's size makes the two fit on screens with a scale factor.
    const QImage image = menu->grab().toImage().scaled(menu->size());

    const QList<int> plain = inkColumns(image, menu->actionGeometry(menu->actions().at(0)));
    const QList<int> styled = inkColumns(image, menu->actionGeometry(menu->actions().at(1)));
    // With at least 20 inked columns the first six and the last six cannot overlap, and they lie
    // in the name and in the digits.
    ASSERT_GE(plain.size(), 20);
    ASSERT_GE(styled.size(), 20);
    const auto darkest = [](const QList<int> &columns) {
        return *std::min_element(columns.begin(), columns.end());
    };
    // The name keeps the text colour; the digits at the end turn grey.
    EXPECT_LT(darkest(plain.first(6)), 90);
    // Equal column by column: the name starts in the same way and has the same colours in both
    // rows.
    EXPECT_EQ(styled.first(6), plain.first(6));
    EXPECT_LT(darkest(plain.last(6)), 90);
    // Ordinary text is darker than 90, grey lies from 100 to 140. The upper bound also catches a
    // time that is drawn too faintly.
    EXPECT_GE(darkest(styled.last(6)), 100);
    EXPECT_LE(darkest(styled.last(6)), 140);
}

// Items with a grey part are drawn differently but have to behave like any other: they carry the
// check mark, and the arrow keys and Return work on them, in submenus too.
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

    // Return chose an item and thereby closed the menu, so it is opened again. The selection
    // starts afresh, and two presses of Down lead to the second item.
    menu->popup(QPoint(400, 400));
    press(menu.get(), Qt::Key_Down);
    press(menu.get(), Qt::Key_Down);
    QAction *siteAction = menu->activeAction();
    ASSERT_NE(siteAction, nullptr);
    // Nothing called submenu() here: moving the selection onto the item by keyboard was enough to
    // make it.
    ASSERT_NE(siteAction->menu(), nullptr);
    press(menu.get(), Qt::Key_Right);
    QMenu *submenu = siteAction->menu();
    EXPECT_TRUE(submenu->isVisible());
    // Opening with the Right key also selects an entry, without which the Return below would have
    // nothing to choose.
    EXPECT_NE(submenu->activeAction(), nullptr);
    // Addressed to the submenu, since press() goes to the widget it is given and not to whichever
    // menu has the keyboard.
    press(submenu, Qt::Key_Return);
    EXPECT_EQ(chosen, (QStringList {QStringLiteral("login"), QStringLiteral("deploy")}));
}

// A level of projects: leaves, styled leaves and submenus whose levels count
// their builds.
std::shared_ptr<ZTMenu> levelWithSubmenus(int &builds)
{
    // The result has six items, and the hover test relies on their places: "Website (1)" is at
    // index 1 and the disabled "Empty (0)" at index 5.
    auto model = std::make_shared<ZTMenu>(QStringLiteral("Acme"));
    model->addItem(closureItem(QStringLiteral("Admin"), [] {}));
    for (const QString &name : {QStringLiteral("Website"), QStringLiteral("Design & Print")}) {
        auto item = std::make_shared<ZTMenuItem>(name + QStringLiteral(" (1)"));
        // The closure runs only when the items of this level are needed. It takes the name by
        // value, because the loop's own is gone by then, and the counter by reference, so the
        // caller's variable has to outlive the model.
        item->setSubmenu(ZTMenu::lazy(name, [&builds, name] {
            ++builds;
            return QList<std::shared_ptr<ZTMenuItem>> {
                styledItem(name + QStringLiteral(" task"), QStringLiteral("00:00:09"), [] {})};
        }));
        model->addItem(item);
        model->addItem(styledItem(name + QStringLiteral(" leaf"), QStringLiteral("1:05"), [] {}));
    }
    auto disabled = std::make_shared<ZTMenuItem>(QStringLiteral("Empty (0)"));
    disabled->setSubmenu(std::make_shared<ZTMenu>());
    disabled->setEnabled(false);
    model->addItem(disabled);
    return model;
}

// Builds two menus from one model and makes all submenus of only one of them. Opened at the same
// point they have to look alike to the pixel, so leaving a submenu unmade must not cost its arrow
// or its width. Then the mouse moves over the untouched menu.
TEST(ZTQtMenuBuilder, ASubmenuIsMadeWhenHoveredAndLooksTheSameBefore)
{
    int builds = 0;
    const auto model = levelWithSubmenus(builds);
    std::unique_ptr<QMenu> unmade(ZTQtMenuBuilder::buildMenu(model));
    std::unique_ptr<QMenu> made(ZTQtMenuBuilder::buildMenu(model));
    for (QAction *action : made->actions())
        ZTQtMenuBuilder::submenu(action);
    // "Website", "Design & Print" and the disabled "Empty" each get one. The loop also asks for
    // the items without a submenu, which add nothing.
    EXPECT_EQ(made->findChildren<QMenu *>().size(), 3);
    EXPECT_TRUE(unmade->findChildren<QMenu *>().isEmpty()) << "no QMenu before hovering";
    // Making a submenu does not yet ask its lazy model for items. Only filling it does.
    EXPECT_EQ(builds, 0);

    // Same place, same size, same pixels: arrows and all.
    unmade->popup(QPoint(100, 100));
    made->popup(QPoint(100, 100));
    EXPECT_EQ(unmade->sizeHint(), made->sizeHint());
    EXPECT_EQ(unmade->grab().toImage(), made->grab().toImage());
    // Both menus were opened at the same point, and the mouse moves that follow are meant for the
    // other one.
    made->hide();

    // The mouse reaches an item: its submenu is made, shown and filled.
    QAction *website = unmade->actions().at(1);
    ASSERT_EQ(website->text(), QStringLiteral("Website (1)"));
    const QPoint inside = unmade->actionGeometry(website).center();
    // Goes to the item above first, so that the next move really enters a different item.
    QTest::mouseMove(unmade.get(), unmade->actionGeometry(unmade->actions().at(0)).center());
    QTest::mouseMove(unmade.get(), inside);
    // Qt opens a hovered submenu after a short delay, so this handles events until it is visible.
    ASSERT_TRUE(
        ZTProcessEventsUntil([&] { return website->menu() && website->menu()->isVisible(); }));
    // In Qt the title of a menu and the text of its action are the same thing, so the count is
    // included although the model's menu is called "Website".
    EXPECT_EQ(website->menu()->title(), QStringLiteral("Website (1)"));
    EXPECT_EQ(
        texts(*website->menu()), QStringList {QStringLiteral("Website task \u2014 00:00:09")});
    EXPECT_EQ(builds, 1);
    EXPECT_EQ(unmade->findChildren<QMenu *>().size(), 1) << "only the hovered one";
    EXPECT_FALSE(unmade->actions().at(5)->isEnabled());
    unmade->hide();
}

// Each rebuild brings a completely new model. A submenu that is already filled moves over to the
// new action as long as the revision stays the same, and has to be filled again once it has
// changed. The build counter tells moving from filling.
TEST(ZTQtMenuBuilder, ASubmenuMadeOnHoverIsKeptByARebuildOfAnUnchangedLevel)
{
    int revision = 1;
    int builds = 0;
    // Shared by every model the lambda below makes, while the menus and items around it are new
    // each time. Its value is not read here.
    const auto source = std::make_shared<int>(0);
    const auto account = [&] {
        auto item = std::make_shared<ZTMenuItem>(QStringLiteral("Acme"));
        // The arguments are the title, a closure that makes the items, a closure that gives the
        // revision, and the source object. Both closures read the variables of the test when they
        // are called, so a later change of the revision reaches models built before.
        item->setSubmenu(ZTMenu::lazy(
            QStringLiteral("Acme"),
            [&] {
                ++builds;
                return QList<std::shared_ptr<ZTMenuItem>> {
                    closureItem(QStringLiteral("Website %1").arg(revision), [] {})};
            },
            [&] { return quint64(revision); }, source));
        auto model = std::make_shared<ZTMenu>();
        model->addItems({closureItem(QStringLiteral("Start"), [] {}), item});
        return model;
    };
    QMenu tray;
    ZTQtMenuBuilder::populate(&tray, account());
    QMenu *acme = ZTQtMenuBuilder::submenu(tray.actions().at(1));
    ZTQtMenuBuilder::fillSubmenu(acme);
    ASSERT_EQ(texts(*acme), QStringList {QStringLiteral("Website 1")});

    // Rebuilt as the tray opens again: the filled submenu moves over to the new
    // item and outlives the item it was made for.
    ZTQtMenuBuilder::populate(&tray, account());
    // Deletes what belongs to the old action before the comparison. A submenu still tied to that
    // action would go with it.
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_EQ(tray.actions().size(), 2);
    EXPECT_EQ(tray.actions().at(1)->menu(), acme);
    EXPECT_EQ(acme->menuAction(), tray.actions().at(1));
    EXPECT_EQ(acme->title(), QStringLiteral("Acme"));
    // The revision is still 1, so a second filling has nothing to do and the counter stays at 1.
    ZTQtMenuBuilder::fillSubmenu(acme);
    EXPECT_EQ(builds, 1);

    // A change fills it again when it next shows.
    revision = 2;
    ZTQtMenuBuilder::populate(&tray, account());
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // Asks for the submenu again instead of using the earlier pointer, which need not outlive a
    // changed revision. The last check makes sure that only one submenu remains.
    QMenu *changed = ZTQtMenuBuilder::submenu(tray.actions().at(1));
    Q_EMIT changed->aboutToShow();
    EXPECT_EQ(texts(*changed), QStringList {QStringLiteral("Website 2")});
    EXPECT_EQ(tray.findChildren<QMenu *>().size(), 1);
}

// In Qt a single "&" marks the next letter as a mnemonic and "&&" is shown as "&". Every "&" of a
// name has to be doubled in the five places where it appears: both items, both menu titles and the
// item in the submenu.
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

        QMenu *built = ZTQtMenuBuilder::submenu(menu->actions().at(1));
        ASSERT_NE(built, nullptr);
        ZTQtMenuBuilder::fillSubmenu(built);
        for (const QString &text : {menu->actions().at(0)->text(), menu->actions().at(1)->text(),
                 menu->title(), built->title(), built->actions().at(0)->text()}) {
            // Qt shows "&&" as "&" and underlines nothing.
            EXPECT_TRUE(QKeySequence::mnemonic(text).isEmpty()) << text.toStdString();
            // Undoing the doubling must give back the exact name. "Tom && Jerry &" is held as "Tom
            // &&&& Jerry &&", which shows that existing pairs are doubled too.
            EXPECT_EQ(QString(text).replace(QLatin1String("&&"), QLatin1String("&")), name);
        }
    }
}

// The name has 11 characters, but 16 once its five ampersands are doubled for Qt. A position
// counted in one of these texts and used in the other would start the grey in the wrong place.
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
    // Leaves more than six columns behind the name, so the last six belong to the time.
    ASSERT_GT(styled.size(), nameColumns + 6);
    EXPECT_EQ(styled.first(nameColumns), plain.first(nameColumns));
    EXPECT_GE(*std::min_element(styled.end() - 6, styled.end()), 100);
}

// A name of wide letters is cut to the width of the menu's screen: what follows
// it (a project's time, still grey, a parent's count) shows whole, and short
// titles stay as they are.
TEST(ZTQtMenuBuilder, AWideNameIsCutToTheScreenBeforeWhatFollowsIt)
{
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    // Has to stay wider than the screen even after elided(), because the builder's own cut to the
    // screen is what the first three rows check.
    const QString huge =
        ZTString::elided(QStringLiteral("Huge & ") + QString(200000, QLatin1Char('W')));
    const QString time = QStringLiteral(" \u2014 00:01:05");
    const auto parentItem = [](const QString &name) {
        auto item = closureItem(name + QStringLiteral(" (3)"), {});
        item->setSubmenu(std::make_shared<ZTMenu>(name));
        return item;
    };
    auto quit = closureItem(QStringLiteral("Quit"), [] {});
    quit->setKeyEquivalent(QStringLiteral("q"));
    auto model = std::make_shared<ZTMenu>();
    // Rows 0 to 2 carry the huge name as a project, a parent and a plain title, in the order of
    // the table of endings below. Rows 3 to 5 are short and have to come out unchanged.
    model->addItems({styledItem(huge, QStringLiteral("00:01:05"), [] {}), parentItem(huge),
        closureItem(huge, [] {}),
        styledItem(QStringLiteral("Login"), QStringLiteral("00:01:05"), [] {}),
        parentItem(QStringLiteral("Website")), quit});
    std::unique_ptr<QMenu> menu(ZTQtMenuBuilder::buildMenu(model));
    menu->popup(screen.topLeft());
    EXPECT_TRUE(screen.contains(menu->geometry()))
        << menu->geometry().width() << " wide on " << screen.width();

    // The texts of the actions have their ampersands doubled, so their lengths are compared with
    // the escaped name and not with the bare one.
    const QString escaped = ZTQtMenuBuilder::escapedTitle(huge);
    const QString start = QStringLiteral("Huge && WWW");
    const struct {
        const char *what;
        QString ending;
    } cut[] = {
        {"project", QStringLiteral("W\u2026") + time},
        {"parent", QStringLiteral("W\u2026 (3)")},
        {"plain title", QStringLiteral("W\u2026")},
    };
    const QList<QAction *> actions = menu->actions();
    ASSERT_EQ(actions.size(), 6);
    for (int row = 0; row < 3; ++row) {
        SCOPED_TRACE(cut[row].what);
        const QString text = actions.at(row)->text();
        EXPECT_TRUE(text.startsWith(start)) << text.toStdString();
        EXPECT_TRUE(text.endsWith(cut[row].ending)) << text.toStdString();
        // Shorter than the name alone, even with the time or the count behind it, so it is the
        // name that lost letters.
        EXPECT_LT(text.size(), escaped.size());
    }
    EXPECT_EQ(actions.at(3)->text(), QStringLiteral("Login") + time);
    EXPECT_EQ(actions.at(4)->text(), QStringLiteral("Website (3)"));
    EXPECT_EQ(actions.at(5)->text(), QStringLiteral("Quit"));
    EXPECT_EQ(actions.at(5)->shortcut(), QKeySequence(QStringLiteral("Ctrl+Q")));

    // The cut project's time is as grey and as wide as a short one's.
    const QImage image = menu->grab().toImage().scaled(menu->size());
    // Counts from the right end how many inked columns are 100 or lighter, stopping at the first
    // darker one, which gives the width of the grey part. It also returns up to six columns from
    // the left, to judge the colour of the name.
    const auto greyEnd = [&](int row) {
        const QList<int> ink = inkColumns(image, menu->actionGeometry(actions.at(row)));
        qsizetype grey = 0;
        while (grey < ink.size() && ink.at(ink.size() - 1 - grey) >= 100)
            ++grey;
        return std::pair(grey, ink.first(qMin<qsizetype>(6, ink.size())));
    };
    // Row 0 is the cut project and row 3 is "Login" with the same time, so the two grey parts
    // should be equally wide.
    const auto [hugeGrey, hugeStart] = greyEnd(0);
    const auto [shortGrey, shortStart] = greyEnd(3);
    EXPECT_GE(shortGrey, 20);
    // Give or take the soft edge of a letter beside it.
    EXPECT_NEAR(hugeGrey, shortGrey, 2);
    ASSERT_FALSE(hugeStart.isEmpty());
    EXPECT_LT(*std::min_element(hugeStart.begin(), hugeStart.end()), 90) << "the name stays dark";
}

// Qt can lay out a menu that is too tall in several columns, which this must prevent. The submenu
// is opened at three points of the screen, and from the bottom right corner there is no room to
// either side, so it has to be moved.
TEST(ZTQtMenuBuilder, AMenuTallerThanTheScreenScrollsInOneColumnOnTheScreen)
{
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    auto projects = std::make_shared<ZTMenu>(QStringLiteral("Redmine"));
    // With the separator and the command after them this makes 121 entries.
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
    QMenu *submenu = ZTQtMenuBuilder::submenu(menu->actions().first());
    ASSERT_NE(submenu, nullptr);

    for (const QPoint &at : {screen.topLeft(), screen.center(), screen.bottomRight()}) {
        // popup() emits aboutToShow, which fills the submenu the first time. The actions can be
        // read only after this call.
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
    // End selects the last entry, which a menu taller than the screen has to scroll to.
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
    // Takes the place of the real query for the whole program and refers to variables of this
    // test, so the last statement puts the real query back before they go. The held keys are read
    // at each call, which lets a later row change the answer.
    ZTQtMenuBuilder::setHeldKeysReader([&] {
        ++asks;
        return held;
    });
    // Makes one level: three items, each followed by its alternate for Alt, and the item for the
    // next level last if there is one. In "top" the second pair is "top1" and "Post top1".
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
    // Nested from the inside out. The leaf gets no level below it, so its last entry is an
    // alternate.
    const auto model = level(QStringLiteral("top"),
        level(QStringLiteral("middle"), level(QStringLiteral("leaf"), nullptr)));
    std::unique_ptr<QMenu> menu(ZTQtMenuBuilder::buildMenu(model));
    EXPECT_EQ(asks, 0) << "building asks nothing";

    struct Row {
        const char *name;
        Qt::KeyboardModifiers held;
    };
    const Row rows[] = {{"with Alt held", Qt::AltModifier}, {"with nothing held", Qt::NoModifier}};
    // The number of questions has to equal this count after each round: 1 and then 2, where asking
    // once per level would give 3 and then 6.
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
            // The top level is open already. For the others the signal comes once by hand and once
            // more from popup(), and neither may lead to another question.
            if (shown != menu.get()) {
                Q_EMIT shown->aboutToShow();
                shown->popup(QPoint(10, 10));
            }
            // Puts the deepest menu in front, so that the loop at the end hides them from the
            // inside out.
            open.prepend(shown);
            // Exactly one of each pair shows: the item when nothing is held, its alternate when
            // Alt is.
            EXPECT_EQ(actionNamed(*shown, name + QStringLiteral("1"))->isVisible(), !row.held);
            EXPECT_EQ(actionNamed(*shown, QStringLiteral("Post ") + name + QStringLiteral("1"))
                          ->isVisible(),
                bool(row.held));
            // The last action leads to the next level, except in the leaf, where submenu() gives
            // null and the walk stays where it is.
            if (QMenu *below = ZTQtMenuBuilder::submenu(shown->actions().last()))
                shown = below;
        }
        EXPECT_EQ(asks, opening);
        for (QMenu *level : open)
            level->hide();
    }
    ZTQtMenuBuilder::setHeldKeysReader([] { return QGuiApplication::queryKeyboardModifiers(); });
}

} // namespace ZTQtMenuBuilderTestFile
} // namespace
