#include "ui_elements/ZTPopover.h"

#include <QApplication>
#include <QDialog>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QScreen>
#include <QTimer>

#include <gtest/gtest.h>

namespace {

QWidget *content(const QSize &size)
{
    auto *view = new QWidget;
    view->resize(size);
    return view;
}

void pressMouse(QWidget &widget)
{
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(2, 2), widget.mapToGlobal(QPointF(2, 2)),
        Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&widget, &press);
}

} // namespace

TEST(ZTPopover, HangsBelowItsAnchorOrAboveItAtTheBottomOfTheScreen)
{
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    ZTPopover popover;
    popover.setContentViewController(content(QSize(200, 300)));
    EXPECT_EQ(popover.size(), QSize(200, 300 + ZTPopover::arrowHeight));

    // A tray at the top: below the item, the arrow at the item's middle.
    const QRect top(screen.left() + 400, screen.top(), 24, 24);
    popover.showRelativeToRect(top);
    EXPECT_TRUE(popover.isShown());
    EXPECT_TRUE(popover.arrowPointsUp());
    EXPECT_EQ(popover.y(), top.bottom() + 1);
    EXPECT_EQ(popover.x() + popover.arrowX(), top.center().x());
    EXPECT_EQ(
        popover.contentViewController()->geometry(), QRect(0, ZTPopover::arrowHeight, 200, 300));

    // A tray at the bottom: above the item.
    const QRect bottom(screen.left() + 400, screen.bottom() - 23, 24, 24);
    popover.showRelativeToRect(bottom);
    EXPECT_FALSE(popover.arrowPointsUp());
    EXPECT_EQ(popover.y() + popover.height(), bottom.top());
    EXPECT_EQ(popover.contentViewController()->geometry(), QRect(0, 0, 200, 300));

    // At the screen's edge it stays on the screen; the arrow still points at the item.
    const QRect corner(screen.right() - 10, screen.top(), 10, 10);
    popover.showRelativeToRect(corner);
    EXPECT_EQ(popover.x() + popover.width(), screen.right() + 1);
    EXPECT_GT(popover.arrowX(), popover.width() / 2);
}

TEST(ZTPopover, EscapeAndOutsideClicksCloseItWhenItsControllerAgrees)
{
    ZTPopover popover;
    popover.setContentViewController(content(QSize(100, 100)));
    bool mayClose = false;
    popover.setShouldClose([&] { return mayClose; });
    int closed = 0;
    QObject::connect(&popover, &ZTPopover::didClose, [&] { ++closed; });
    QWidget elsewhere;
    elsewhere.show();

    popover.showRelativeToRect(QRect(100, 0, 10, 10));
    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QApplication::sendEvent(&popover, &escape);
    pressMouse(elsewhere);
    EXPECT_TRUE(popover.isShown());

    mayClose = true;
    // A click inside, into its content, keeps it.
    pressMouse(*popover.contentViewController());
    EXPECT_TRUE(popover.isShown());
    QApplication::sendEvent(&popover, &escape);
    EXPECT_FALSE(popover.isShown());
    EXPECT_EQ(closed, 1);

    popover.showRelativeToRect(QRect(100, 0, 10, 10));
    pressMouse(elsewhere);
    EXPECT_FALSE(popover.isShown());
}

TEST(ZTPopover, AnAlertKeepsItOpen)
{
    ZTPopover popover;
    popover.setContentViewController(content(QSize(100, 100)));
    popover.showRelativeToRect(QRect(100, 0, 10, 10));
    QDialog alert;
    QTimer::singleShot(0, &alert, [&] {
        pressMouse(alert);
        alert.accept();
    });
    alert.exec();
    EXPECT_TRUE(popover.isShown());
}
