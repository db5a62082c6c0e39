#include "ZTTimerBackgroundView.h"

#include "ZTDrawing.h"

#include <QPaintEvent>
#include <QPainter>

ZTTimerBackgroundView::ZTTimerBackgroundView(QWidget *parent)
    : QWidget(parent)
{
}

void ZTTimerBackgroundView::paintEvent(QPaintEvent *event)
{
    QPainter painter(this);
    const QColor fill = ZTDrawing::white(0.0, 0.2);
    // The running time repaints inside the border every second: there the panel
    // is its fill alone, without clipping to the rounded outline.
    const int border = 2;
    const int corner = int(cornerRadius) + border;
    const QRect across = rect().adjusted(corner, border, -corner, -border);
    const QRect down = rect().adjusted(border, corner, -border, -corner);
    if (across.contains(event->rect()) || down.contains(event->rect())) {
        painter.fillRect(event->rect(), fill);
        return;
    }
    painter.setRenderHint(QPainter::Antialiasing);
    const QPainterPath panel = ZTDrawing::roundedRect(rect(), cornerRadius, cornerRadius);
    painter.fillPath(panel, fill);
    ZTDrawing::strokeInside(painter, panel, ZTDrawing::white(1.0, 0.3));
}
