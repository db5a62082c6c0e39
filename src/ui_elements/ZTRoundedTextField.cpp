#include "ZTRoundedTextField.h"

#include "ZTDrawing.h"

#include <QImage>
#include <QPainter>
#include <QStyleOptionFrame>

namespace {

// The line edit keeps this much room on either side of its text.
constexpr int kLineEditTextMargin = 2;

} // namespace

ZTRoundedTextField::ZTRoundedTextField(QWidget *parent)
    : QLineEdit(parent)
{
    setFrame(false);
    QPalette colours = palette();
    // The box shows through the text; the caret takes the text's colour.
    colours.setColor(QPalette::Base, Qt::transparent);
    colours.setColor(QPalette::Text, Qt::black);
    setPalette(colours);
    setTitleInsets(QMarginsF());
}

ZTRoundedTextField::~ZTRoundedTextField() = default;

QRectF ZTRoundedTextField::boxRect(const QRectF &bounds)
{
    return ZTDrawing::boxInsideFocusRing(bounds);
}

void ZTRoundedTextField::drawBox(QPainter &painter, const QRectF &box, const QColor *focusRingColor)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    const QPainterPath path = ZTDrawing::roundedRect(box, cornerRadius, cornerRadius);
    if (focusRingColor)
        ZTDrawing::drawFocusRing(painter, box, cornerRadius, *focusRingColor);
    painter.fillPath(path, ZTDrawing::white(1.0, 0.9));
    ZTDrawing::strokeInside(painter, path, ZTDrawing::white(0.0, 0.2));
    painter.restore();
}

QRectF ZTRoundedTextField::titleRect(const QRectF &bounds) const
{
    return boxRect(bounds) - m_titleInsets;
}

void ZTRoundedTextField::setTitleInsets(const QMarginsF &insets)
{
    m_titleInsets = insets;
    // The line edit draws and edits its text in the title rectangle.
    const QMarginsF ring(focusRingWidth, focusRingWidth, focusRingWidth, focusRingWidth);
    setTextMargins((ring + insets).toMargins());
}

QString ZTRoundedTextField::elidedDisplayText() const
{
    QStyleOptionFrame option;
    initStyleOption(&option);
    const QRect contents = style()
                               ->subElementRect(QStyle::SE_LineEditContents, &option, this)
                               .marginsRemoved(textMargins());
    const QFontMetrics metrics = fontMetrics();
    // What the line edit still counts as fitting: it keeps room for the
    // glyphs' bearings and a pixel for the caret.
    const int leftBearing = qMax(0, -metrics.minLeftBearing());
    const int rightBearing = qMax(0, -metrics.minRightBearing());
    const int width =
        contents.width() - 2 * kLineEditTextMargin - 2 * leftBearing - rightBearing - 2;
    const QString shown = displayText();
    if (metrics.horizontalAdvance(shown) <= width)
        return shown;
    return metrics.elidedText(shown, Qt::ElideRight, width);
}

QString ZTRoundedTextField::shownText() const
{
    return hasFocus() ? displayText() : elidedDisplayText();
}

void ZTRoundedTextField::drawCurrentBox(QPainter &painter) const
{
    const QColor ring = palette().color(QPalette::Highlight);
    drawBox(painter, boxRect(QRectF(rect())), hasFocus() ? &ring : nullptr);
}

void ZTRoundedTextField::drawElided(const QString &text)
{
    // The line edit has no ellipsis of its own: a hidden twin with the same
    // metrics draws the cut text, so it stands exactly where this field
    // draws the start of a short value and does not move when editing starts.
    if (!m_elidedText)
        m_elidedText = std::make_unique<QLineEdit>();
    QLineEdit &twin = *m_elidedText;
    twin.setFrame(false);
    twin.setFont(font());
    twin.setPalette(palette());
    twin.setAlignment(alignment());
    twin.setLayoutDirection(layoutDirection());
    twin.setContentsMargins(contentsMargins());
    twin.setTextMargins(textMargins());
    twin.resize(size());
    twin.setText(text);
    // The twin draws over the box in an image: rendered straight into this
    // field's painter it would stand at the window's origin.
    const qreal ratio = devicePixelRatioF();
    QImage image(size() * ratio, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(ratio);
    image.fill(Qt::transparent);
    {
        QPainter painter(&image);
        drawCurrentBox(painter);
    }
    twin.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    QPainter(this).drawImage(QPointF(0, 0), image);
}

void ZTRoundedTextField::paintEvent(QPaintEvent *event)
{
    const QString shown = shownText();
    if (shown != displayText()) {
        drawElided(shown);
        return;
    }
    {
        QPainter painter(this);
        drawCurrentBox(painter);
    }
    QLineEdit::paintEvent(event);
}
