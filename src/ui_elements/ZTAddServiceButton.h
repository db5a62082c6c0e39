#pragma once

#include <QPushButton>

// A faint rounded button that shows a plus sign and no title; pressing darkens
// its fill, never the sign.
class ZTAddServiceButton : public QPushButton {
    Q_OBJECT

public:
    explicit ZTAddServiceButton(QWidget *parent = nullptr);

    static QColor fillColor(bool pressed);
    static QColor signColor();

protected:
    void paintEvent(QPaintEvent *event) override;
};
