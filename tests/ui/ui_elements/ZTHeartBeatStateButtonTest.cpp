/*
 * Checks the small timer button at the top of a window: where it places itself, which colour it
 * shows and which corners are round. A click starts or stops the shared heartbeat, and the colour
 * follows that heartbeat even when it is stopped from elsewhere.
 */
#include "ui/ZTUITestSupport.h"

#include "core/ZTHeartBeat.h"
#include "core/integrations/center/ZTIntegrationCenter.h"
#include "ui_elements/ZTHeartBeatStateButton.h"

#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

namespace {
namespace ZTHeartBeatStateButtonTestFile {

TEST(ZTHeartBeatStateButton, KeepsToTheTopRightCornerOfItsParent)
{
    QWidget parent;
    parent.resize(300, 200);
    ZTHeartBeatStateButton button(QRect(0, 0, 10, 10), &parent);
    parent.show();
    // The frame passed in has no effect. The left edge is 26 from the parent's right, so a width
    // of 300 gives x = 274 and leaves 8 free beyond the 18 of the button.
    EXPECT_EQ(button.geometry(), QRect(274, 0, 18, 18));

    const QSize sizes[] = {{400, 120}, {120, 300}, {26, 18}};
    for (const QSize &size : sizes) {
        parent.resize(size);
        EXPECT_EQ(button.geometry(), QRect(size.width() - 26, 0, 18, 18)) << size.width();
    }
    // Whatever frame it is given.
    button.setGeometry(5, 40, 60, 60);
    // The parent is still 26 wide from the last resize, so the button must return to x = 0.
    EXPECT_EQ(button.geometry(), QRect(0, 0, 18, 18));
    button.move(3, 3);
    EXPECT_EQ(button.geometry(), QRect(0, 0, 18, 18));
}

TEST(ZTHeartBeatStateButton, IsRedWhileTheTimerRunsAndGreyOtherwise)
{
    // The timer counts for the current project, so one is chosen before the button is clicked.
    ZTIntegrationCenter::shared().setCurrentProject(ZTAddLocalProject(QStringLiteral("Admin")));
    QWidget parent;
    parent.resize(100, 50);
    ZTHeartBeatStateButton button(QRect(), &parent);
    const auto colourAtTheRim = [&] {
        // Inside the tab, outside the ring.
        return ZTDrawnImage(button).pixelColor(2, 9);
    };
    const QColor stopped = colourAtTheRim();
    // Equal red and green tell the grey from the red of a running timer.
    EXPECT_EQ(stopped.red(), stopped.green());

    button.click();
    EXPECT_TRUE(ZTHeartBeat::sharedHeartBeat().isBeating());
    const QColor running = colourAtTheRim();
    EXPECT_GT(running.red(), 200);
    EXPECT_LT(running.green(), 20);

    // Stopped from anywhere else, it turns grey again.
    ZTHeartBeat::sharedHeartBeat().stop();
    EXPECT_EQ(colourAtTheRim(), stopped);
    // Once on and once off, which also leaves the shared heartbeat stopped for the tests that
    // follow.
    button.click();
    button.click();
    EXPECT_FALSE(ZTHeartBeat::sharedHeartBeat().isBeating());
}

TEST(ZTHeartBeatStateButton, OnlyTheLowerCornersAreRound)
{
    QWidget parent;
    parent.resize(100, 50);
    ZTHeartBeatStateButton button(QRect(), &parent);
    const QImage image = ZTDrawnImage(button);
    EXPECT_GT(image.pixelColor(0, 0).alpha(), 200) << "the top edge hangs from the window";
    // Row 17 is the last of 18, and rounding leaves its corner pixel mostly transparent.
    EXPECT_LT(image.pixelColor(0, 17).alpha(), 100);
}

} // namespace ZTHeartBeatStateButtonTestFile
} // namespace
