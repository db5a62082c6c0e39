#include "ui/ZTCursorBlinkLimiter.h"

#include "support/ZTProcessEvents.h"

#include <QApplication>
#include <QLineEdit>
#include <QTest>

#include <gtest/gtest.h>

namespace {
namespace ZTCursorBlinkLimiterTestFile {

// The cursor of a focused field blinks for a while after input, then stands
// still, so an untouched window wakes nobody; the next input brings the
// desktop's blink back, and so does the end of the limiter.
TEST(ZTCursorBlinkLimiter, TheCursorBlinksOnlyForAWhileAfterInput)
{
    QApplication::setCursorFlashTime(1000);
    QLineEdit field;
    field.show();
    {
        ZTCursorBlinkLimiter limiter(50);
        EXPECT_TRUE(limiter.isBlinking());
        ASSERT_TRUE(ZTProcessEventsUntil([&] { return !limiter.isBlinking(); }));
        EXPECT_EQ(QApplication::cursorFlashTime(), 0);

        struct Row {
            const char *name;
            std::function<void()> input;
        };
        const Row rows[] = {
            {"a key", [&] { QTest::keyClick(&field, Qt::Key_A); }},
            {"a click", [&] { QTest::mouseClick(&field, Qt::LeftButton); }},
        };
        for (const Row &row : rows) {
            SCOPED_TRACE(row.name);
            row.input();
            EXPECT_TRUE(limiter.isBlinking());
            EXPECT_EQ(QApplication::cursorFlashTime(), 1000);
            ASSERT_TRUE(ZTProcessEventsUntil([&] { return !limiter.isBlinking(); }));
            EXPECT_EQ(QApplication::cursorFlashTime(), 0);
        }
        // Moving the mouse is no reason to blink.
        QTest::mouseMove(&field, QPoint(3, 3));
        EXPECT_FALSE(limiter.isBlinking());
    }
    EXPECT_EQ(QApplication::cursorFlashTime(), 1000);
}

} // namespace ZTCursorBlinkLimiterTestFile
} // namespace
