#pragma once

#include <QPushButton>

// A flat text button of the log panel: a thin grey rounded border and a bold
// grey title that turns blue while pressed.
class ZTLogWindowButton : public QPushButton {
    Q_OBJECT

public:
    explicit ZTLogWindowButton(QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;
};
