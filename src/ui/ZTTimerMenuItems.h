#pragma once

#include "ztcore/ZTNotificationCenter.h"

#include <QAction>

// Menu entries of forms that keep themselves current instead of being rebuilt.
// Main thread only.

// Reads "Start Timer" or "Stop Timer" after the timer's state; choosing it starts
// or stops the timer.
class ZTToggleTimerMenuItem : public QAction {
    Q_OBJECT

public:
    explicit ZTToggleTimerMenuItem(QObject *parent = nullptr);

private:
    void heartBeatStateChanged();

    ZTNotificationObserver m_stateObserver;
};

// Posts the current project's time; enabled only while that project belongs to
// an account that can take it (not a local project, not one whose account is
// gone), whatever its time.
class ZTPostTimeMenuItem : public QAction {
    Q_OBJECT

public:
    explicit ZTPostTimeMenuItem(QObject *parent = nullptr);

private:
    void currentProjectChanged();

    ZTNotificationObserver m_projectObserver;
};
