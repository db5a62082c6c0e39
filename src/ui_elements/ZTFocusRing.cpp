/*
 * Keeps an overlay around the focused control of one window. The application's focus signal picks
 * the target and moves an event filter from the old control to the new one. That filter then calls
 * place() whenever the target moves, resizes, shows or hides.
 */
#include "ZTFocusRing.h"

#include <QApplication>
#include <QEvent>
#include <QPainter>
#include <QPainterPath>

namespace {

constexpr int ringWidth = 2;
// The outset exceeds the stroke by one pixel, which stays as a gap: a 100 by 20 control gets a 106
// by 26 ring.
constexpr int ringOutset = 3;

} // namespace

ZTFocusRing::ZTFocusRing(QWidget *window)
    : QWidget(window)
{
    setObjectName(QStringLiteral("focusRing"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    setFocusPolicy(Qt::NoFocus);
    hide();
    connect(qApp, &QApplication::focusChanged, this,
        [this](QWidget *, QWidget *now) { focusChanged(now); });
}

QColor ZTFocusRing::ringColor()
{
    // Bright on the dark timer window and on light fields alike.
    return QColor(0x4c, 0xa8, 0xff);
}

void ZTFocusRing::focusChanged(QWidget *now)
{
    if (m_target)
        m_target->removeEventFilter(this);
    // Focus on the window itself, in another window or nowhere clears the target, and place() then
    // hides the ring.
    m_target = now && now != this && parentWidget()->isAncestorOf(now) ? now : nullptr;
    if (m_target)
        m_target->installEventFilter(this);
    place();
}

void ZTFocusRing::place()
{
    if (!m_target || !m_target->isVisible()) {
        hide();
        return;
    }
    const QRect area(m_target->mapTo(parentWidget(), QPoint(0, 0)), m_target->size());
    setGeometry(area.adjusted(-ringOutset, -ringOutset, ringOutset, ringOutset));
    show();
    raise();
    update();
}

bool ZTFocusRing::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_target) {
        switch (event->type()) {
        case QEvent::Move:
        case QEvent::Resize:
        case QEvent::Show:
        case QEvent::Hide:
            place();
            break;
        default:
            break;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void ZTFocusRing::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(ringColor(), ringWidth));
    // A pen is centred on its path, so half its width keeps the stroke inside the widget.
    const qreal inset = ringWidth / 2.0;
    painter.drawRoundedRect(QRectF(rect()).adjusted(inset, inset, -inset, -inset), 4, 4);
}
