#include "ZTTimeTextField.h"

#include "ZTFont.h"

#include <QContextMenuEvent>
#include <QFontMetricsF>
#include <QMouseEvent>

namespace {

// The time with every digit as '0': times of one shape take one size.
QString shapeOf(const QString &time)
{
    QString shape = time;
    for (QChar &character : shape) {
        if (character.isDigit())
            character = QLatin1Char('0');
    }
    return shape;
}

} // namespace

ZTTimeTextField::ZTTimeTextField(QWidget *parent)
    : QLabel(parent)
{
    setFont(ZTFont::helveticaNeue(28));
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
    showTime(time);
}

void ZTTimeTextField::showTime(const QString &time)
{
    if (time == text())
        return;
    // A new text ends any selection: unless a press is selecting now, the
    // label draws it as plain text again, without a text document to lay out.
    if (isSelectable() && !m_selecting)
        setTextInteractionFlags(Qt::NoTextInteraction);
    setText(time);
    // Hidden, the label lays its text out only when it shows again.
    if (isVisible())
        fitIfNeeded();
}

bool ZTTimeTextField::isSelectable() const
{
    return textInteractionFlags() != Qt::NoTextInteraction;
}

void ZTTimeTextField::fitIfNeeded()
{
    if (!isPolished())
        return;
    if (shapeOf(text()) != m_fittedShape) {
        fitToTimeShape();
        return;
    }
    // A selectable text is laid out when first measured: measured now, not in
    // the paint, where its layout would ask for a second paint of the field.
    if (isSelectable() && sizeHint().width() > width())
        fitToTimeShape();
}

bool ZTTimeTextField::isPolished() const
{
    // Before the polish the style sheet's font is not there yet, and measuring
    // would polish the field before the form has named it for the sheet.
    return testAttribute(Qt::WA_WState_Polished);
}

QString ZTTimeTextField::widestTimeOfShape(const QString &time, const QFont &font)
{
    const QFontMetricsF metrics(font);
    QChar widest = QLatin1Char('0');
    for (char digit = '1'; digit <= '9'; ++digit) {
        if (metrics.horizontalAdvance(QLatin1Char(digit)) > metrics.horizontalAdvance(widest))
            widest = QLatin1Char(digit);
    }
    QString result = time;
    for (QChar &character : result) {
        if (character.isDigit())
            character = widest;
    }
    return result;
}

void ZTTimeTextField::fitToTimeShape()
{
    if (!isPolished())
        return;
    // The label measures the widest text itself, with its margins, style and
    // text layout; the fixed size then keeps every tick from asking the layout.
    const QString shown = text();
    setMinimumSize(0, 0);
    setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    setText(widestTimeOfShape(shown, font()));
    const QSize size = sizeHint();
    setText(shown);
    setFixedSize(size);
    m_fittedShape = shapeOf(shown);
}

bool ZTTimeTextField::event(QEvent *event)
{
    // A style sheet sets the font when the field is polished, before it shows.
    const bool result = QLabel::event(event);
    if (event->type() == QEvent::Polish)
        fitToTimeShape();
    return result;
}

void ZTTimeTextField::showEvent(QShowEvent *event)
{
    QLabel::showEvent(event);
    fitIfNeeded();
}

void ZTTimeTextField::changeEvent(QEvent *event)
{
    QLabel::changeEvent(event);
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange)
        fitToTimeShape();
}

void ZTTimeTextField::mousePressEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton && (event->modifiers() & Qt::ControlModifier)) {
        event->accept();
        Q_EMIT timeEditingRequested();
        return;
    }
    if (event->button() == Qt::LeftButton) {
        // The text becomes selectable with the press that selects it, and takes
        // the focus as a selectable label does, so the selection can be copied.
        m_selecting = true;
        if (!isSelectable()) {
            setTextInteractionFlags(Qt::TextSelectableByMouse);
            setFocus(Qt::MouseFocusReason);
        }
    }
    QLabel::mousePressEvent(event);
}

void ZTTimeTextField::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton)
        m_selecting = false;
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
