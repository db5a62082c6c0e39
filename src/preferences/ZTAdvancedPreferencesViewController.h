#pragma once

#include "ZTPreferencePaneViewController.h"

class QCheckBox;
class ZTNumberTextField;

// The Advanced pane: posting after the timer stops, the warning about unposted
// time, silent synchronization errors, the idle time and the synchronization
// period; and clearing the stored cookies.
class ZTAdvancedPreferencesViewController : public ZTPreferencePaneViewController {
    Q_OBJECT

public:
    explicit ZTAdvancedPreferencesViewController(QWidget *parent = nullptr);

    QIcon paneIcon() const override;
    QString paneName() const override;
    void loadPreferences() override;
    void savePreferences() override;

    void clearCookies();

    // Idle time in seconds: 0 switches the check off.
    static bool isAcceptedIdleTime(double seconds);
    // Synchronization period in seconds.
    static bool isAcceptedSyncPeriod(double seconds);

    static constexpr qint64 defaultIdleTime = 300;
    static constexpr qint64 defaultSyncPeriod = 3600;

private:
    QCheckBox *m_postTimeOnTimerStopButton;
    QCheckBox *m_warnAboutUnpostedTimeBeforeQuittingButton;
    QCheckBox *m_silenceSyncErrorsButton;
    // The same switch as the tray's Debug menu; acts at once.
    QCheckBox *m_debugLoggingButton;
    ZTNumberTextField *m_idleTimeIntervalTextField;
    ZTNumberTextField *m_syncTimeIntervalTextField;
};
