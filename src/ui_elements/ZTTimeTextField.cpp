#include "ZTTimeTextField.h"

#include "ZTFont.h"

#include <QContextMenuEvent>
#include <QFontMetricsF>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOption>
#include <QtMath>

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
    m_screenReaderListens = QAccessible::isActive();
    QAccessible::installActivationObserver(this);
    ZTHeartBeat::sharedHeartBeat().addVein(this);
}

ZTTimeTextField::~ZTTimeTextField()
{
    // A tick after the field is gone must not reach it.
    ZTHeartBeat::sharedHeartBeat().removeVein(this);
    QAccessible::removeActivationObserver(this);
}

void ZTTimeTextField::heartBeatDidUpdateTime(ZTHeartBeat &, const QString &time)
{
    showTime(time);
}

void ZTTimeTextField::showTime(const QString &time)
{
    if (time == m_time)
        return;
    const QString before = m_time;
    m_time = time;
    // The label's text is empty while the field draws the time itself: a
    // screen reader reads the time from the name, kept only while one listens.
    if (m_screenReaderListens)
        setAccessibleName(time);
    if (isSelectable() && !m_selecting) {
        // A new text ends any selection: the field draws plain text again,
        // without a text document to lay out.
        setTextInteractionFlags(Qt::NoTextInteraction);
        setText(QString());
    } else if (isSelectable()) {
        setText(time);
    }
    // Hidden, the field lays its text out only when it shows again.
    if (!isVisible())
        return;
    const QSize size = this->size();
    fitIfNeeded();
    if (!isSelectable() && text().isEmpty() && this->size() == size)
        update(changedRect(before, time));
}

void ZTTimeTextField::accessibilityActiveChanged(bool active)
{
    m_screenReaderListens = active;
    if (active)
        setAccessibleName(m_time);
}

bool ZTTimeTextField::isSelectable() const
{
    return textInteractionFlags() != Qt::NoTextInteraction;
}

void ZTTimeTextField::fitIfNeeded()
{
    if (!isPolished())
        return;
    if (shapeOf(m_time) != m_fittedShape) {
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
    setMinimumSize(0, 0);
    setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    const QString shown = text();
    setText(widestTimeOfShape(m_time, font()));
    const QSize size = sizeHint();
    setText(shown);
    setFixedSize(size);
    m_fittedShape = shapeOf(m_time);
}

const ZTTimeTextField::FontMeasures &ZTTimeTextField::fontMeasures() const
{
    if (!m_fontMeasures) {
        const QFontMetricsF metrics(font());
        // Glyphs reach past their advance by their bearings, and their
        // smoothed edges by a pixel.
        const qreal overhang =
            qMax<qreal>(0, -qMin(metrics.minLeftBearing(), metrics.minRightBearing())) + 1;
        m_fontMeasures.emplace(
            FontMeasures {metrics, metrics.ascent() + metrics.descent(), overhang});
    }
    return *m_fontMeasures;
}

const ZTTimeTextField::Character &ZTTimeTextField::character(QChar c) const
{
    auto found = m_characters.constFind(c);
    if (found == m_characters.constEnd()) {
        Character laidOut;
        laidOut.text.setText(QString(c));
        laidOut.text.setTextFormat(Qt::PlainText);
        laidOut.text.prepare(QTransform(), font());
        laidOut.advance = fontMeasures().metrics.horizontalAdvance(c);
        found = m_characters.insert(c, laidOut);
    }
    return *found;
}

QList<qreal> ZTTimeTextField::characterEdges(const QString &time) const
{
    qreal width = 0;
    for (const QChar c : time)
        width += character(c).advance;
    qreal x = textOrigin(width).x();
    QList<qreal> edges;
    edges.reserve(time.size() + 1);
    for (const QChar c : time) {
        edges.append(x);
        x += character(c).advance;
    }
    edges.append(x);
    return edges;
}

QPointF ZTTimeTextField::textOrigin(qreal width) const
{
    // Placed as the label places one line of plain text in its contents.
    const QRectF contents =
        contentsRect().marginsRemoved(QMargins(margin(), margin(), margin(), margin()));
    const FontMeasures &measures = fontMeasures();
    const Qt::Alignment align = QStyle::visualAlignment(layoutDirection(), alignment());
    qreal x = contents.left();
    if (align & Qt::AlignRight)
        x = contents.right() + 1 - width;
    else if (align & Qt::AlignHCenter)
        x = contents.left() + (contents.width() - width) / 2;
    const qreal height = measures.lineHeight;
    qreal y = contents.top();
    if (align & Qt::AlignBottom)
        y = contents.bottom() + 1 - height;
    else if (align & Qt::AlignVCenter)
        y = contents.top() + (contents.height() - height) / 2;
    return QPointF(x, y);
}

QRect ZTTimeTextField::changedRect(const QString &before, const QString &after) const
{
    if (before.size() != after.size())
        return rect();
    const QList<qreal> from = characterEdges(before);
    const QList<qreal> to = characterEdges(after);
    qreal left = width();
    qreal right = 0;
    for (qsizetype index = 0; index < after.size(); ++index) {
        if (before.at(index) == after.at(index) && from.at(index) == to.at(index)
            && from.at(index + 1) == to.at(index + 1))
            continue;
        left = qMin(left, qMin(from.at(index), to.at(index)));
        right = qMax(right, qMax(from.at(index + 1), to.at(index + 1)));
    }
    if (right <= left)
        return QRect();
    const qreal overhang = fontMeasures().overhang;
    const int x = qMax(0, qFloor(left - overhang));
    return QRect(x, 0, qMin(width(), qCeil(right + overhang)) - x, height());
}

void ZTTimeTextField::paintEvent(QPaintEvent *event)
{
    if (isSelectable() || !text().isEmpty()) {
        QLabel::paintEvent(event);
        return;
    }
    QPainter painter(this);
    if (frameWidth() > 0)
        drawFrame(&painter);
    QStyleOption option;
    option.initFrom(this);
    painter.setPen(option.palette.color(foregroundRole()));
    const QList<qreal> edges = characterEdges(m_time);
    const qreal top = textOrigin(edges.last() - edges.first()).y();
    for (qsizetype index = 0; index < m_time.size(); ++index) {
        // Only the characters the repaint reaches.
        if (edges.at(index + 1) < event->rect().left() - 2
            || edges.at(index) > event->rect().right() + 2)
            continue;
        painter.drawStaticText(QPointF(edges.at(index), top), character(m_time.at(index)).text);
    }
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
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange) {
        m_characters.clear();
        m_fontMeasures.reset();
        fitToTimeShape();
    }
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
            setText(m_time);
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
