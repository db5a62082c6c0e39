#include "ZTTimeTextField.h"

#include "ZTFont.h"

#include <QContextMenuEvent>
#include <QMouseEvent>

ZTTimeTextField::ZTTimeTextField(QWidget *parent)
    : QLabel(parent)
{
    setFont(ZTFont::helveticaNeue(28));
    setTextInteractionFlags(Qt::TextSelectableByMouse);
    // The heart beat shows the time it has at once, so a field made while the
    // timer runs never shows "00:00:00".
    ZTHeartBeat::sharedHeartBeat().addVein(this);
}

ZTTimeTextField::~ZTTimeTextField()
{
    // A tick after the field is gone must not reach it.
    ZTHeartBeat::sharedHeartBeat().removeVein(this);
}

void ZTTimeTextField::heartBeatDidUpdateTime(ZTHeartBeat &, const QString &time)
{
    setText(time);
}

void ZTTimeTextField::mousePressEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton && (event->modifiers() & Qt::ControlModifier)) {
        event->accept();
        Q_EMIT timeEditingRequested();
        return;
    }
    QLabel::mousePressEvent(event);
}

void ZTTimeTextField::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() == Qt::RightButton) {
        event->accept();
        Q_EMIT timeEditingRequested();
        return;
    }
    QLabel::mouseReleaseEvent(event);
}

void ZTTimeTextField::contextMenuEvent(QContextMenuEvent *event)
{
    // The right button opens time editing on release instead of a context menu.
    event->accept();
}
