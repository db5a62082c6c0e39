/*
 * Lists the available services and draws the closed box itself. Each item pairs a title for
 * display with the stored class name, and selectedClassName() returns the latter for creating an
 * account. Painting uses the current text, the focus and the visibility of the list.
 */
#include "ZTIntegrationListPopUpButton.h"

#include "core/integrations/center/ZTIntegrationCenter.h"
#include "ui_elements/ZTDrawing.h"
#include "ui_elements/ZTFont.h"

#include <QAbstractItemView>
#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>

ZTIntegrationListPopUpButton::ZTIntegrationListPopUpButton(QWidget *parent)
    : QComboBox(parent)
{
    setObjectName(QStringLiteral("integrationPopUp"));
    // Tab gives it the focus but a click does not, so the ring appears for keyboard use.
    setFocusPolicy(Qt::TabFocus);
    // A box of 26 with room around it for the focus ring.
    setMinimumHeight(26 + 2 * int(ZTDrawing::focusRingWidth));
    setFont(ZTFont::boldHelveticaFontOfSize(14));
    reloadAvailableClassList();
}

void ZTIntegrationListPopUpButton::reloadAvailableClassList()
{
    // Emptied first so that a reload does not list services twice. The earlier selection is lost
    // with it.
    clear();
    for (const auto &record : ZTIntegrationCenter::shared().availableIntegrationClasses()) {
        // The name function may be unset; the item then has no title but still carries its class
        // name.
        const QString title =
            record.members.integrationName ? record.members.integrationName() : QString();
        addItem(title, record.storedName);
    }
}

QString ZTIntegrationListPopUpButton::selectedClassName() const
{
    // The index is -1 while the list is empty.
    return currentIndex() < 0 ? QString() : currentData().toString();
}

// QComboBox's own painting is not called, so whatever the closed control should show has to be
// drawn here.
void ZTIntegrationListPopUpButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF box = ZTDrawing::boxInsideFocusRing(rect());
    const QPainterPath path = ZTDrawing::roundedRect(box, 4.0, 4.0);
    if (hasFocus())
        ZTDrawing::drawFocusRing(painter, box, 4.0, palette().color(QPalette::Highlight));
    // The list's view is visible while the pop-up is open, which gives the pressed look.
    const bool pressed = view()->isVisible();
    painter.fillPath(path, pressed ? ZTDrawing::white(1.0, 0.1) : ZTDrawing::white(0.5, 0.1));
    ZTDrawing::strokeInside(painter, path, ZTDrawing::white(0.0, 0.1));

    const QFontMetricsF metrics(font());
    painter.setFont(font());
    painter.setPen(ZTDrawing::white(0.2));
    // The point is the baseline, hence the added ascent. With a height of 40, a font height of 18
    // and an ascent of 14 it lies at 11 - 1 + 14 = 24.
    painter.drawText(
        QPointF(11, (height() - metrics.height()) * 0.5 - 1 + metrics.ascent()), currentText());

    // The double arrow of a pop-up, one triangle on each side of the middle.
    const QColor arrows = ZTDrawing::white(0.0, 0.2);
    // At a width of 200 the arrows span 178 to 186. At a height of 40 the lower one covers 22 to
    // 27 and the upper one 13 to 18, leaving a gap of 4.
    const qreal x = width() - 22.0;
    const qreal middle = height() * 0.5;
    painter.fillPath(
        ZTDrawing::triangleInRect(QRectF(x, middle + 2, 8, 5), ZTDirection::down), arrows);
    painter.fillPath(
        ZTDrawing::triangleInRect(QRectF(x, middle - 7, 8, 5), ZTDirection::up), arrows);
}
