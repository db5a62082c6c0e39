/*
 * Checks where a popover places itself around its anchor, how it reacts to new content sizes, and
 * what closes it. Each test gives the popover a plain widget as content, shows it relative to a
 * rectangle or a widget, and compares its geometry with the anchor and the available area of the
 * primary screen. The expected positions are derived from that area, so they hold for different
 * screen sizes. Closing is tested with synthetic key and mouse events sent straight to the
 * widgets.
 */
#include "ui_elements/ZTPopover.h"

#include <QApplication>
#include <QDialog>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QScreen>
#include <QTimer>

#include <gtest/gtest.h>

namespace {
namespace ZTPopoverTestFile {

namespace {

// The size must be set before the view is handed over, because the popover derives its own size
// from it: content of 200 by 300 gives a popover 200 wide and 300 + arrowHeight high.
QWidget *content(const QSize &size)
{
    auto *view = new QWidget;
    view->resize(size);
    return view;
}

// The event goes straight to the widget through sendEvent, so it arrives whatever window lies on
// top. The global position is computed from the same local point, to agree with where the widget
// is on the screen.
void pressMouse(QWidget &widget)
{
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(2, 2), widget.mapToGlobal(QPointF(2, 2)),
        Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&widget, &press);
}

// Where the arrow's tip lies on the screen.
QPoint arrowTip(const ZTPopover &popover)
{
    // arrowX and arrowY count from the popover's top left corner. Adding the full height or width
    // gives the first pixel beyond the popover, which is where the anchor begins. The right side
    // leaves the switch and uses the return below it.
    switch (popover.arrowSide()) {
    case ZTPopover::ArrowSide::top:
        return popover.pos() + QPoint(popover.arrowX(), 0);
    case ZTPopover::ArrowSide::bottom:
        return popover.pos() + QPoint(popover.arrowX(), popover.height());
    case ZTPopover::ArrowSide::left:
        return popover.pos() + QPoint(0, popover.arrowY());
    case ZTPopover::ArrowSide::right:
        break;
    }
    return popover.pos() + QPoint(popover.width(), popover.arrowY());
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
    // QRect::bottom() is the last row inside the rectangle: an anchor 24 high at row 0 ends in row
    // 23, so the popover starts in row 24 and touches it without covering it.
    EXPECT_EQ(popover.y(), top.bottom() + 1);
    EXPECT_EQ(popover.x() + popover.arrowX(), top.center().x());
    EXPECT_EQ(
        popover.contentViewController()->geometry(), QRect(0, ZTPopover::arrowHeight, 200, 300));

    // A tray at the bottom: above the item.
    const QRect bottom(screen.left() + 400, screen.bottom() - 23, 24, 24);
    popover.showRelativeToRect(bottom);
    EXPECT_FALSE(popover.arrowPointsUp());
    // y() + height() is the first row below the popover, so here too the two touch without
    // overlapping.
    EXPECT_EQ(popover.y() + popover.height(), bottom.top());
    EXPECT_EQ(popover.contentViewController()->geometry(), QRect(0, 0, 200, 300));

    // At the screen's edge it stays on the screen; the arrow still points at the item.
    const QRect corner(screen.right() - 10, screen.top(), 10, 10);
    popover.showRelativeToRect(corner);
    // The anchor's middle is only some six pixels from the screen's right edge, so a popover 200
    // wide cannot be centred on it. It is moved left until its last column is the screen's last
    // one, which puts the arrow in its right half.
    EXPECT_EQ(popover.x() + popover.width(), screen.right() + 1);
    EXPECT_GT(popover.arrowX(), popover.width() / 2);
}

TEST(ZTPopover, FitsTheScreenWhenNeitherSideOfTheAnchorHasRoom)
{
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    struct Row {
        const char *name;
        int contentHeight;
        int anchorTop; // from the screen's top
    };
    // A form nearly as tall as the screen, below a button in the middle of it;
    // one taller than the screen.
    const Row rows[] = {
        {"middle", screen.height() - 60, screen.height() / 2},
        {"near the top", screen.height() - 60, 80},
        {"near the bottom", screen.height() - 60, screen.height() - 90},
        {"taller than the screen", screen.height() + 200, 100},
    };
    // On a screen 800 high, the first content is 740 high and its button covers rows 400 to 419,
    // leaving 400 rows above and 380 below. Near the top 700 rows remain below the button, near
    // the bottom 710 above it, so neither is enough for 740.
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        ZTPopover popover;
        popover.setContentViewController(content(QSize(300, row.contentHeight)));
        popover.showRelativeToRect(
            QRect(screen.left() + 300, screen.top() + row.anchorTop, 40, 20));
        EXPECT_TRUE(screen.contains(popover.geometry()))
            << popover.geometry().y() << "+" << popover.geometry().height();
        // Together with the check above, this means the content lies on the screen as well. In the
        // last row it asks for 200 pixels more than the screen has, so it passes only if the
        // content view itself was made smaller.
        EXPECT_TRUE(popover.geometry().contains(
            popover.contentViewController()->geometry().translated(popover.pos())));
    }
}

// Another form makes the shown popover taller or shorter: it hangs below its
// button whenever it fits there; where neither side of the button has room it
// opens beside it, sliding along the screen while the arrow stays on the
// button. When the button's window moves, the popover goes with it.
TEST(ZTPopover, ANewContentSizeKeepsTheArrowOnItsButton)
{
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    QWidget window;
    window.setGeometry(screen.left() + 100, screen.top() + 100, 300, 60);
    auto *button = new QWidget(&window);
    button->setGeometry(200, 20, 28, 28);
    window.show();
    QApplication::processEvents();
    // Computed anew on each call, so that after the window has moved the checks use the button's
    // new place.
    const auto buttonRect = [&] {
        return QRect(button->mapToGlobal(QPoint(0, 0)), button->size());
    };

    ZTPopover popover;
    popover.setContentViewController(content(QSize(310, 200)));
    popover.showRelativeToWidget(button);
    struct Step {
        const char *what;
        int height;
        ZTPopover::ArrowSide side;
    };
    // Short and tall contents alternate, so each layout is entered from the other one and nothing
    // of the previous placement may linger.
    const Step steps[] = {
        {"short", 200, ZTPopover::ArrowSide::top},
        {"too tall for either side", screen.height() - 60, ZTPopover::ArrowSide::left},
        {"short after a tall one", 150, ZTPopover::ArrowSide::top},
        {"as tall as the screen", screen.height() - ZTPopover::arrowHeight,
            ZTPopover::ArrowSide::left},
        {"short again", 200, ZTPopover::ArrowSide::top},
    };
    const auto expectOnTheButton = [&](const Step &step) {
        const QRect at = buttonRect();
        EXPECT_EQ(popover.arrowSide(), step.side);
        if (step.side == ZTPopover::ArrowSide::top) {
            EXPECT_EQ(arrowTip(popover), QPoint(at.center().x(), at.bottom() + 1));
            EXPECT_EQ(popover.height(), step.height + ZTPopover::arrowHeight);
        } else {
            // An arrow on the popover's left side means that the popover stands to the right of
            // the button. The arrow's strip then adds to the width instead of the height.
            EXPECT_EQ(arrowTip(popover), QPoint(at.right() + 1, at.center().y()));
            EXPECT_EQ(popover.width(), 310 + ZTPopover::arrowHeight);
        }
        EXPECT_TRUE(screen.contains(popover.geometry()));
        EXPECT_FALSE(popover.geometry().intersects(at)) << "the button stays in sight";
        EXPECT_TRUE(popover.geometry().contains(
            popover.contentViewController()->geometry().translated(popover.pos())));
    };
    for (const Step &step : steps) {
        SCOPED_TRACE(step.what);
        // The popover is not shown again between steps: it has to find its new place from the
        // button it was given once, knowing only the new content size.
        popover.contentViewController()->resize(310, step.height);
        popover.setContentSize(QSize(310, step.height));
        expectOnTheButton(step);
    }
    window.move(window.pos() + QPoint(40, 30));
    // Lets the move be handled before the check. The layout expected is that of the last step, 200
    // high with the arrow on top.
    QApplication::processEvents();
    SCOPED_TRACE("the window moved");
    expectOnTheButton(steps[4]);
}

// The button goes while the popover is shown (its account removed): a new
// content size still hangs it from where the button was, not from the
// screen's corner.
TEST(ZTPopover, AnAnchorThatGoesLeavesThePopoverWhereItPointed)
{
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    QWidget window;
    window.setGeometry(screen.left() + 300, screen.top() + 200, 300, 60);
    auto *button = new QWidget(&window);
    button->setGeometry(200, 20, 28, 28);
    window.show();
    QApplication::processEvents();
    // Taken while the button still exists; the later checks compare with this copy.
    const QRect at(button->mapToGlobal(QPoint(0, 0)), button->size());

    ZTPopover popover;
    popover.setContentViewController(content(QSize(310, 200)));
    popover.showRelativeToWidget(button);
    ASSERT_EQ(arrowTip(popover), QPoint(at.center().x(), at.bottom() + 1));
    // Deleting a child widget also removes it from its parent, so the window does not delete it a
    // second time.
    delete button;
    popover.contentViewController()->resize(310, 150);
    popover.setContentSize(QSize(310, 150));
    EXPECT_TRUE(popover.arrowPointsUp());
    EXPECT_EQ(arrowTip(popover), QPoint(at.center().x(), at.bottom() + 1));
    EXPECT_EQ(popover.height(), 150 + ZTPopover::arrowHeight);
}

TEST(ZTPopover, OpensBesideItsAnchorOnTheRightOrLeftWithoutRoom)
{
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    const QSize body(200, 300);
    struct Case {
        const char *name;
        QRect anchor;
        ZTPopover::ArrowSide side;
    };
    // The second anchor ends about 30 pixels before the screen's right edge, too little for a body
    // 200 wide, so the popover must go to its left and carry the arrow on its right side.
    const Case cases[] = {
        {"room on the right", QRect(screen.left() + 100, screen.top() + 400, 120, 24),
            ZTPopover::ArrowSide::left},
        {"at the screen's right edge", QRect(screen.right() - 150, screen.top() + 400, 120, 24),
            ZTPopover::ArrowSide::right},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ZTPopover popover;
        popover.setContentViewController(content(body));
        popover.showRelativeToRect(c.anchor, ZTPopover::Edge::right);
        EXPECT_EQ(popover.arrowSide(), c.side);
        EXPECT_FALSE(popover.arrowPointsUp());
        // The arrow's strip is beside the body, not above it.
        EXPECT_EQ(popover.size(), QSize(200 + ZTPopover::arrowHeight, 300));
        EXPECT_EQ(popover.y() + popover.arrowY(), c.anchor.center().y());
        // With the arrow on the left, its strip comes first and shifts the body by arrowHeight; on
        // the right the body starts at 0.
        const int bodyX = c.side == ZTPopover::ArrowSide::left ? ZTPopover::arrowHeight : 0;
        EXPECT_EQ(popover.contentViewController()->geometry(), QRect(QPoint(bodyX, 0), body));
        if (c.side == ZTPopover::ArrowSide::left)
            EXPECT_EQ(popover.x(), c.anchor.right() + 1);
        else
            EXPECT_EQ(popover.x() + popover.width(), c.anchor.left());
        // Shown below again, the strip goes back above the body.
        popover.showRelativeToRect(c.anchor);
        EXPECT_TRUE(popover.arrowPointsUp());
        EXPECT_EQ(popover.size(), QSize(200, 300 + ZTPopover::arrowHeight));
    }
}

TEST(ZTPopover, EscapeAndOutsideClicksCloseItWhenItsControllerAgrees)
{
    ZTPopover popover;
    popover.setContentViewController(content(QSize(100, 100)));
    // Captured by reference, so the test can change the controller's answer while the popover is
    // shown.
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
    // The two refused attempts and the click inside must not have emitted didClose; only the
    // Escape that was let through counts.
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
    // exec() blocks in its own event loop, so the click has to be queued beforehand. The timer
    // fires inside that loop, with the alert open, and accept() then ends it.
    QTimer::singleShot(0, &alert, [&] {
        pressMouse(alert);
        alert.accept();
    });
    alert.exec();
    EXPECT_TRUE(popover.isShown());
}

} // namespace ZTPopoverTestFile
} // namespace
