#pragma once

#include "ztcore/ZTNotificationCenter.h"

#include <QAbstractButton>

// The small start/stop tab that hangs at the top-right corner of the timer
// window: red while the timer runs, grey while it is stopped.
class ZTHeartBeatStateButton : public QAbstractButton {
    Q_OBJECT

public:
    explicit ZTHeartBeatStateButton(const QRect &frame, QWidget *parent = nullptr);

    static constexpr int side = 18;
    static constexpr int rightMargin = 8;

    // Puts the button back at its corner of the parent.
    void updateFramePosition();
    // Where the button stands in a parent of that size.
    static QRect frameInParentOfSize(const QSize &parentSize);

    QSize sizeHint() const override { return {side, side}; }

protected:
    bool event(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void toggleHeartBeat();
    void watchParent();

    ZTNotificationObserver m_stateObserver;
    QObject *m_watchedParent = nullptr;
};
