/*
 * Checks the painting helpers: strokes that stay inside a path, triangles for a direction, and
 * greys. Strokes are judged by the pixels of a transparent image, triangles by their geometry and
 * greys by their channels.
 */
#include "ui_elements/ZTDrawing.h"

#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

namespace {
namespace ZTDrawingTestFile {

namespace {

QImage canvas()
{
    QImage image(40, 40, QImage::Format_ARGB32_Premultiplied);
    // A new QImage has uninitialised pixels, so the alpha checks would be meaningless without
    // this.
    image.fill(Qt::transparent);
    return image;
}

} // namespace

TEST(ZTDrawing, StrokingInsideNeverPaintsOutsideTheShape)
{
    QImage image = canvas();
    const QPainterPath shape = ZTDrawing::roundedRect(QRectF(10, 10, 20, 20), 3, 3);
    {
        // The inner scope ends the painter before the image is read.
        QPainter painter(&image);
        ZTDrawing::strokeInside(painter, shape, Qt::red, 2);
    }
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            // Tests the centre of each pixel: (10, 10) stands for the point (10.5, 10.5), which
            // the rounded corner leaves outside.
            if (!shape.contains(QPointF(x + 0.5, y + 0.5))) {
                ASSERT_EQ(image.pixelColor(x, y).alpha(), 0) << x << "," << y;
            }
        }
    }
    // A stroke 2 wide along the top edge covers rows 10 and 11.
    EXPECT_EQ(image.pixelColor(20, 10), QColor(Qt::red)) << "the border lies just inside";
    EXPECT_EQ(image.pixelColor(20, 11), QColor(Qt::red));
    EXPECT_EQ(image.pixelColor(20, 20).alpha(), 0) << "the inside stays empty";
}

TEST(ZTDrawing, TrianglesPointWhereTheyAreTold)
{
    const QRectF rect(0, 0, 8, 5);
    // The tip is the middle of the side pointed to, so up gives (4, 0) in a rect 8 wide; the base
    // point is a corner on the opposite side.
    const struct {
        ZTDirection direction;
        QPointF tip;
        QPointF base;
    } cases[] = {
        {ZTDirection::up, {4, 0}, {0, 5}},
        {ZTDirection::down, {4, 5}, {0, 0}},
        {ZTDirection::left, {0, 2.5}, {8, 0}},
        {ZTDirection::right, {8, 2.5}, {0, 0}},
    };
    for (const auto &entry : cases) {
        const QPolygonF triangle = ZTDrawing::triangleInRect(rect, entry.direction).toFillPolygon();
        EXPECT_TRUE(triangle.contains(entry.tip)) << int(entry.direction);
        EXPECT_TRUE(triangle.contains(entry.base)) << int(entry.direction);
        EXPECT_EQ(triangle.boundingRect(), rect);
    }
}

TEST(ZTDrawing, WhiteLevelsAreGreys)
{
    const QColor grey = ZTDrawing::white(0.3, 0.5);
    EXPECT_EQ(grey.red(), grey.green());
    EXPECT_EQ(grey.green(), grey.blue());
    // QColor stores its channels as integers, so fractions come back slightly rounded.
    EXPECT_NEAR(grey.redF(), 0.3, 0.01);
    EXPECT_NEAR(grey.alphaF(), 0.5, 0.01);
}

} // namespace ZTDrawingTestFile
} // namespace
