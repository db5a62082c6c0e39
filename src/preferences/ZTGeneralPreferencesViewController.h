#pragma once

#include "ZTPreferencePaneViewController.h"

#include <functional>

class QCheckBox;
class QComboBox;

// The General pane: the menu-bar item, the log's sound, the dock icon, posting,
// rounding and the timer window's level. The seconds, colour and dock-icon
// switches act when clicked; the rest is stored when the window says so.
class ZTGeneralPreferencesViewController : public ZTPreferencePaneViewController {
    Q_OBJECT

public:
    explicit ZTGeneralPreferencesViewController(QWidget *parent = nullptr);

    QIcon paneIcon() const override;
    QString paneName() const override;
    void loadPreferences() override;
    void savePreferences() override;

    void toggleShowSeconds();
    void toggleMonochromeColors();
    void toggleDockIcon();
    void toggleAutomaticRounding();

    // How the program ends after the dock-icon change: the delegate's normal
    // quit, so a running synchronization and unposted time are still heeded.
    void setTerminateHandler(std::function<void()> handler) { m_terminate = std::move(handler); }
    // Arranges for the program to start again once this process has ended;
    // tests replace it.
    void setRelaunchHandler(std::function<void()> handler) { m_relaunch = std::move(handler); }

    // Rounding lengths offered, in minutes; the default is chosen where the
    // stored one is not offered.
    static const QList<int> &roundingDurations();
    static constexpr int defaultRoundingDuration = 15;

private:
    void setRoundingEnabled(bool enabled);

    QCheckBox *m_showSecondsButton;
    QCheckBox *m_playPrintSoundButton;
    QCheckBox *m_showIconInDockButton;
    QCheckBox *m_resetTimerAfterPostingButton;
    QWidget *m_automaticRoundingContainer;
    QCheckBox *m_automaticallyRoundTimeButton;
    QComboBox *m_timeRoundingDirectionPopUpButton;
    QComboBox *m_timeRoundingDurationPopUpButton;
    QCheckBox *m_useMonochromeColorsButton;
    QCheckBox *m_showPostingConfirmation;
    QCheckBox *m_confirmPostingMessage;
    QCheckBox *m_keepMainWindowAtopButton;
    std::function<void()> m_terminate;
    std::function<void()> m_relaunch;
};
