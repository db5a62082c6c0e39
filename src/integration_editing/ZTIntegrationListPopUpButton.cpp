#include "ZTIntegrationListPopUpButton.h"

#include "core/integrations/center/ZTIntegrationCenter.h"
#include "ui_elements/ZTFont.h"

#include <QAbstractItemView>
#include <QPainter>
#include <QPainterPath>

ZTIntegrationListPopUpButton::ZTIntegrationListPopUpButton(QWidget *parent)
    : QComboBox(parent)
{
    setObjectName(QStringLiteral("integrationPopUp"));
    setFocusPolicy(Qt::TabFocus);
    setMinimumHeight(26);
    setFont(ZTFont::boldHelveticaFontOfSize(14));
    reloadAvailableClassList();
}

void ZTIntegrationListPopUpButton::reloadAvailableClassList()
{
    clear();
    for (const auto &record : ZTIntegrationCenter::shared().availableIntegrationClasses()) {
        const QString title =
            record.members.integrationName ? record.members.integrationName() : QString();
        addItem(title, record.storedName);
    }
}

QString ZTIntegrationListPopUpButton::selectedClassName() const
{
    return currentIndex() < 0 ? QString() : currentData().toString();
}

void ZTIntegrationListPopUpButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF bounds = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath path;
    path.addRoundedRect(bounds, 4.0, 4.0);
    const bool pressed = view()->isVisible();
    painter.fillPath(
        path, pressed ? QColor::fromRgbF(1, 1, 1, 0.1) : QColor::fromRgbF(0.5, 0.5, 0.5, 0.1));
    painter.setPen(QColor::fromRgbF(0, 0, 0, 0.1));
    painter.drawPath(path);

    painter.setFont(font());
    painter.setPen(QColor::fromRgbF(0.2, 0.2, 0.2));
    const QRectF titleRect = QRectF(rect()).adjusted(11, 0, -30, 0);
    painter.drawText(titleRect, Qt::AlignVCenter | Qt::AlignLeft, currentText());

    // The double arrow of a pop-up, one triangle on each side of the middle.
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor::fromRgbF(0, 0, 0, 0.2));
    const qreal x = width() - 22.0;
    const qreal middle = height() * 0.5;
    painter.drawPolygon(QPolygonF {{x, middle - 2}, {x + 8, middle - 2}, {x + 4, middle - 7}});
    painter.drawPolygon(QPolygonF {{x, middle + 2}, {x + 8, middle + 2}, {x + 4, middle + 7}});
}
