/*
 * Draws a checkbox piece by piece so that its caption can wrap, and keeps its size, painting and
 * click area in agreement. captionRect is the shared measure: it wraps the caption into the width
 * left beside the box, and heightForWidth, textRect and paintEvent build on it. Both size hints
 * choose a width first and then ask heightForWidth for the height that goes with it.
 */
#include "ZTSetupCheckBox.h"

#include "core/integrations/ZTSetupView.h"

#include <QStyleOptionButton>
#include <QStyleOptionFocusRect>
#include <QStylePainter>

#include <algorithm>

namespace {

constexpr int kCaptionFlags = Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap;
// Room around the caption for the style's focus frame.
constexpr int kFocusMargin = 1;

} // namespace

ZTSetupCheckBox::ZTSetupCheckBox(const QString &text, QWidget *parent)
    : QCheckBox(text, parent)
{
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

ZTSetupCheckBox::ZTSetupCheckBox(QWidget *parent)
    : ZTSetupCheckBox(QString(), parent)
{
}

int ZTSetupCheckBox::captionIndent() const
{
    QStyleOptionButton option;
    initStyleOption(&option);
    return style()->pixelMetric(QStyle::PM_IndicatorWidth, &option, this)
        + style()->pixelMetric(QStyle::PM_CheckBoxLabelSpacing, &option, this);
}

QRect ZTSetupCheckBox::indicatorRect() const
{
    QStyleOptionButton option;
    initStyleOption(&option);
    const int side = style()->pixelMetric(QStyle::PM_IndicatorHeight, &option, this);
    // The same margin captionRect puts above the text. With a line height of 18 and a box of 14
    // the box starts at 2; a box taller than the line starts at 0.
    const int lineHeight = fontMetrics().height() + 2 * kFocusMargin;
    // Level with the first line of the caption.
    return QRect(0, std::max(0, (lineHeight - side) / 2),
        style()->pixelMetric(QStyle::PM_IndicatorWidth, &option, this), side);
}

QRect ZTSetupCheckBox::captionRect(int width) const
{
    // With an indent of 20 and a width of 300, left is 21 and room is 278, which leaves a pixel on
    // the right for the focus frame. The floor of 1 keeps the rectangle valid when the width is
    // less than the indent.
    const int left = captionIndent() + kFocusMargin;
    const int room = std::max(1, width - left - kFocusMargin);
    const QRect needed =
        fontMetrics().boundingRect(QRect(0, 0, room, QWIDGETSIZE_MAX), kCaptionFlags, text());
    return QRect(left, kFocusMargin, room, needed.height());
}

bool ZTSetupCheckBox::hasHeightForWidth() const
{
    return true;
}

int ZTSetupCheckBox::heightForWidth(int width) const
{
    // QRect::bottom() is top + height - 1, hence each + 1. The caption also needs its lower focus
    // margin; the taller of box and caption decides.
    return std::max(indicatorRect().bottom() + 1, captionRect(width).bottom() + 1 + kFocusMargin);
}

QSize ZTSetupCheckBox::sizeHint() const
{
    // The two margins are the ones captionRect takes off again, so at this width the caption gets
    // its full advance and one spare pixel.
    const int oneLine =
        captionIndent() + 2 * kFocusMargin + fontMetrics().horizontalAdvance(text()) + 1;
    // The forms are this wide; a longer caption takes more lines instead.
    const int width = std::min(oneLine, int(ZTSetupView::width));
    return QSize(width, heightForWidth(width));
}

QSize ZTSetupCheckBox::minimumSizeHint() const
{
    // As narrow as the box and its longest word.
    int word = 0;
    for (const QString &part : text().split(QLatin1Char(' '), Qt::SkipEmptyParts))
        word = std::max(word, fontMetrics().horizontalAdvance(part));
    const int width = captionIndent() + 2 * kFocusMargin + word + 1;
    return QSize(width, heightForWidth(width));
}

QRect ZTSetupCheckBox::textRect() const
{
    // Tighter than captionRect, which spans the whole room: a short caption gives a short
    // rectangle, used for clicks and the focus frame.
    return fontMetrics().boundingRect(captionRect(width()), kCaptionFlags, text());
}

bool ZTSetupCheckBox::hitButton(const QPoint &position) const
{
    // The box and every line of its caption, not the empty room beside them.
    return indicatorRect().united(textRect()).contains(position);
}

void ZTSetupCheckBox::paintEvent(QPaintEvent *)
{
    QStylePainter painter(this);
    QStyleOptionButton option;
    initStyleOption(&option);

    // A copy takes the box's rectangle, so option stays as initStyleOption filled it.
    QStyleOptionButton indicator = option;
    indicator.rect = indicatorRect();
    painter.drawPrimitive(QStyle::PE_IndicatorCheckBox, indicator);

    const QRect caption = captionRect(width());
    painter.drawItemText(
        caption, kCaptionFlags, option.palette, isEnabled(), text(), QPalette::WindowText);

    if (option.state & QStyle::State_HasFocus) {
        QStyleOptionFocusRect focus;
        // Assigns only the base part (state, palette, direction), since the two option types
        // differ; the rectangle it brings along is replaced next.
        focus.QStyleOption::operator=(option);
        focus.rect = textRect().adjusted(-kFocusMargin, -kFocusMargin, kFocusMargin, kFocusMargin);
        painter.drawPrimitive(QStyle::PE_FrameFocusRect, focus);
    }
}
