/*
 * Checks how a pop-up button turns a menu model into a QMenu and when it swaps one QMenu for
 * another. The tests build small models with menuOf, hand them to the button and read the outcome
 * back from the QMenu's action texts. Two of them replace the model at a delicate moment, while
 * the menu is open and while one of its actions runs, and a QPointer tells whether the old QMenu
 * is still alive.
 */
#include "ui_elements/ZTPopUpButton.h"

#include "ztcore/ZTMenu.h"
#include "ztcore/ZTMenuItem.h"

#include <QApplication>
#include <QMenu>
#include <QPointer>

#include <gtest/gtest.h>

namespace {
namespace ZTPopUpButtonTestFile {

namespace {

std::shared_ptr<ZTMenu> menuOf(const QStringList &titles, std::function<void()> chosen = {})
{
    auto menu = std::make_shared<ZTMenu>();
    for (const QString &title : titles)
        menu->addItem(std::make_shared<ZTMenuItem>(
            title, chosen ? chosen : [] {}));
    return menu;
}

QStringList texts(QMenu *menu)
{
    QStringList result;
    for (QAction *action : menu->actions())
        result.append(action->text());
    return result;
}

} // namespace

TEST(ZTPopUpButton, APullDownShowsItsFirstItemAsTitle)
{
    ZTPopUpButton button;
    button.setPullsDown(true);
    button.setMenuModel(menuOf({QStringLiteral("Recent Projects"), QStringLiteral("Admin")}));
    EXPECT_EQ(button.text(), QStringLiteral("Recent Projects"));
    EXPECT_EQ(texts(button.currentMenu()), QStringList {QStringLiteral("Admin")});
}

TEST(ZTPopUpButton, AnOpenMenuIsReplacedOnlyAfterItCloses)
{
    QWidget window;
    auto *button = new ZTPopUpButton(&window);
    window.show();
    button->setMenuModel(menuOf({QStringLiteral("Old")}));
    button->showMenu();
    QPointer<QMenu> open = button->currentMenu();
    ASSERT_TRUE(open->isVisible());

    button->setMenuModel(menuOf({QStringLiteral("Newer")}));
    button->setMenuModel(menuOf({QStringLiteral("Newest")}));
    // Neither of the two models set meanwhile may touch the open menu; after it closes only the
    // last one, Newest, is shown.
    EXPECT_EQ(button->currentMenu(), open.data());
    EXPECT_EQ(texts(open), QStringList {QStringLiteral("Old")});

    open->hide();
    QApplication::processEvents();
    QApplication::processEvents();
    EXPECT_NE(button->currentMenu(), open.data());
    EXPECT_EQ(texts(button->currentMenu()), QStringList {QStringLiteral("Newest")});
    // processEvents() leaves DeferredDelete events alone, so they are sent explicitly before
    // checking that the old menu is gone.
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(open.isNull());
}

TEST(ZTPopUpButton, AnActionThatRebuildsTheMenuDoesNotPullItFromUnderItself)
{
    ZTPopUpButton button;
    int runs = 0;
    button.setMenuModel(menuOf({QStringLiteral("Rebuild")}, [&] {
        ++runs;
        button.setMenuModel(menuOf({QStringLiteral("Rebuilt")}));
    }));
    QPointer<QMenu> first = button.currentMenu();
    // The lambda sets a new model while this action is still on the call stack, so destroying the
    // old QMenu there would destroy the running action.
    first->actions().first()->trigger();
    EXPECT_EQ(runs, 1);
    EXPECT_FALSE(first.isNull()) << "deleted later, not while its action runs";
    EXPECT_EQ(texts(button.currentMenu()), QStringList {QStringLiteral("Rebuilt")});
}

} // namespace ZTPopUpButtonTestFile
} // namespace
