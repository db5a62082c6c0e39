#pragma once

#include <QWidget>

// The rounded, translucent panel behind the timer controls.
class ZTTimerBackgroundView : public QWidget {
    Q_OBJECT

public:
    explicit ZTTimerBackgroundView(QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;
};
