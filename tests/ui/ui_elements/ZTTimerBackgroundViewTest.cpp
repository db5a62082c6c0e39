/*
 * Checks that repainting a part of the panel gives the same pixels as painting all of it. One full
 * drawing serves as the reference; each rectangle is then drawn alone into a fresh image and
 * compared with it pixel by pixel. One pixel past the rectangle's lower right corner must still
 * show the ground colour.
 */
#include "ui_elements/ZTTimerBackgroundView.h"

#include <QImage>

#include <gtest/gtest.h>

namespace {
namespace ZTTimerBackgroundViewTestFile {

namespace {

const QColor kGround(30, 30, 30);

// An empty region makes QWidget::render draw the whole panel, at the origin because its bounding
// rectangle is null.
QImage drawn(ZTTimerBackgroundView &panel, const QRegion &region)
{
    QImage image(panel.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(kGround);
    // The part lands where it lies in the panel.
    panel.render(&image, region.boundingRect().topLeft(), region, QWidget::DrawChildren);
    return image;
}

} // namespace

TEST(ZTTimerBackgroundView, APartialRepaintDrawsWhatTheWholePanelDrawsThere)
{
    ZTTimerBackgroundView panel;
    panel.resize(300, 52);
    const QImage whole = drawn(panel, QRegion());
    // The outside pixel falls back to 0 at an edge: the last rectangle ends at (149, 51), so (150,
    // 0) is looked at.
    const struct {
        const char *name;
        QRect rect;
    } cases[] = {
        {"the running time", QRect(12, 6, 109, 40)},
        {"inside, next to the long borders", QRect(7, 2, 286, 48)},
        {"inside, next to the short borders", QRect(2, 7, 296, 38)},
        {"over a rounded corner", QRect(0, 0, 20, 20)},
        {"over the bottom border", QRect(100, 40, 50, 12)},
    };
    for (const auto &entry : cases) {
        SCOPED_TRACE(entry.name);
        const QImage part = drawn(panel, QRegion(entry.rect));
        int differing = 0;
        for (int y = entry.rect.top(); y <= entry.rect.bottom(); ++y) {
            for (int x = entry.rect.left(); x <= entry.rect.right(); ++x) {
                if (part.pixel(x, y) != whole.pixel(x, y))
                    ++differing;
            }
        }
        EXPECT_EQ(differing, 0);
        // Nothing outside the asked part.
        EXPECT_EQ(part.pixelColor(entry.rect.right() + 1 < 300 ? entry.rect.right() + 1 : 0,
                      entry.rect.bottom() + 1 < 52 ? entry.rect.bottom() + 1 : 0),
            kGround);
    }
}

} // namespace ZTTimerBackgroundViewTestFile
} // namespace
