/*
 * Draws the button wholly from its tag and its pressed and focus states; the inherited text only
 * mirrors the title. Title and fill come from static functions of the tag, so both follow from the
 * same value.
 */
#include "ZTIntegrationSaveButton.h"

#include "ZTDrawing.h"
#include "ZTFont.h"

#include "core/ZTLocalized.h"

#include <QPainter>

ZTIntegrationSaveButton::ZTIntegrationSaveButton(QWidget *parent)
    : QPushButton(parent)
{
    setFlat(true);
    setText(titleForTag(m_tag));
}

void ZTIntegrationSaveButton::setTag(int tag)
{
    m_tag = tag;
    // Kept in step for accessibility and size hints; the drawing reads the tag.
    setText(titleForTag(tag));
    update();
}

QSize ZTIntegrationSaveButton::sizeHint() const
{
    // The plate keeps its size; the ring gets its room around it.
    const int ring = 2 * int(ZTDrawing::focusRingWidth);
    // Twice the ring width in each direction, one for each side; paintEvent takes that room off
    // again through boxInsideFocusRing.
    return QPushButton::sizeHint() + QSize(ring, ring);
}

// Only 0 means Save; 1, 2 and -1 alike give Cancel, and fillColor splits the tags the same way.
QString ZTIntegrationSaveButton::titleForTag(int tag)
{
    return tag == 0 ? ZTLocalized(QStringLiteral("Save")) : ZTLocalized(QStringLiteral("Cancel"));
}

QColor ZTIntegrationSaveButton::fillColor(int tag, bool pressed)
{
    if (tag == 0) {
        return pressed ? QColor::fromRgbF(0.2689, 0.3295, 0.4199)
                       : QColor::fromRgbF(0.3843, 0.4627, 0.5647);
    }
    return ZTDrawing::white(pressed ? 0.3574 : 0.4627);
}

void ZTIntegrationSaveButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF bounds = ZTDrawing::boxInsideFocusRing(rect());
    const QPainterPath shape = ZTDrawing::roundedRect(bounds, 3, 3);
    // Drawn before the plate, so the fill covers whatever part of the ring reaches under it.
    if (hasFocus())
        ZTDrawing::drawFocusRing(painter, bounds, 3, palette().color(QPalette::Highlight));
    painter.fillPath(shape, fillColor(m_tag, isDown()));
    ZTDrawing::strokeInside(painter, shape, ZTDrawing::white(0.0, 0.2));
    ZTDrawing::drawCenteredIn(painter, titleForTag(m_tag), bounds.translated(0, 1),
        ZTFont::boldHelveticaFontOfSize(14), Qt::white);
}
