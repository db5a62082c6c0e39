/*
 * Paints a push button as an outlined title, in the same geometry and colours as the segmented
 * switch of the log panel.
 */
#include "ZTLogWindowButton.h"

#include "ZTDrawing.h"
#include "ZTFont.h"

#include <QPainter>

ZTLogWindowButton::ZTLogWindowButton(QWidget *parent)
    : QPushButton(parent)
{
    setFlat(true);
}

void ZTLogWindowButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF bounds = rect();
    const QPainterPath frame = ZTDrawing::roundedRect(bounds.adjusted(1, 1, -1, -1), 3, 3);
    // Clipping to the path that is stroked leaves only the inner half of the one-pixel line, which
    // makes the border thinner.
    painter.setClipPath(frame);
    painter.setPen(QPen(ZTDrawing::white(0.4446), 1));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(frame);
    const QColor color = isDown() ? QColor::fromRgbF(21 / 255.0, 101 / 255.0, 200 / 255.0, 1.0)
                                  : ZTDrawing::white(0.33);
    ZTDrawing::drawCenteredIn(painter, text(), QRectF(0, 2, bounds.width(), bounds.height()),
        ZTFont::boldHelveticaFontOfSize(12), color);
}
