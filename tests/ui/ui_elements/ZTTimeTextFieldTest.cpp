#include "ui/ZTUITestSupport.h"

#include "core/ZTHeartBeat.h"
#include "core/integrations/center/ZTIntegrationCenter.h"
#include "ui_elements/ZTTimeTextField.h"

#include "ztcore/ZTClock.h"

#include <QApplication>
#include <QMouseEvent>

#include <gtest/gtest.h>

namespace {

void click(QWidget &widget, Qt::MouseButton button, Qt::KeyboardModifiers modifiers)
{
    const QPointF position(5, 5);
    QMouseEvent press(QEvent::MouseButtonPress, position, widget.mapToGlobal(position), button,
        button, modifiers);
    QApplication::sendEvent(&widget, &press);
    QMouseEvent release(QEvent::MouseButtonRelease, position, widget.mapToGlobal(position), button,
        Qt::NoButton, modifiers);
    QApplication::sendEvent(&widget, &release);
}

} // namespace

TEST(ZTTimeTextField, ShowsTheRunningTimeAtOnceAndAtEveryTick)
{
    ZTTimeTextField before;
    EXPECT_EQ(before.text(), QStringLiteral("00:00:00"));
    ZTHeartBeat::sharedHeartBeat().setCurrentTime(3725);
    EXPECT_EQ(before.text(), QStringLiteral("01:02:05"));
    // A field made later shows the time at once, not zero.
    ZTTimeTextField after;
    EXPECT_EQ(after.text(), QStringLiteral("01:02:05"));
}

TEST(ZTTimeTextField, ATickAfterTheFieldIsGoneReachesNothing)
{
    auto *field = new ZTTimeTextField;
    delete field;
    ZTHeartBeat::sharedHeartBeat().setCurrentTime(42);
    EXPECT_EQ(ZTHeartBeat::sharedHeartBeat().currentTimeString(), QStringLiteral("00:00:42"));
}

TEST(ZTTimeTextField, ControlClickAndRightClickAskForTimeEditing)
{
    const struct {
        const char *name;
        Qt::MouseButton button;
        Qt::KeyboardModifiers modifiers;
        int requests;
    } cases[] = {
        {"plain click", Qt::LeftButton, Qt::NoModifier, 0},
        {"control-click", Qt::LeftButton, Qt::ControlModifier, 1},
        {"right click", Qt::RightButton, Qt::NoModifier, 1},
    };
    for (const auto &entry : cases) {
        ZTTimeTextField field;
        int requests = 0;
        QObject::connect(&field, &ZTTimeTextField::timeEditingRequested, [&] { ++requests; });
        click(field, entry.button, entry.modifiers);
        EXPECT_EQ(requests, entry.requests) << entry.name;
    }
}
