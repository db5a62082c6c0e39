#include "ZTActionPopUpButton.h"

#include "ZTDrawing.h"
#include "ZTFont.h"

#include "core/ZTHeartBeat.h"
#include "core/ZTLocalized.h"
#include "core/ZTMenuManager.h"
#include "core/integrations/center/ZTIntegrationCenter.h"
#include "core/integrations/helper/ZTIntegrationProject.h"
#include "ui/ZTMainThreadObserver.h"

#include <QFontMetricsF>
#include <QPainter>

#include <algorithm>
#include <cmath>

ZTActionPopUpButton::ZTActionPopUpButton(QWidget *parent)
    : ZTPopUpButton(parent)
{
    // Reached with Tab; a click leaves the keys where they were.
    setFocusPolicy(Qt::TabFocus);
    setPullsDown(true);
    // The title is always "Actions...": "Start Timer" or "No Project Selected"
    // stays in the menu.
    setTakesTitleFromFirstItem(false);
    updateMenu();
    // What the menu offers may also change without a notice (Brixa becomes
    // known as the launch ends, or is installed later): made again to open.
    connect(this, &ZTPopUpButton::menuWillOpen, this, &ZTActionPopUpButton::updateMenu);
    for (const QString &name : {ZTIntegrationCenterCurrentProjectDidChangeNotification,
             ZTIntegrationProjectTimeDidChangeNotification,
             ZTIntegrationProjectTimeDidResetNotification, ZTHeartBeatStateDidChangeNotification})
        m_observers.push_back(ZTMainThreadObserver::observe(this, name, [this] { updateMenu(); }));
}

void ZTActionPopUpButton::updateMenu()
{
    setMenuModel(ZTMenuManager::shared().actionMenu());
}

QColor ZTActionPopUpButton::plateColor(bool highlighted)
{
    return ZTDrawing::white(highlighted ? 1.0 : 0.7, 0.1);
}

QSize ZTActionPopUpButton::sizeHint() const
{
    const QFontMetricsF metrics(ZTFont::boldHelveticaFontOfSize(14));
    const qreal titleWidth = metrics.horizontalAdvance(ZTLocalized(QStringLiteral("Actions...")));
    // The title starts at 11; the marker takes the last 18 and a gap before it.
    const int width = int(std::ceil(11 + titleWidth + 26));
    const int height =
        std::max(ZTPopUpButton::sizeHint().height(), int(std::ceil(metrics.height())) + 8);
    return {width, height};
}

void ZTActionPopUpButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const qreal w = width();
    const qreal h = height();
    const QPainterPath plate = ZTDrawing::roundedRect(rect(), 4, 4);
    painter.fillPath(plate, plateColor(isDown()));
    ZTDrawing::strokeInside(painter, plate, ZTDrawing::white(1.0, 0.1));

    const QFont font = ZTFont::boldHelveticaFontOfSize(14);
    const QString title = ZTLocalized(QStringLiteral("Actions..."));
    const QFontMetricsF metrics(font);
    painter.setFont(font);
    painter.setPen(Qt::white);
    const qreal textHeight = metrics.height();
    painter.drawText(QRectF(11, (h - textHeight) * 0.5 - 1, w - 11, textHeight),
        Qt::AlignLeft | Qt::AlignVCenter, title);

    // The pop-up marker: a triangle up above the middle, one down below it.
    const QColor marker = ZTDrawing::white(1.0, 0.2);
    painter.fillPath(
        ZTDrawing::triangleInRect(QRectF(w - 18, h * 0.5 + 2, 6, 4), ZTDirection::down), marker);
    painter.fillPath(
        ZTDrawing::triangleInRect(QRectF(w - 18, h * 0.5 - 5, 6, 4), ZTDirection::up), marker);
}
