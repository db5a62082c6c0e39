#include "ZTTimerBackgroundView.h"

#include "ZTDrawing.h"

#include <QPainter>

ZTTimerBackgroundView::ZTTimerBackgroundView(QWidget *parent)
    : QWidget(parent)
{
}

void ZTTimerBackgroundView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QPainterPath panel = ZTDrawing::roundedRect(rect(), 5, 5);
    painter.fillPath(panel, ZTDrawing::white(0.0, 0.2));
    ZTDrawing::strokeInside(painter, panel, ZTDrawing::white(1.0, 0.3));
}
