#pragma once

#include <QPushButton>

// The "Log" button of the timer window: a faint rounded plate with a thin inner
// outline and a bold grey title; pressing darkens the plate.
class ZTLogButton : public QPushButton {
    Q_OBJECT

public:
    explicit ZTLogButton(QWidget *parent = nullptr);

    // The plate's colour in either state.
    static QColor plateColor(bool highlighted);

protected:
    void paintEvent(QPaintEvent *event) override;
};
