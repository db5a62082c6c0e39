#pragma once

#include "ZTDrawing.h"

#include <QLineEdit>
#include <QMarginsF>

#include <memory>

class QPainter;

// A text field drawn as a white rounded box with a faint inner border, and a
// focus ring in the box's shape while it has the focus. The box keeps a few
// pixels clear around it for the ring. The line edit draws the text on top,
// with no frame or background of its own; while the field is not being
// edited, a value too long for the box is cut at its end with an ellipsis.
class ZTRoundedTextField : public QLineEdit {
    Q_OBJECT

public:
    explicit ZTRoundedTextField(QWidget *parent = nullptr);
    ~ZTRoundedTextField() override;

    // The room around the box that the focus ring takes.
    static constexpr qreal focusRingWidth = ZTDrawing::focusRingWidth;
    static constexpr qreal cornerRadius = 8.0;

    // The box within the bounds.
    static QRectF boxRect(const QRectF &bounds);
    // Draws the box, with the focus ring when asked.
    static void drawBox(QPainter &painter, const QRectF &box, const QColor *focusRingColor);

    // Where the text stands within the bounds.
    QRectF titleRect(const QRectF &bounds) const;
    // The text as drawn now: whole while the field has the focus, otherwise
    // cut with an ellipsis when it does not fit.
    QString shownText() const;

protected:
    // How far the text stands in from the box's sides, by default nothing
    // beyond the line edit's own inset.
    void setTitleInsets(const QMarginsF &insets);

    void paintEvent(QPaintEvent *event) override;

private:
    QString elidedDisplayText() const;
    // The box as this field is now, focused or not.
    void drawCurrentBox(QPainter &painter) const;
    void drawElided(const QString &text);

    QMarginsF m_titleInsets;
    // Draws a cut value exactly where this field would draw the same text.
    std::unique_ptr<QLineEdit> m_elidedText;
};
