/*
 * Pins a small toggle to its parent's top-right corner and paints it from the shared heart beat's
 * state. The button stores no running state of its own: a click starts or stops the heart beat,
 * and the state notification triggers the repaint. An event filter on the parent and the button's
 * own event handler both lead back to the same corner calculation.
 */
#include "ZTHeartBeatStateButton.h"

#include "ZTDrawing.h"

#include "core/ZTHeartBeat.h"
#include "ui/ZTMainThreadObserver.h"

#include <QEvent>
#include <QPainter>

ZTHeartBeatStateButton::ZTHeartBeatStateButton(const QRect &frame, QWidget *parent)
    : QAbstractButton(parent)
{
    setGeometry(frame);
    setCursor(Qt::PointingHandCursor);
    // Reached with Tab; a click leaves the keys where they were.
    setFocusPolicy(Qt::TabFocus);
    connect(this, &QAbstractButton::clicked, this, &ZTHeartBeatStateButton::toggleHeartBeat);
    m_stateObserver = ZTMainThreadObserver::observe(
        this, ZTHeartBeatStateDidChangeNotification, [this] { repaint(); });
    // Needed here because virtual calls made while the base class is being constructed do not
    // reach this class's event().
    watchParent();
}

QRect ZTHeartBeatStateButton::frameInParentOfSize(const QSize &parentSize)
{
    // Flush with the top edge, 8 from the right.
    return {parentSize.width() - side - rightMargin, 0, side, side};
}

void ZTHeartBeatStateButton::updateFramePosition()
{
    if (parentWidget())
        setGeometry(frameInParentOfSize(parentWidget()->size()));
}

void ZTHeartBeatStateButton::watchParent()
{
    // Moves the filter only when the parent has really changed. Without a parent nothing is
    // watched, and the button keeps the frame it was given.
    if (m_watchedParent == parent())
        return;
    if (m_watchedParent)
        m_watchedParent->removeEventFilter(this);
    m_watchedParent = parent();
    if (m_watchedParent)
        m_watchedParent->installEventFilter(this);
    updateFramePosition();
}

bool ZTHeartBeatStateButton::event(QEvent *event)
{
    const bool result = QAbstractButton::event(event);
    switch (event->type()) {
    case QEvent::ParentChange:
        watchParent();
        break;
    // Setting the geometry sends these events again; the comparison ends the cycle once the button
    // is in its corner.
    case QEvent::Move:
    case QEvent::Resize:
        // Whatever frame it is given, the button keeps to its corner.
        if (parentWidget() && geometry() != frameInParentOfSize(parentWidget()->size()))
            updateFramePosition();
        break;
    default:
        break;
    }
    return result;
}

bool ZTHeartBeatStateButton::eventFilter(QObject *watched, QEvent *event)
{
    // Qt sends Resize after the new size is in force, so the parent's size() is already current
    // here.
    if (watched == m_watchedParent && event->type() == QEvent::Resize)
        updateFramePosition();
    return QAbstractButton::eventFilter(watched, event);
}

void ZTHeartBeatStateButton::toggleHeartBeat()
{
    ZTHeartBeat &heartBeat = ZTHeartBeat::sharedHeartBeat();
    if (heartBeat.isBeating())
        heartBeat.stop();
    else
        heartBeat.start();
}

void ZTHeartBeatStateButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QColor fill;
    if (ZTHeartBeat::sharedHeartBeat().isBeating())
        fill = isDown() ? QColor::fromRgbF(0.7954f, 0.0f, 0.1391f)
                        : QColor::fromRgbF(0.8971f, 0.0f, 0.1816f);
    else
        fill = ZTDrawing::white(isDown() ? 0.35 : 0.3);

    // The tab reaches past the top edge: only its lower corners are round.
    const QPainterPath tab = ZTDrawing::roundedRect(QRectF(0, -2, side, side + 2), 3, 3);
    painter.fillPath(tab, fill);
    ZTDrawing::strokeInside(painter, tab, QColor::fromRgbF(0, 0, 0, 0.4f));

    const QColor light = ZTDrawing::white(1.0, 0.7);
    const QRectF bounds(0, 0, side, side);
    painter.setPen(QPen(light, 1.0));
    painter.setBrush(Qt::NoBrush);
    // In the 18-pixel square this gives a circle 10 across, and the dot below is 6 across, which
    // leaves a gap between them.
    painter.drawEllipse(bounds.adjusted(4, 4, -4, -4));
    painter.setPen(Qt::NoPen);
    painter.setBrush(light);
    painter.drawEllipse(bounds.adjusted(6, 6, -6, -6));
}
