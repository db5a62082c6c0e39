/*
 * Checks that the window reports arrow keys to its observer before the focused control gets them,
 * and that the observer's answer decides whether they go on. Keys are sent to a line edit inside
 * or outside the window, and inside it the cursor position tells whether a key got through.
 */
#include "ui/ZTUITestSupport.h"

#include "ui_elements/ZTArrowKeysObservingWindow.h"

#include <QLineEdit>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace {
namespace ZTArrowKeysObservingWindowTestFile {

namespace {

// Notes the reports in order and gives the same answer to each: true in consumes uses the key up,
// false lets it travel on.
struct RecordingObserver : ZTArrowKeysObserver {
    QStringList keys;
    bool consumes = true;

    bool arrowKeyUpPressed(ZTArrowKeysObservingWindow &) override { return record("up"); }
    bool arrowKeyDownPressed(ZTArrowKeysObservingWindow &) override { return record("down"); }
    bool arrowKeyLeftPressed(ZTArrowKeysObservingWindow &) override { return record("left"); }
    bool arrowKeyRightPressed(ZTArrowKeysObservingWindow &) override { return record("right"); }

    bool record(const char *key)
    {
        keys.append(QLatin1String(key));
        return consumes;
    }
};

} // namespace

TEST(ZTArrowKeysObservingWindow, ReportsTheArrowsWhicheverControlHasTheFocus)
{
    ZTArrowKeysObservingWindow window;
    auto *layout = new QVBoxLayout(&window);
    auto *field = new QLineEdit(QStringLiteral("12"));
    layout->addWidget(field);
    RecordingObserver observer;
    window.setArrowKeysObserver(&observer);
    window.show();
    field->setFocus();
    // Behind the last character, so a Left that got through would move the cursor to 1.
    field->setCursorPosition(2);

    // The letter goes last and must add nothing: five presses, four reports.
    for (int key : {Qt::Key_Up, Qt::Key_Down, Qt::Key_Left, Qt::Key_Right, Qt::Key_A})
        ZTPressKey(*field, key);
    EXPECT_EQ(observer.keys,
        (QStringList {QStringLiteral("up"), QStringLiteral("down"), QStringLiteral("left"),
            QStringLiteral("right")}));
    EXPECT_EQ(field->cursorPosition(), 2) << "a used key goes no further";

    // A key the observer leaves alone reaches the field, and is reported once.
    observer.consumes = false;
    observer.keys.clear();
    ZTPressKey(*field, Qt::Key_Left);
    EXPECT_EQ(observer.keys, QStringList {QStringLiteral("left")});
    EXPECT_EQ(field->cursorPosition(), 1);
}

// The observer is set, but the key goes to a field in an unrelated window. A report here would
// mean that keys are picked up without regard to the window they belong to.
TEST(ZTArrowKeysObservingWindow, KeysOfOtherWindowsAreNotItsOwn)
{
    ZTArrowKeysObservingWindow window;
    RecordingObserver observer;
    window.setArrowKeysObserver(&observer);
    QWidget other;
    auto *field = new QLineEdit(&other);
    other.show();
    field->setFocus();
    ZTPressKey(*field, Qt::Key_Up);
    EXPECT_TRUE(observer.keys.isEmpty());
}

} // namespace ZTArrowKeysObservingWindowTestFile
} // namespace
