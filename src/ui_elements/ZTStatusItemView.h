#pragma once

#include "core/ZTHeartBeat.h"

#include "ztcore/ZTNotificationCenter.h"

#include <QImage>
#include <QObject>
#include <QPointer>
#include <QSystemTrayIcon>

#include <memory>
#include <vector>

class QAction;
class QMenu;
class QScreen;
class QTimer;
class ZTMenu;

// What the tray item shows: a badge with a play or pause sign, red while the
// timer runs (grey when stopped or with monochrome colours), a turning spinner
// while accounts synchronize; the running time and the current project's path
// in the tool tip; the application menu as its context menu. A left click opens
// the timer popup, a middle click starts or stops the timer. Main thread only.
class ZTStatusItemView : public QObject, public ZTHeartBeatVein {
    Q_OBJECT

public:
    static constexpr int spinnerFrameCount = 8;

    explicit ZTStatusItemView(QSystemTrayIcon *statusItem, QObject *parent = nullptr);
    ~ZTStatusItemView() override;

    static QColor runningColor();
    static QColor stoppedColor();
    // The sizes the icon is drawn at, for trays of any size.
    static QList<int> iconSizes();

    QString timeString() const { return m_timeString; }
    void setTimeString(const QString &timeString);
    void heartBeatDidUpdateTime(ZTHeartBeat &heartBeat, const QString &time) override;

    // The time as the badge shows it: without seconds, everything before the
    // last colon ("123:04"); an empty time as zero.
    static QString displayedTime(const QString &timeString, bool showSeconds);
    QString displayedTime() const;
    // The shown time and the current project's path, or "No Project".
    QString toolTip() const;
    // The badge at the size, as it stands now.
    QImage badgeImage(int size) const;
    QColor badgeColor() const;

    // The application menu with every group.
    std::shared_ptr<ZTMenu> menu() const;
    // Rebuilds the context menu from menu(); its start/stop and post-time
    // entries are the items that keep themselves current.
    void populateContextMenu();
    QMenu *contextMenu() const { return m_contextMenu; }

    bool isShowingSyncingIndicator() const { return m_progressIndicator != nullptr; }
    int syncingFrame() const { return m_frame; }
    void placeSyncingIndicator();
    void removeSyncingIndicator();

    // A click on the tray item.
    void activated(QSystemTrayIcon::ActivationReason reason);
    // Draws the icon and tool tip again (a preference changed).
    void refresh();

    // The screen the tool tip is fitted to: where it last showed, else the
    // primary one.
    QScreen *toolTipScreen() const;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void advanceSpinner();
    void updateIcon();
    void updateToolTip();

    QPointer<QSystemTrayIcon> m_statusItem;
    QString m_timeString = QStringLiteral("00:00:00");
    QTimer *m_progressIndicator = nullptr;
    int m_frame = 0;
    QMenu *m_contextMenu = nullptr;
    QAction *m_toggleTimerItem = nullptr;
    QAction *m_postTimeItem = nullptr;
    // What the tray shows, so a tick that changes nothing sends nothing.
    QString m_shownToolTip;
    // Learnt as the tool tip shows: asking the tray where the icon is costs a
    // round trip to the X server, at every tick of the timer.
    QPointer<QScreen> m_toolTipScreen;
    QString m_shownIconKey;
    std::vector<ZTNotificationObserver> m_observers;
};
