#include "ui/ZTUITestSupport.h"

#include "ui_elements/ZTProjectTextField.h"

#include <QImage>
#include <QTest>

#include <gtest/gtest.h>

namespace {
namespace ZTProjectTextFieldTestFile {

namespace {

// Columns of the image that hold a nearly white pixel: the drawn text.
QList<int> textColumns(const QImage &image)
{
    QList<int> columns;
    for (int x = 0; x < image.width(); ++x) {
        for (int y = 0; y < image.height(); ++y) {
            if (qGray(image.pixel(x, y)) > 200) {
                columns.append(x);
                break;
            }
        }
    }
    return columns;
}

QImage drawn(ZTProjectTextField &field)
{
    // On black, as the timer window shows it.
    QImage image(field.size(), QImage::Format_RGB32);
    image.fill(Qt::black);
    field.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    return image;
}

} // namespace

TEST(ZTProjectTextField, TheTextStaysInItsRectangleShortOfTheRightEdge)
{
    EXPECT_EQ(ZTProjectTextField::titleRect(QRectF(0, 0, 200, 30)), QRectF(7, 0, 161, 24));

    ZTProjectTextField field;
    field.resize(200, 30);
    field.show();
    // Empty: only the faint box, no white letters.
    EXPECT_TRUE(textColumns(drawn(field)).isEmpty());

    field.setText(QString(80, QLatin1Char('W')));
    const QList<int> columns = textColumns(drawn(field));
    ASSERT_FALSE(columns.isEmpty());
    EXPECT_GE(columns.first(), 7);
    // Cut at the text rectangle, 25 short of the right edge.
    EXPECT_LT(columns.last(), 200 - 7 - 25);
}

} // namespace ZTProjectTextFieldTestFile
} // namespace
