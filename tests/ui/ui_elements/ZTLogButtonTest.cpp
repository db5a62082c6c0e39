/*
 * Checks that a press darkens the plate of the Log button but keeps its alpha, first through the
 * static colours and then on a rendered pixel.
 */
#include "ui_elements/ZTLogButton.h"

#include <QImage>
#include <QTest>

#include <gtest/gtest.h>

namespace {
namespace ZTLogButtonTestFile {

namespace {

QRgb plateAt(ZTLogButton &button)
{
    QImage image(button.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    // DrawChildren alone leaves out the window background, which would otherwise lie under the
    // plate and hide its own alpha.
    button.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    // A corner of the plate, clear of the title and the outline.
    return image.pixel(4, button.height() / 2);
}

} // namespace

TEST(ZTLogButton, PressingDarkensThePlateOnly)
{
    EXPECT_EQ(ZTLogButton::plateColor(false), QColor::fromRgbF(0.3f, 0.3f, 0.3f, 0.1f));
    EXPECT_EQ(ZTLogButton::plateColor(true), QColor::fromRgbF(0, 0, 0, 0.1f));

    ZTLogButton button;
    button.resize(60, 26);
    EXPECT_EQ(button.text(), QStringLiteral("Log"));
    const QRgb normal = plateAt(button);
    button.setDown(true);
    const QRgb pressed = plateAt(button);
    EXPECT_EQ(qAlpha(normal), qAlpha(pressed));
    EXPECT_GT(qRed(normal), qRed(pressed));
}

} // namespace ZTLogButtonTestFile
} // namespace
