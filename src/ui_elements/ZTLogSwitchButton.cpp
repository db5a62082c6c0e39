/*
 * Implements a row of equal segments of which at most one is selected. Mouse and keys go through
 * select(), which ignores invalid or unchanged choices and emits the signal; setSelectedSegment()
 * changes the selection silently. Labels and their "has been set" flags are parallel lists and
 * must keep the same length.
 */
#include "ZTLogSwitchButton.h"

#include "ZTDrawing.h"
#include "ZTFont.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

#include <cmath>

namespace {

const QColor kFrameGrey = ZTDrawing::white(0.4446);
const QColor kTextGrey = ZTDrawing::white(0.33);
const QColor kAccentBlue = QColor::fromRgbF(21 / 255.0, 101 / 255.0, 200 / 255.0, 1.0);

} // namespace

ZTLogSwitchButton::ZTLogSwitchButton(QWidget *parent)
    : QWidget(parent)
{
    setFocusPolicy(Qt::StrongFocus);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

// A negative count becomes 0. A selection that no longer fits is dropped without a signal: with
// segment 2 selected, shrinking to two segments leaves -1.
void ZTLogSwitchButton::setSegmentCount(int count)
{
    count = std::max(count, 0);
    m_labels.resize(count);
    m_hasLabel.resize(count, false);
    if (m_selectedSegment >= count)
        m_selectedSegment = -1;
    update();
}

QString ZTLogSwitchButton::labelForSegment(int segment) const
{
    // The flag, not the text, decides, so a label set to an empty string is shown empty instead of
    // as the placeholder.
    if (segment < 0 || segment >= segmentCount() || !m_hasLabel.at(segment))
        return QStringLiteral("???%1???").arg(segment);
    return m_labels.at(segment);
}

void ZTLogSwitchButton::setLabel(const QString &label, int segment)
{
    if (segment < 0 || segment >= segmentCount())
        return;
    m_labels[segment] = label;
    m_hasLabel[segment] = true;
    update();
}

void ZTLogSwitchButton::setLabels(const QStringList &labels)
{
    setSegmentCount(int(labels.size()));
    for (int i = 0; i < labels.size(); ++i)
        setLabel(labels.at(i), i);
}

void ZTLogSwitchButton::setSelectedSegment(int segment)
{
    m_selectedSegment = segment >= 0 && segment < segmentCount() ? segment : -1;
    update();
}

void ZTLogSwitchButton::select(int segment)
{
    if (segment < 0 || segment >= segmentCount() || segment == m_selectedSegment)
        return;
    // The state changes before the signal, so a slot that reads selectedSegment() gets the new
    // value.
    setSelectedSegment(segment);
    emit selectedSegmentChanged(segment);
}

QList<int> ZTLogSwitchButton::separatorPositions(qreal width, int segmentCount)
{
    QList<int> positions;
    if (segmentCount <= 0)
        return positions;
    const qreal s = width / segmentCount;
    // Only inner borders get a separator: width 210 with 4 segments has a step of 52.5 and gives
    // 53, 105 and 158.
    for (int i = 1; i < segmentCount; ++i)
        positions.append(int(std::lround(i * s)));
    return positions;
}

void ZTLogSwitchButton::paintEvent(QPaintEvent *)
{
    const int n = segmentCount();
    if (n == 0)
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF bounds = rect();
    const QPainterPath frame = ZTDrawing::roundedRect(bounds.adjusted(1, 1, -1, -1), 3, 3);
    // The clip cuts the outer half of the frame's stroke and keeps the separators inside the
    // rounded outline.
    painter.setClipPath(frame);
    painter.setPen(QPen(kFrameGrey, 1));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(frame);

    for (int x : separatorPositions(bounds.width(), n))
        painter.fillRect(QRectF(x, 0, 1, bounds.height()), kFrameGrey);

    const qreal s = bounds.width() / n;
    const QFont font = ZTFont::boldHelveticaFontOfSize(12);
    for (int i = 0; i < n; ++i) {
        // Flipped coordinates: the label sits two points lower than the bounds.
        const QRectF label = QRectF(i * s, 2, s, bounds.height()).toAlignedRect();
        ZTDrawing::drawCenteredIn(painter, labelForSegment(i), label, font,
            i == m_selectedSegment ? kAccentBlue : kTextGrey);
    }
    // Drawn last and without the clip, so the highlight line covers the grey frame at its full
    // width.
    if (hasFocus()) {
        painter.setClipping(false);
        painter.setPen(QPen(palette().color(QPalette::Highlight), 1));
        painter.drawPath(frame);
    }
}

void ZTLogSwitchButton::mousePressEvent(QMouseEvent *event)
{
    const int n = segmentCount();
    if (n == 0 || width() <= 0)
        return;
    // With width 210 and 3 segments, x = 139 gives 1 and x = 140 gives 2. The clamp keeps a
    // position on or past an edge in the nearest segment.
    select(std::clamp(int(event->position().x() * n / width()), 0, n - 1));
}

void ZTLogSwitchButton::keyPressEvent(QKeyEvent *event)
{
    switch (event->key()) {
    case Qt::Key_Left:
        select(m_selectedSegment <= 0 ? 0 : m_selectedSegment - 1);
        break;
    case Qt::Key_Right:
        // On the last segment this asks for one past the end, which select() ignores, so the
        // selection does not wrap round. With nothing selected, either arrow picks segment 0.
        select(m_selectedSegment < 0 ? 0 : m_selectedSegment + 1);
        break;
    default:
        QWidget::keyPressEvent(event);
    }
}
