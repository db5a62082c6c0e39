#pragma once

#include <QColor>
#include <QFont>
#include <QPainterPath>
#include <QRectF>
#include <QString>

class QPainter;

// Where a triangle points.
enum class ZTDirection { left = 0, right = 1, up = 2, down = 3 };

// Drawing helpers of the custom controls. Sizes are logical pixels.
namespace ZTDrawing {

// A grey level with an alpha, as the controls give their colours.
QColor white(qreal level, qreal alpha = 1.0);

// Strokes the path's outline inside the shape only, so a border never paints
// past the control's bounds.
void strokeInside(
    QPainter &painter, const QPainterPath &path, const QColor &color, qreal lineWidth = 1.0);

// A rounded rectangle as a path.
QPainterPath roundedRect(const QRectF &rect, qreal xRadius, qreal yRadius);

// A triangle filling the rectangle with its tip in the middle of the side it
// points to.
QPainterPath triangleInRect(const QRectF &rect, ZTDirection direction);

// Draws the text centred in the rectangle.
void drawCenteredIn(QPainter &painter, const QString &text, const QRectF &rect, const QFont &font,
    const QColor &color);

} // namespace ZTDrawing
