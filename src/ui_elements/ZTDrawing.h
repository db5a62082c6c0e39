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

// The ring a custom control draws around its box while it has the keyboard
// focus: this wide, just outside the box, following its corners. A control
// keeps this much room clear around its box for it.
inline constexpr qreal focusRingWidth = 3.0;
void drawFocusRing(QPainter &painter, const QRectF &box, qreal radius, const QColor &color);
// The box of a control that keeps room for its focus ring.
QRectF boxInsideFocusRing(const QRectF &bounds);

// Draws the text centred in the rectangle.
void drawCenteredIn(QPainter &painter, const QString &text, const QRectF &rect, const QFont &font,
    const QColor &color);

} // namespace ZTDrawing
