#pragma once

#include <QCheckBox>

// A checkbox of the account forms. A caption wider than the form wraps onto
// further lines beside the box instead of running past the popover's edge;
// the box stands by its first line, and a click anywhere on the caption
// toggles it.
class ZTSetupCheckBox : public QCheckBox {
    Q_OBJECT

public:
    explicit ZTSetupCheckBox(const QString &text, QWidget *parent = nullptr);
    // For the drawn forms, which set the caption later.
    explicit ZTSetupCheckBox(QWidget *parent = nullptr);

    // One line up to the form's width, wrapped below it.
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override;
    int heightForWidth(int width) const override;

    // Where the caption is drawn, wrapped, at the given width.
    QRect captionRect(int width) const;

protected:
    void paintEvent(QPaintEvent *event) override;
    bool hitButton(const QPoint &position) const override;

private:
    QRect indicatorRect() const;
    // The lines of the caption as drawn now.
    QRect textRect() const;
    // The indicator's width and the gap after it.
    int captionIndent() const;
};
