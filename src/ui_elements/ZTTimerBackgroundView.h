#pragma once

#include <QWidget>

// The rounded, translucent panel behind the timer controls.
class ZTTimerBackgroundView : public QWidget {
    Q_OBJECT

public:
    explicit ZTTimerBackgroundView(QWidget *parent = nullptr);

    static constexpr qreal cornerRadius = 5.0;

protected:
    void paintEvent(QPaintEvent *event) override;
};
