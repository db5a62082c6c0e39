/*
 * Paints a button with a fixed localized title, taking only the pressed state from the base class.
 */
#include "ZTLogButton.h"

#include "ZTDrawing.h"
#include "ZTFont.h"

#include "core/ZTLocalized.h"

#include <QPainter>

ZTLogButton::ZTLogButton(QWidget *parent)
    : QPushButton(parent)
{
    setFlat(true);
    setText(ZTLocalized(QStringLiteral("Log")));
}

QColor ZTLogButton::plateColor(bool highlighted)
{
    // Pressing changes just the grey level, from 0.3 to 0.0; the second argument stays at 0.1, so
    // the plate remains faint.
    return ZTDrawing::white(highlighted ? 0.0 : 0.3, 0.1);
}

void ZTLogButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF bounds = rect();
    const QPainterPath plate = ZTDrawing::roundedRect(bounds, 4, 4);
    painter.fillPath(plate, plateColor(isDown()));
    ZTDrawing::strokeInside(painter, plate, ZTDrawing::white(0.0, 0.1));
    ZTDrawing::drawCenteredIn(painter, ZTLocalized(QStringLiteral("Log")), bounds.translated(0, 1),
        ZTFont::boldHelveticaFontOfSize(14), ZTDrawing::white(0.45));
}
