#pragma once

#include "ZTVekMainWindow.h"

#include "ztcore/ZTNotificationCenter.h"

#include <QDateTime>
#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>
#include <optional>

class QAbstractButton;
class ZTIntegrationPopovers;
class ZTIdleTimeSource;
class ZTIntegration;
class ZTIntegrationPopovers;
class ZTProjectPopUpButton;

// The application delegate: brings the program up in order, watches idle time
// and sleep, guards quitting, and answers the user actions that the menus, the
// tray item and the hot keys share. One exists while the program runs; the
// others reach it through sharedDelegate(). Main thread only.
class ZTVekAppDelegate : public QObject {
    Q_OBJECT

public:
    enum class TerminateReply { cancel, now, later };

    // The timer window is the delegate's outlet; it is not owned.
    explicit ZTVekAppDelegate(ZTVekMainWindow *window, QObject *parent = nullptr);
    ~ZTVekAppDelegate() override;

    static ZTVekAppDelegate *sharedDelegate();

    ZTVekMainWindow *window() const { return m_window; }
    ZTProjectPopUpButton *projectListPopUpButton() const;
    // The timer window's "+" button, where the add-account popover hangs.
    QAbstractButton *addIntegrationButton() const;
    // The one popover that adds and edits accounts and manages local projects.
    ZTIntegrationPopovers *popovers();

    // Launch, in order: the delegate set up with its window, then the launch
    // handler (tray item, hot keys, timer window, release notes, idle check, and
    // after 3 s the integration center with a notice of the current project).
    void awakeFromNib();
    void applicationDidFinishLaunching();
    // A few seconds after the launch: the current project is announced and
    // what the launch drew is let go, so that the pixmap cache's clean-up
    // timer does not wake the idle program then; a later paint fills the
    // cache, and its timer runs once more.
    static void launchHasSettled();
    // The timer window floats above others when the preference says so.
    void updateMainWindowLevel();
    // A start of the program without arguments while it runs.
    void applicationOpenUntitledFile();

    // Idle time and sleep.
    void setIdleTimeSource(std::shared_ptr<ZTIdleTimeSource> source);
    // Follows the timer from now on: the desktop watches idle time while it runs.
    void startIdleCheck();
    // The threshold in seconds for a stored "IdleTime": below 60 it counts as
    // minutes unless the framework's testing flag is set; 0 switches the check off.
    static double idleTimeThreshold(qint64 storedValue, bool valuesBelowSixtyAreSeconds);
    double idleTimeThreshold() const;
    // The desktop's word that the user left keyboard and pointer alone for the
    // threshold (with the idle seconds so far), and that they came back: the
    // check runs on these, never on a timer.
    void userBecameIdle(double idleSeconds);
    void idleCheck();
    // Watches again at the threshold stored now, when the timer runs.
    void updateIdleWatch();
    bool isWatchingIdleTime() const { return m_idleWatchRunning; }
    void computerWillGoToSleep();
    void computerDidWakeUp();
    void adjustIdleTimeBySleepTime();
    void handleIdleTime();
    double idleTimeInterval() const { return m_idleTimeInterval; }
    std::optional<QDateTime> sleepStartDate() const { return m_sleepStartDate; }

    // Quitting: stores whether the timer window is open, asks about unposted
    // time, and defers while a synchronization runs.
    TerminateReply applicationShouldTerminate();
    // The one quit path of the menus, the window and the signals. A
    // synchronization under way stops at once, merging no more and removing
    // nothing; a post is waited for.
    void terminate();
    // SIGTERM, SIGINT or SIGHUP (logout, shutdown, Ctrl-C, a closed
    // terminal): nobody may be there to answer, so questions are answered as
    // cancelled, transfers end, and the quit waits for a run or a post a few
    // seconds at most. Asked again while the quit waits, the program ends at
    // once; asked again as it saves, the save goes on.
    void terminateOnSignal(int signalNumber);
    // The program ends without being asked to quit (the display went away and
    // Qt ends it from inside the event loop): nothing can be asked or waited
    // for any more, and the running time and the accounts are saved as on a
    // signal. Main thread.
    void saveBeforeEndingUnasked();
    // The answer to a deferred quit: true ends the program.
    void replyToApplicationShouldTerminate(bool shouldTerminate);
    // Whether the quit was answered and the program is ending.
    bool isQuitting() const { return m_quitting; }
    // Ends the event loop; tests record the call instead.
    void setQuitHandler(std::function<void()> handler) { m_quitHandler = std::move(handler); }

    // User actions.
    void toggleTimer();
    void postTime();
    void timeEntryTextHasChanged();
    // The task field's text; none without the timer window.
    std::optional<QString> typedTimeEntryText() const;
    void clearCurrentTaskTextField();
    void resetTimer();
    void showTimeRounding();
    void showTimeEditing();
    void showTimerWindow();
    void toggleLog();
    void showQuickSearch();
    void showPreferences();
    void showHelp();
    void about();
    void addIntegration();
    void editIntegration(const std::shared_ptr<ZTIntegration> &integration);
    void manageVekProjects();

    // Brings the program's windows to the front.
    void activateApplication();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void installActionHooks();
    void installWindowShortcuts();
    void logApplicationState();
    void installHotKeyActions();
    void showReleaseNotesOnce();
    void followHeartBeat();
    QString logDate() const;

    QPointer<ZTVekMainWindow> m_window;
    std::optional<QDateTime> m_sleepStartDate;
    double m_idleTimeInterval = 0;
    std::shared_ptr<ZTIdleTimeSource> m_idleTimeSource;
    // When the desktop said the user was idle; empty while they are not.
    std::optional<QDateTime> m_idleReadingDate;
    double m_watchedThreshold = 0;
    bool m_idleWatchRunning = false;
    bool m_idleCheckStarted = false;
    ZTNotificationObserver m_heartBeatObserver;
    std::function<void()> m_quitHandler;
    bool m_quitting = false;
    bool m_signalledToQuit = false;
    ZTIntegrationPopovers *m_popovers = nullptr;
    ZTNotificationObserver m_stateLogObserver;
};
