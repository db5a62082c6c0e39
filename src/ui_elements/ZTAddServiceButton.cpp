/*
 * Paints the whole button itself, without the style: the plate, its border, then the plus sign on
 * top, with isDown() choosing the fill.
 */
#include "ZTAddServiceButton.h"

#include "ZTDrawing.h"

#include <QPainter>

ZTAddServiceButton::ZTAddServiceButton(QWidget *parent)
    : QPushButton(parent)
{
    setFlat(true);
}

QColor ZTAddServiceButton::fillColor(bool pressed)
{
    return ZTDrawing::white(pressed ? 0.0 : 0.3, 0.1);
}

QColor ZTAddServiceButton::signColor()
{
    return ZTDrawing::white(0.45);
}

void ZTAddServiceButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const qreal w = width();
    const qreal h = height();
    const QPainterPath shape = ZTDrawing::roundedRect(QRectF(rect()), 4, 4);
    painter.fillPath(shape, fillColor(isDown()));
    ZTDrawing::strokeInside(painter, shape, ZTDrawing::white(0.0, 0.1));
    // Two centred bars, 3 thick and 5 short of the edges: at 25 by 25 the upright one starts at
    // (11, 5) and is 15 high.
    painter.fillRect(QRectF((w - 3) / 2, 5, 3, h - 10), signColor());
    painter.fillRect(QRectF(5, (h - 3) / 2, w - 10, 3), signColor());
}
