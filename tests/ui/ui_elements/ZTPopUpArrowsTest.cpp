#include "integration_editing/ZTIntegrationListPopUpButton.h"
#include "ui_elements/ZTActionPopUpButton.h"
#include "ui_elements/ZTProjectPopUpButton.h"

#include <QImage>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace {
namespace ZTPopUpArrowsTestFile {

namespace {

struct Arrows {
    const char *button;
    std::function<std::unique_ptr<QWidget>()> make;
    int right; // distance of the arrows' left edge from the right edge
    int width;
    int upperTop;
    int lowerTop;
    int height;
};

// How many pixels of the row, left of a plain part of the plate, differ from it.
QList<int> markedColumns(const QImage &image, int y, int from, int to)
{
    const QColor plate = image.pixelColor(image.width() - 6, y);
    QList<int> columns;
    for (int x = from; x < to; ++x) {
        const QColor pixel = image.pixelColor(x, y);
        if (std::abs(pixel.red() - plate.red()) + std::abs(pixel.alpha() - plate.alpha()) > 6)
            columns.append(x);
    }
    return columns;
}

} // namespace

// The double arrow of each pop-up sits where its drawing puts it: an upward
// triangle above the middle, a downward one below, nothing in between.
TEST(ZTPopUpArrows, SitAtTheirPlaceOnEachSideOfTheMiddle)
{
    const Arrows cases[] = {
        {"actions", [] { return std::make_unique<ZTActionPopUpButton>(); }, 18, 6, -5, 2, 4},
        {"project", [] { return std::make_unique<ZTProjectPopUpButton>(); }, 22, 8, -7, 2, 5},
        {"service list", [] { return std::make_unique<ZTIntegrationListPopUpButton>(); }, 22, 8, -7,
            2, 5},
    };
    for (const Arrows &arrows : cases) {
        SCOPED_TRACE(arrows.button);
        const auto button = arrows.make();
        button->setMinimumSize(0, 0);
        button->setFixedSize(220, 30);
        // A mid grey shows both white and black marks.
        QPalette palette = button->palette();
        palette.setColor(button->backgroundRole(), QColor(128, 128, 128));
        button->setPalette(palette);
        button->setAutoFillBackground(true);
        const QImage image = button->grab().toImage();
        ASSERT_EQ(image.size(), QSize(220, 30));
        const int middle = 15;
        const int left = 220 - arrows.right;
        const auto widthAt = [&](int y) {
            const QList<int> columns = markedColumns(image, y, 220 - 30, 220 - 8);
            for (int x : columns)
                EXPECT_TRUE(x >= left - 1 && x <= left + arrows.width) << x << "," << y;
            return columns.size();
        };
        const int upperTop = middle + arrows.upperTop;
        const int lowerTop = middle + arrows.lowerTop;
        // Nothing beyond the two rectangles, nothing between them.
        for (int y = 5; y < 25; ++y) {
            const bool inUpper = y >= upperTop && y < upperTop + arrows.height;
            const bool inLower = y >= lowerTop && y < lowerTop + arrows.height;
            if (!inUpper && !inLower) {
                EXPECT_EQ(widthAt(y), 0) << "row " << y;
            }
        }
        // The upper one widens downwards, the lower one narrows.
        EXPECT_LT(widthAt(upperTop), widthAt(upperTop + arrows.height - 1));
        EXPECT_GT(widthAt(lowerTop), widthAt(lowerTop + arrows.height - 1));
        EXPECT_GE(widthAt(upperTop + arrows.height - 1), arrows.width - 1);
        EXPECT_GE(widthAt(lowerTop), arrows.width - 1);
    }
}

} // namespace ZTPopUpArrowsTestFile
} // namespace
