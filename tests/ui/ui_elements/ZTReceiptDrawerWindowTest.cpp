/*
 * Checks a drawer that slides out below a window: how it changes the window's height, which
 * preferences it writes, how its bottom strip is dragged, and the font and sound of its receipt.
 * The fixture puts content and drawer into one layout, so a test reads a slide's effect off the
 * heights of window, content and drawer. State also passes through the shared preferences, and a
 * test clears a key first where it must prove that nothing is written.
 */
#include "ui/ZTUITestSupport.h"

#include "core/ZTPreferenceKeys.h"
#include "support/ZTRecordingSoundBackend.h"
#include "ui_elements/ZTReceiptDrawerWindow.h"

#include <QFile>
#include <QFontInfo>
#include <QPlainTextEdit>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace {
namespace ZTReceiptDrawerWindowTestFile {

namespace {

// A window of 300 by 200 with the drawer below its content; slides end at once.
struct Drawer : ::testing::Test {
    QWidget window;
    QWidget *content = new QWidget(&window);
    ZTReceiptDrawerWindow *drawer = nullptr;

    Drawer()
    {
        // Set before the drawer exists, so that a toggle has reached its final heights by the time
        // the next line reads them.
        ZTReceiptDrawerWindow::setAnimationDuration(0);
        auto *layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(0);
        layout->addWidget(content);
        drawer = new ZTReceiptDrawerWindow(&window);
        layout->addWidget(drawer);
        window.resize(300, 200);
        window.show();
    }

    // Tells a preference never written, or cleared with an invalid QVariant, from one stored as
    // false; the tests need that difference to see whether a call wrote at all.
    static std::optional<bool> visiblePreference()
    {
        const QVariant value =
            ZTPreferences::shared().value(ZTPreferenceKeys::ReceiptDrawerWindowVisible());
        return value.isValid() ? std::optional<bool>(value.toBool()) : std::nullopt;
    }
    void drag(int fromY, int byY)
    {
        QTest::mousePress(drawer, Qt::LeftButton, {}, QPoint(50, fromY));
        // Built by hand to carry the left button as held; the button that changed is none, as for
        // any mouse move. The release repeats the same end point, so it adds no further distance.
        QMouseEvent move(QEvent::MouseMove, QPointF(50, fromY + byY),
            drawer->mapToGlobal(QPointF(50, fromY + byY)), Qt::NoButton, Qt::LeftButton, {});
        QApplication::sendEvent(drawer, &move);
        QTest::mouseRelease(drawer, Qt::LeftButton, {}, QPoint(50, fromY + byY));
    }
};

} // namespace

TEST_F(Drawer, SlidesOutBelowTheWindowAndBackRememberingItsState)
{
    EXPECT_TRUE(drawer->isDrawerHidden());
    EXPECT_FALSE(drawer->isVisible());
    EXPECT_EQ(visiblePreference(), std::nullopt);

    drawer->toggle();
    EXPECT_FALSE(drawer->isDrawerHidden());
    EXPECT_TRUE(drawer->isVisible());
    EXPECT_EQ(drawer->height(), 260);
    // The window grows by exactly the drawer's height, 200 + 260, and the content keeps its 200.
    EXPECT_EQ(window.height(), 460);
    EXPECT_EQ(content->height(), 200);
    EXPECT_EQ(visiblePreference(), true);

    // Showing a shown drawer changes and writes nothing.
    ZTPreferences::shared().setValue(QVariant(), ZTPreferenceKeys::ReceiptDrawerWindowVisible());
    drawer->show();
    EXPECT_EQ(visiblePreference(), std::nullopt);
    EXPECT_EQ(window.height(), 460);

    drawer->toggle();
    EXPECT_TRUE(drawer->isDrawerHidden());
    EXPECT_FALSE(drawer->isVisible());
    EXPECT_EQ(window.height(), 200);
    EXPECT_EQ(visiblePreference(), false);
    ZTPreferences::shared().setValue(QVariant(), ZTPreferenceKeys::ReceiptDrawerWindowVisible());
    drawer->hide();
    EXPECT_EQ(visiblePreference(), std::nullopt);
}

TEST_F(Drawer, TheBottomStripResizesWithinItsLimitsAndTheSizeIsKept)
{
    drawer->show();
    // A press above the strip never resizes and writes no size.
    drag(100, 40);
    EXPECT_EQ(drawer->height(), 260);
    EXPECT_FALSE(ZTPreferences::shared().string(ZTPreferenceKeys::ReceiptDrawerWindowFrameSize()));

    // The press is 5 above the bottom edge of the 260 high drawer, so inside the strip: 260 + 40 =
    // 300 for the drawer and 200 + 300 = 500 for the window.
    drag(255, 40);
    EXPECT_EQ(drawer->height(), 300);
    EXPECT_EQ(window.height(), 500);
    // The paper's size: 10 in from either side of the window.
    EXPECT_EQ(ZTPreferences::shared().string(ZTPreferenceKeys::ReceiptDrawerWindowFrameSize()),
        QStringLiteral("{280, 300}"));
    // Beyond the limits the drag is ignored; exactly at them it is taken.
    const struct {
        // Each row starts from the height the row before left, so their order matters: 300 + 201 =
        // 501 is refused, 300 + 200 = 500 taken, 500 - 302 = 198 refused, 500 - 301 = 199 taken.
        int by;
        int height;
    } drags[] = {{201, 300}, {200, 500}, {-302, 500}, {-301, 199}};
    for (const auto &d : drags) {
        drag(drawer->height() - 5, d.by);
        EXPECT_EQ(drawer->height(), d.height) << d.by;
    }

    // A hidden and shown drawer comes back at the height it had.
    drawer->hide();
    drawer->show();
    EXPECT_EQ(drawer->height(), 199);
    // The next drawer made starts at the kept size.
    ZTReceiptDrawerWindow next;
    EXPECT_EQ(next.drawerHeight(), 199);
}

TEST(ZTReceiptDrawerWindow, StoredSizes)
{
    const struct {
        QString text;
        // Nothing for text that is no pair in braces, is negative, overflows a double or is empty;
        // a fraction is cut off, 320.5 to 320, and the space after the comma may be missing.
        std::optional<QSize> size;
    } cases[] = {
        {QStringLiteral("{300, 350}"), QSize(300, 350)},
        {QStringLiteral("{320.5,210}"), QSize(320, 210)},
        {QStringLiteral("300x350"), std::nullopt},
        {QStringLiteral("{-1, 20}"), std::nullopt},
        {QStringLiteral("{1e999, 20}"), std::nullopt},
        {QString(), std::nullopt},
    };
    for (const auto &c : cases)
        EXPECT_EQ(ZTReceiptDrawerWindow::sizeFromString(c.text), c.size) << c.text.toStdString();
    EXPECT_EQ(ZTReceiptDrawerWindow::stringFromSize(QSize(280, 240)), QStringLiteral("{280, 240}"));
}

TEST_F(Drawer, TheReceiptIsSetInTheShippedFixedWidthFont)
{
    // Loaded when the drawer first shows.
    drawer->show();
    const QFont font = drawer->logTextView()->font();
    // The face actually used, not only the one asked for.
    EXPECT_EQ(QFontInfo(font).family(), QStringLiteral("IBM 3270 Semi-Condensed"));
    EXPECT_EQ(font.pixelSize(), 14);
    EXPECT_TRUE(QFontInfo(font).fixedPitch());
}

TEST_F(Drawer, ShowingPrintsWithASoundUnlessSwitchedOffAndHidingIsSilent)
{
    struct Case {
        std::optional<bool> dontPlay;
        int played;
    };
    const Case cases[] = {{std::nullopt, 1}, {false, 1}, {true, 0}};
    for (const auto &[dontPlay, played] : cases) {
        SCOPED_TRACE(dontPlay ? int(*dontPlay) : -1);
        auto &preferences = ZTPreferences::shared();
        if (dontPlay)
            preferences.setBoolean(*dontPlay, ZTPreferenceKeys::DontPlayPrintSoundWhenShowingLog());
        else
            preferences.setValue(QVariant(), ZTPreferenceKeys::DontPlayPrintSoundWhenShowingLog());
        // A new recorder for each case, so that the count starts at zero and a sound of the case
        // before is not counted.
        const auto sounds = ZTRecordingSoundBackend::install();

        drawer->toggle();
        ASSERT_FALSE(drawer->isDrawerHidden());
        EXPECT_EQ(sounds->played.size(), played);
        if (played) {
            EXPECT_EQ(sounds->played.front(), QStringLiteral("printer_sound"));
            // The shipped sound is a real WAV file.
            QFile file(sounds->files.front());
            ASSERT_TRUE(file.open(QIODevice::ReadOnly));
            EXPECT_TRUE(file.read(12).startsWith("RIFF"));
        }
        // Showing directly and hiding never play.
        drawer->show();
        // Toggling hides the shown drawer, and the hide after it finds it hidden already; each
        // case thus ends hidden, as the next one's first toggle needs.
        drawer->toggle();
        drawer->hide();
        ASSERT_TRUE(drawer->isDrawerHidden());
        EXPECT_EQ(sounds->played.size(), played);
    }
    // The sound centre is shared, so the recorder is taken out again.
    ZTSoundCenter::shared().setBackend(nullptr);
}

} // namespace ZTReceiptDrawerWindowTestFile
} // namespace
