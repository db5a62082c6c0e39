/*
 * Shared painting helpers that keep no state of their own. Some build paths or colours, which the
 * caller fills or strokes; the others paint at once. Those that take a painter save it and restore
 * it, so the caller's pen, brush, font and clip are the same afterwards.
 */
#include "ZTDrawing.h"

#include <QFontMetricsF>
#include <QPainter>

QColor ZTDrawing::white(qreal level, qreal alpha)
{
    QColor color;
    color.setRgbF(float(level), float(level), float(level), float(alpha));
    return color;
}

void ZTDrawing::strokeInside(
    QPainter &painter, const QPainterPath &path, const QColor &color, qreal lineWidth)
{
    // Half of a centred stroke lies outside the outline: clip it away and draw
    // twice as wide, so the visible part has the asked width.
    painter.save();
    // Intersecting keeps a clip the caller has already set in force; replacing it could let the
    // border paint outside that area.
    painter.setClipPath(path, Qt::IntersectClip);
    painter.setBrush(Qt::NoBrush);
    // For a width of 1 the pen is 2 wide: 1 falls inside the outline and stays, 1 falls outside
    // and is clipped.
    painter.setPen(QPen(color, lineWidth * 2));
    painter.drawPath(path);
    painter.restore();
}

QPainterPath ZTDrawing::roundedRect(const QRectF &rect, qreal xRadius, qreal yRadius)
{
    QPainterPath path;
    path.addRoundedRect(rect, xRadius, yRadius);
    return path;
}

// y grows downwards, so top() is the upper edge. For a rectangle at (0, 0), 6 wide and 4 high,
// `down` gives the corners (0, 0) and (6, 0) with the tip at (3, 4).
QPainterPath ZTDrawing::triangleInRect(const QRectF &rect, ZTDirection direction)
{
    QPolygonF points;
    switch (direction) {
    case ZTDirection::left:
        points << QPointF(rect.right(), rect.top()) << QPointF(rect.right(), rect.bottom())
               << QPointF(rect.left(), rect.center().y());
        break;
    case ZTDirection::right:
        points << QPointF(rect.left(), rect.top()) << QPointF(rect.left(), rect.bottom())
               << QPointF(rect.right(), rect.center().y());
        break;
    case ZTDirection::up:
        points << QPointF(rect.left(), rect.bottom()) << QPointF(rect.right(), rect.bottom())
               << QPointF(rect.center().x(), rect.top());
        break;
    case ZTDirection::down:
        points << QPointF(rect.left(), rect.top()) << QPointF(rect.right(), rect.top())
               << QPointF(rect.center().x(), rect.bottom());
        break;
    }
    QPainterPath path;
    path.addPolygon(points);
    // addPolygon() leaves the outline open; filling would not show it, but a stroke would lack the
    // last side.
    path.closeSubpath();
    return path;
}

void ZTDrawing::drawFocusRing(
    QPainter &painter, const QRectF &box, qreal radius, const QColor &color)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    // The stroke is centred on its path. Moving the path out by half the width, 1.5, makes the
    // ring cover from 0 to 3 outside the box, and the radius grows by the same amount to keep the
    // corners parallel.
    const qreal half = focusRingWidth / 2;
    painter.setPen(QPen(color, focusRingWidth));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(
        roundedRect(box.adjusted(-half, -half, half, half), radius + half, radius + half));
    painter.restore();
}

QRectF ZTDrawing::boxInsideFocusRing(const QRectF &bounds)
{
    // The counterpart of drawFocusRing(): bounds of 40 by 20 leave a box of 34 by 14 at (3, 3),
    // and the ring around it ends exactly at the bounds.
    return bounds.adjusted(focusRingWidth, focusRingWidth, -focusRingWidth, -focusRingWidth);
}

void ZTDrawing::drawCenteredIn(QPainter &painter, const QString &text, const QRectF &rect,
    const QFont &font, const QColor &color)
{
    painter.save();
    painter.setFont(font);
    painter.setPen(color);
    painter.drawText(rect, Qt::AlignCenter, text);
    painter.restore();
}
