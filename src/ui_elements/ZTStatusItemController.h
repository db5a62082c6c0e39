#pragma once

#include "ZTPopover.h"
#include "ZTStatusItemView.h"

#include <QObject>
#include <QPointer>

#include <optional>

class QSystemTrayIcon;
class ZTTimerViewController;

// Owns the program's tray item: made at launch, its badge installed a moment
// later, the timer popup under it, the quick search, and its removal on quit.
// Created on first use; lives as long as the application object. Main thread only.
class ZTStatusItemController : public QObject {
    Q_OBJECT

public:
    static ZTStatusItemController &sharedController();

    QSystemTrayIcon *statusItem() const { return m_statusItem; }
    // None until installed, a moment after launch.
    ZTStatusItemView *view() const { return m_view; }
    // Made on first use, with a timer view of its own.
    ZTPopover *popover();
    ZTTimerViewController *timerViewController();

    // Whether the desktop shows tray items (a StatusNotifier host or an XEmbed
    // tray); without one the timer window stands in for the item.
    bool isSystemTrayAvailable() const;
    void setSystemTrayAvailableForTesting(std::optional<bool> available)
    {
        m_trayAvailableForTesting = available;
    }

    // Opens the timer popup under the item (at the pointer where the tray does
    // not tell where the item is); nothing before the badge is installed.
    void showStatusItemPopover();
    // Opens the popup if needed and puts the focus into its project search.
    void showQuickSearch();
    // Installs the badge and shows the item now, if not done yet; the start-up
    // calls it before anything else is built, as the item is what it waits for.
    void showStatusItem();
    // Draws the badge again after a preference of it changed.
    void updateItemWidth();

private:
    template<typename T> friend T &ZTApplicationSingleton();
    ZTStatusItemController();
    ~ZTStatusItemController() override;

    void _applicationWillTerminate();

    QSystemTrayIcon *m_statusItem = nullptr;
    QPointer<ZTStatusItemView> m_view;
    QPointer<ZTPopover> m_popover;
    std::optional<bool> m_trayAvailableForTesting;
};
