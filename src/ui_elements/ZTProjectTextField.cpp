/*
 * Paints a faint box and, without the focus, the text itself; with the focus QLineEdit draws the
 * text over that box, inside margins taken from the same rectangle.
 */
#include "ZTProjectTextField.h"

#include "ZTDrawing.h"
#include "ZTFont.h"

#include <QPainter>

#include <cmath>

ZTProjectTextField::ZTProjectTextField(QWidget *parent)
    : QLineEdit(parent)
{
    setFrame(false);
    setFont(ZTFont::boldHelveticaFontOfSize(16));
    setMinimumHeight(30);
    QPalette colours = palette();
    // A filled base would cover the box when QLineEdit paints over it.
    colours.setColor(QPalette::Base, Qt::transparent);
    colours.setColor(QPalette::Text, Qt::white);
    colours.setColor(QPalette::PlaceholderText, QColor(255, 255, 255, 110));
    setPalette(colours);
    placeEditor();
}

QRectF ZTProjectTextField::titleRect(const QRectF &bounds)
{
    // Bounds of 200 by 30 give x 7 to 168 and y 0 to 24, leaving 32 pixels free on the right.
    QRectF rect = bounds.adjusted(7, 3, -7, -3);
    rect.translate(0, -3);
    rect.setWidth(rect.width() - 25);
    return rect;
}

void ZTProjectTextField::placeEditor()
{
    // The editing text sits where the text is drawn.
    const QRectF title = titleRect(QRectF(rect()));
    setTextMargins(int(std::lround(title.left())), 0, int(std::lround(width() - title.right())), 0);
}

void ZTProjectTextField::resizeEvent(QResizeEvent *event)
{
    QLineEdit::resizeEvent(event);
    placeEditor();
}

void ZTProjectTextField::paintEvent(QPaintEvent *event)
{
    {
        // The inner block ends this painter before QLineEdit opens its own on the same widget.
        QPainter painter(this);
        const QPainterPath box = ZTDrawing::roundedRect(QRectF(rect()), 0, 0);
        painter.fillPath(box, ZTDrawing::white(1.0, 0.1));
        ZTDrawing::strokeInside(painter, box, ZTDrawing::white(1.0, 0.1));
        if (!hasFocus()) {
            const QString shown = text().isEmpty() ? placeholderText() : text();
            painter.setFont(font());
            painter.setPen(
                text().isEmpty() ? palette().color(QPalette::PlaceholderText) : QColor(Qt::white));
            // Cut at the text rectangle, short of the right edge.
            const QRectF title = titleRect(QRectF(rect()));
            painter.setClipRect(title);
            // The rectangle runs past the clip, so long text is cut at the title's edge, without
            // an ellipsis.
            painter.drawText(QRectF(title.left() + 4, title.top(), width(), title.height()),
                Qt::AlignLeft | Qt::AlignVCenter, shown);
            return;
        }
    }
    QLineEdit::paintEvent(event);
}
