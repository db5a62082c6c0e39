#pragma once

#include <QWidget>

class QLineEdit;
class ZTFocusRing;
class ZTHeartBeatStateButton;
class ZTLogController;
class ZTProjectPopUpButton;
class ZTReceiptDrawerWindow;
class ZTTimerViewController;

// The timer window: the current-project pop-up, the current-task field and the
// timer view, with the start/stop tab at its top-right corner. It loads its
// form "ZTVekMainWindow". Its project pop-up answers the project items of every
// project menu of the program.
class ZTVekMainWindow : public QWidget {
    Q_OBJECT

public:
    explicit ZTVekMainWindow(QWidget *parent = nullptr);
    ~ZTVekMainWindow() override;

    ZTProjectPopUpButton *projectListPopUpButton() const;
    QLineEdit *currentTaskNameField() const;
    ZTTimerViewController *timerViewController() const;
    QWidget *contentView() const;
    ZTHeartBeatStateButton *heartBeatStateButton() const { return m_heartBeatStateButton; }
    ZTFocusRing *focusRing() const { return m_focusRing; }
    ZTLogController *logController() const { return m_logController; }
    // The log drawer below the timer; toggle() shows or hides it.
    ZTReceiptDrawerWindow *logDrawer() const { return m_logDrawer; }

private:
    ZTHeartBeatStateButton *m_heartBeatStateButton = nullptr;
    ZTFocusRing *m_focusRing = nullptr;
    ZTLogController *m_logController = nullptr;
    ZTReceiptDrawerWindow *m_logDrawer = nullptr;
};
