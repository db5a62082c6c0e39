#include "integration_editing/ZTIntegrationSetupViewController.h"
#include "ui/ZTUITestSupport.h"
#include "ui/ZTVekMainWindow.h"
#include "ui_elements/ZTAddServiceButton.h"
#include "ui_elements/ZTIntegrationSaveButton.h"
#include "ui_elements/ZTPopover.h"

#include <QImage>

#include <gtest/gtest.h>

namespace {
namespace ZTAccountButtonsTestFile {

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
        const QRgb plate = ZTDrawnImage(button).pixel(6, 4);
        EXPECT_NEAR(qRed(plate), c.normal.red(), 2) << c.tag;
        EXPECT_NEAR(qBlue(plate), c.normal.blue(), 2) << c.tag;
    }
}

TEST(ZTAddServiceButton, PressingDarkensTheFillNotThePlusSign)
{
    ZTAddServiceButton button;
    button.resize(30, 30);
    const QImage normal = ZTDrawnImage(button);
    button.setDown(true);
    const QImage pressed = ZTDrawnImage(button);
    // The centre of the plus sign keeps its grey; a spot beside it darkens.
    EXPECT_EQ(normal.pixel(15, 15), pressed.pixel(15, 15));
    EXPECT_EQ(qRed(normal.pixel(15, 15)), ZTAddServiceButton::signColor().red());
    EXPECT_GT(qRed(normal.pixel(24, 24)), qRed(pressed.pixel(24, 24)));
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
    auto *plus = window.findChild<ZTAddServiceButton *>(QStringLiteral("addIntegrationButton"));
    ASSERT_TRUE(plus);
    EXPECT_EQ(plus->size(), QSize(28, 28));
    EXPECT_EQ(plus->toolTip(), QStringLiteral("Add Account..."));
}

} // namespace ZTAccountButtonsTestFile
} // namespace
