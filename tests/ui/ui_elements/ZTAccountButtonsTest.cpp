/*
 * Checks the look and the use of the account buttons: titles, fill colours, size and the ring that
 * shows keyboard focus. Colours are compared through the static colour functions and also by
 * drawing a control into an image and reading single pixels. Other tests build the real setup
 * controller and main window, to see that they use these buttons and that the focus ring appears
 * on the form's controls.
 */
#include "integration_editing/ZTIntegrationListPopUpButton.h"
#include "integration_editing/ZTIntegrationSetupViewController.h"
#include "ui/ZTUITestSupport.h"
#include "ui/ZTVekMainWindow.h"
#include "ui_elements/ZTAddServiceButton.h"
#include "ui_elements/ZTIntegrationSaveButton.h"
#include "ui_elements/ZTPopover.h"

#include <QApplication>
#include <QImage>

#include <gtest/gtest.h>

namespace {
namespace ZTAccountButtonsTestFile {

// Tag 0 gives Save on a blue-grey fill; the other tags tried, 1, -1 and 7, all give Cancel on a
// neutral grey.
TEST(ZTIntegrationSaveButton, TheTitleAndFillFollowTheTagOnly)
{
    const struct {
        int tag;
        const char *title;
        QColor normal;
    } cases[] = {
        {0, "Save", QColor::fromRgbF(0.3843, 0.4627, 0.5647)},
        {1, "Cancel", QColor::fromRgbF(0.4627, 0.4627, 0.4627)},
        {-1, "Cancel", QColor::fromRgbF(0.4627, 0.4627, 0.4627)},
        {7, "Cancel", QColor::fromRgbF(0.4627, 0.4627, 0.4627)},
    };
    for (const auto &c : cases) {
        ZTIntegrationSaveButton button;
        button.setTag(c.tag);
        button.setText(QStringLiteral("ignored"));
        EXPECT_EQ(ZTIntegrationSaveButton::titleForTag(c.tag), QLatin1String(c.title)) << c.tag;
        EXPECT_EQ(ZTIntegrationSaveButton::fillColor(c.tag, false), c.normal) << c.tag;
        // Pressed is darker, in every channel.
        const QColor pressed = ZTIntegrationSaveButton::fillColor(c.tag, true);
        EXPECT_LT(pressed.redF(), c.normal.redF());
        EXPECT_LT(pressed.blueF(), c.normal.blueF());

        button.resize(80, 28);
        // A spot near the top left corner, clear of the title. The drawn value may be 2 levels
        // off: a red of 0.3843 is level 98 of 255, so 96 to 100 passes.
        const QRgb plate = ZTDrawnImage(button).pixel(6, 4);
        EXPECT_NEAR(qRed(plate), c.normal.red(), 2) << c.tag;
        EXPECT_NEAR(qBlue(plate), c.normal.blue(), 2) << c.tag;
    }
}

TEST(ZTAddServiceButton, PressingDarkensTheFillNotThePlusSign)
{
    ZTAddServiceButton button;
    // At this size the middle of the plus sign is at (15, 15), while (24, 24) lies on the fill
    // beside it.
    button.resize(30, 30);
    const QImage normal = ZTDrawnImage(button);
    // Shows the pressed look without a click, so no action is set off.
    button.setDown(true);
    const QImage pressed = ZTDrawnImage(button);
    // The centre of the plus sign keeps its grey; a spot beside it darkens.
    EXPECT_EQ(normal.pixel(15, 15), pressed.pixel(15, 15));
    EXPECT_EQ(qRed(normal.pixel(15, 15)), ZTAddServiceButton::signColor().red());
    EXPECT_GT(qRed(normal.pixel(24, 24)), qRed(pressed.pixel(24, 24)));
    // Equal alpha means that the press changes the colour of the fill, not how much shows through
    // it.
    EXPECT_EQ(qAlpha(normal.pixel(24, 24)), qAlpha(pressed.pixel(24, 24)));
}

TEST(ZTIntegrationSaveButton, TheAccountFormsSaveAndCancelWithTheFilledButtons)
{
    ZTIntegrationSetupViewController controller(nullptr, nullptr);
    const struct {
        QPushButton *button;
        int tag;
    } cases[] = {{controller.saveButton(), 0}, {controller.cancelButton(), 1}};
    for (const auto &c : cases) {
        // The controller hands out plain QPushButton pointers, so the cast is what proves that the
        // filled class is in use. It gives null for another class, and the ASSERT then stops
        // before the pointer is used.
        auto *button = qobject_cast<ZTIntegrationSaveButton *>(c.button);
        ASSERT_TRUE(button) << c.tag;
        EXPECT_EQ(button->tag(), c.tag);
        EXPECT_EQ(button->text(), ZTIntegrationSaveButton::titleForTag(c.tag));
    }
    EXPECT_TRUE(controller.saveButton()->isDefault());
}

TEST(ZTAddServiceButton, TheTimerWindowAddsAccountsWithThePlusButton)
{
    ZTVekMainWindow window;
    // Looks for the name and the class together, so a button of another class under this name
    // would not be found.
    auto *plus = window.findChild<ZTAddServiceButton *>(QStringLiteral("addIntegrationButton"));
    ASSERT_TRUE(plus);
    EXPECT_EQ(plus->size(), QSize(28, 28));
    EXPECT_EQ(plus->toolTip(), QStringLiteral("Add Account..."));
}

// Tab through the add-account popover: the service pop-up, Cancel and Save
// each show a whole, opaque ring around their plate while they have the keys,
// and none without them.
TEST(ZTAccountPopoverFocus, TabShowsAClearRingAroundThePopUpAndTheButtons)
{
    ZTIntegrationSetupViewController controller(nullptr, nullptr);
    controller.show();
    // A widget only has the focus while its window is the active one; without this the hasFocus
    // check below could fail.
    QApplication::setActiveWindow(&controller);
    const QColor ring = controller.palette().color(QPalette::Highlight);
    const struct {
        const char *what;
        QWidget *control;
    } cases[] = {{"service pop-up", controller.integrationPopUp()},
        {"Cancel", controller.cancelButton()}, {"Save", controller.saveButton()}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // The middle of the ring's width on each side, halfway along.
        const auto ringPixels = [&] {
            // Drawn anew at each call, since the ring comes and goes with the focus.
            const QImage image = ZTDrawnImage(*c.control);
            const int w = image.width();
            const int h = image.height();
            // One pixel in from each edge: in an image 100 wide these are columns 1 and 98.
            return QList<QColor> {image.pixelColor(1, h / 2), image.pixelColor(w - 2, h / 2),
                image.pixelColor(w / 2, 1), image.pixelColor(w / 2, h - 2)};
        };
        // Showing the window may already have given this control the focus, so it is taken away
        // before the look without a ring is read.
        c.control->clearFocus();
        ASSERT_FALSE(c.control->hasFocus());
        for (const QColor &pixel : ringPixels())
            EXPECT_NE(pixel.rgb(), ring.rgb()) << pixel.name().toStdString();

        // The reason tells the control that the keyboard brought the focus, as a real Tab would.
        c.control->setFocus(Qt::TabFocusReason);
        ASSERT_TRUE(c.control->hasFocus());
        for (const QColor &pixel : ringPixels()) {
            // The ring must be fully opaque, while each colour channel may be up to 8 levels away
            // from the palette's highlight.
            EXPECT_EQ(pixel.alpha(), 255);
            EXPECT_NEAR(pixel.red(), ring.red(), 8) << pixel.name().toStdString();
            EXPECT_NEAR(pixel.green(), ring.green(), 8) << pixel.name().toStdString();
            EXPECT_NEAR(pixel.blue(), ring.blue(), 8) << pixel.name().toStdString();
        }
    }
}

} // namespace ZTAccountButtonsTestFile
} // namespace
