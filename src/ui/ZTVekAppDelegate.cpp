#include "ZTVekAppDelegate.h"

#include "ZTAboutWindowController.h"
#include "ZTHelpWindowController.h"
#include "ZTLogController.h"
#include "ZTMainThreadObserver.h"
#include "ZTQtMenuBuilder.h"
#include "ZTTimeEditorWindowController.h"
#include "ZTTimeMoverWindowController.h"
#include "ZTTimeRoundingWindowController.h"
#include "ZTVekMainWindow.h"
#include "ZTWhatsNewWindowController.h"

#include "core/ZTActionCenter.h"
#include "core/ZTHeartBeat.h"
#include "core/ZTLocalized.h"
#include "core/ZTMenuManager.h"
#include "core/ZTPreferenceKeys.h"
#include "core/integrations/ZTIntegration.h"
#include "core/integrations/ZTVekIntegration.h"
#include "core/integrations/center/ZTIntegrationCenter.h"
#include "core/integrations/helper/ZTIntegrationProject.h"
#include "core/integrations/helper/ZTProjectPosting.h"
#include "core/log_entries/ZTTimeLogEntry.h"
#include "integration_editing/ZTIntegrationPopovers.h"
#include "preferences/ZTKeyboardShortcutManager.h"
#include "preferences/ZTVekPreferencePanes.h"
#include "shortcut_recorder/SRValidator.h"
#include "ui_elements/ZTPopover.h"
#include "ui_elements/ZTProjectPopUpButton.h"
#include "ui_elements/ZTReceiptDrawerWindow.h"
#include "ui_elements/ZTStatusItemController.h"

#include "ztcore/ZTAlert.h"
#include "ztcore/ZTAlertService.h"
#include "ztcore/ZTAppSetup.h"
#include "ztcore/ZTBlocks.h"
#include "ztcore/ZTClock.h"
#include "ztcore/ZTIdleTimeSource.h"
#include "ztcore/ZTLog.h"
#include "ztcore/ZTMenu.h"
#include "ztcore/ZTMenuItem.h"
#include "ztcore/ZTNotificationCenter.h"
#include "ztcore/ZTPendingNotice.h"
#include "ztcore/ZTPreferences.h"
#include "ztcore/ZTSystemSleep.h"
#include "ztcore/ZTTime.h"
#include "ztcore/ZTTransferDeadline.h"
#include "ztcore/ZTUserDefaults.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QPixmapCache>
#include <QShortcut>
#include <QTimer>
#include <QToolButton>
#include <QUrl>

#include <cmath>

namespace {

ZTVekAppDelegate *g_sharedDelegate = nullptr;

const QString kReleaseNotesKey = QStringLiteral("ZTReleaseNotes847");

// How long a quit on a signal waits for a run or a post to end; the session
// manager kills a program that takes much longer.
constexpr int signalQuitGraceMilliseconds = 3000;

void beep()
{
    QApplication::beep();
}

// Whole seconds of an idle span; a negative span (the clock or the sleep
// adjustment went past it) is none.
quint64 wholeSeconds(double seconds)
{
    if (!(seconds > 0))
        return 0;
    if (seconds >= 18446744073709551615.0)
        return UINT64_MAX;
    return quint64(seconds);
}

// The items of the menu and its built submenus that have keys of their own.
QList<std::shared_ptr<ZTMenuItem>> keyEquivalentItems(const ZTMenu &menu)
{
    QList<std::shared_ptr<ZTMenuItem>> found;
    if (!menu.isBuilt())
        return found;
    for (const std::shared_ptr<ZTMenuItem> &item : menu.items()) {
        if (item->hasSubmenu())
            found += keyEquivalentItems(*item->submenu());
        if (!item->keyEquivalent().isEmpty())
            found.append(item);
    }
    return found;
}

// The log switch and the way to the log file, for reports of problems.
std::shared_ptr<ZTMenu> debugMenu()
{
    auto menu = std::make_shared<ZTMenu>(ZTLocalized(QStringLiteral("Debug")));
    auto logging = std::make_shared<ZTMenuItem>(ZTLocalized(QStringLiteral("Write Debug Log")),
        [] { ZTDebugLog::setEnabled(!ZTDebugLog::isEnabled()); });
    logging->setState(ZTDebugLog::isEnabled() ? ZTMenuItem::State::on : ZTMenuItem::State::off);
    menu->addItem(logging);
    menu->addItem(std::make_shared<ZTMenuItem>(ZTLocalized(QStringLiteral("Show Log File")), [] {
        const QString path = ZTDebugLog::logFilePath();
        if (!path.isEmpty())
            QDesktopServices::openUrl(QUrl::fromLocalFile(QFileInfo(path).absolutePath()));
    }));
    return menu;
}

} // namespace

ZTVekAppDelegate::ZTVekAppDelegate(ZTVekMainWindow *window, QObject *parent)
    : QObject(parent)
    , m_window(window)
    // Ends every event loop, a dialog's too: a quit may come while an alert is up.
    , m_quitHandler([] { QCoreApplication::exit(0); })
{
}

ZTVekAppDelegate::~ZTVekAppDelegate()
{
    if (g_sharedDelegate == this) {
        g_sharedDelegate = nullptr;
        ZTActionCenter::shared().setHooks({});
        ZTMenuManager::shared().setHooks({});
        SRValidator::setMainMenuSource({});
    }
    if (auto *center = ZTIntegrationCenter::sharedIfCreated())
        center->setTerminationReplyHandler({});
}

ZTVekAppDelegate *ZTVekAppDelegate::sharedDelegate()
{
    return g_sharedDelegate;
}

ZTProjectPopUpButton *ZTVekAppDelegate::projectListPopUpButton() const
{
    return m_window ? m_window->projectListPopUpButton() : nullptr;
}

QAbstractButton *ZTVekAppDelegate::addIntegrationButton() const
{
    return m_window ? m_window->findChild<QAbstractButton *>(QStringLiteral("addIntegrationButton"))
                    : nullptr;
}

ZTIntegrationPopovers *ZTVekAppDelegate::popovers()
{
    if (!m_popovers)
        m_popovers = new ZTIntegrationPopovers(this);
    return m_popovers;
}

// MARK: - Launch

void ZTVekAppDelegate::awakeFromNib()
{
    g_sharedDelegate = this;
    ZTVekIntegration::sharedIntegration();
    if (m_window) {
        m_window->installEventFilter(this);
        installWindowShortcuts();
    }
    if (QAbstractButton *add = addIntegrationButton())
        connect(add, &QAbstractButton::clicked, this, [this] { addIntegration(); });
    installActionHooks();
    updateMainWindowLevel();
}

void ZTVekAppDelegate::applicationDidFinishLaunching()
{
    ZTStatusItemController &statusItem = ZTStatusItemController::sharedController();
    installHotKeyActions();
    ZTVekPreferencePanes::install();

    const bool wasVisible =
        ZTPreferences::shared().boolean(ZTPreferenceKeys::MainWindowIsVisible(), true);
    if (wasVisible) {
        showTimerWindow();
    } else if (!statusItem.isSystemTrayAvailable()) {
        // Without a tray the window is the only way in.
        ZT_LOG_WARNING(QStringLiteral("The desktop has no system tray: showing the timer window "
                                      "instead of a tray item."));
        showTimerWindow();
    }

    showReleaseNotesOnce();
    // After the launch: the questions must not hold it.
    ZTPerformBlockOnMainThreadAsync([] {
        ZTPendingNotice::tellLeftFromEarlierRuns();
        ZTProjectPosting::tellPostsUncertainAtLastQuit();
    });
    startIdleCheck();
    logApplicationState();

    ZT_PERFORM_DELAYED_BLOCK(3.0, ZTQueue::main, [] { launchHasSettled(); });
}

void ZTVekAppDelegate::launchHasSettled()
{
    if (const auto project = ZTIntegrationCenter::shared().currentProject())
        ZTActionCenter::shared().showSystemNotification(project);
    // The icons and style images drawn at launch wait in Qt's pixmap cache,
    // whose clean-up timer would wake the idle program half a minute later:
    // emptied now, the next paint draws them again.
    QPixmapCache::clear();
}

void ZTVekAppDelegate::logApplicationState()
{
    // What a problem report needs first: the accounts and the current project.
    const auto write = [] {
        ZT_LOG(QLatin1String("Application state:\n") + ZTAppSetup::applicationStateReport());
    };
    write();
    // Switched on later (to reproduce a problem): the log starts with the state too.
    if (!m_stateLogObserver.isActive())
        m_stateLogObserver = ZTNotificationCenter::defaultCenter().addObserver(
            ZTDebugLog::StatusDidChangeNotification, [write](const ZTNotification &) { write(); });
}

void ZTVekAppDelegate::showReleaseNotesOnce()
{
    auto &defaults = ZTUserDefaults::standard();
    if (defaults.value(kReleaseNotesKey).isValid())
        return;
    // Preferences kept aside (the user was told) are no sign of a new user.
    if (defaults.loadProblem().isEmpty())
        ZTActionCenter::shared().showReleaseNotes();
    defaults.setValue(kReleaseNotesKey, true);
    defaults.synchronize();
}

void ZTVekAppDelegate::installWindowShortcuts()
{
    // The menus show these keys, but a menu's keys act only while it is open:
    // the timer window answers them itself, with the item of a menu made at
    // the press, so it acts on the state of that moment.
    for (const std::shared_ptr<ZTMenuItem> &item :
        keyEquivalentItems(*ZTMenuManager::shared().mainMenu())) {
        const QKeySequence keys = ZTQtMenuBuilder::keySequence(*item);
        if (keys.isEmpty())
            continue;
        auto *shortcut = new QShortcut(keys, m_window);
        shortcut->setContext(Qt::WindowShortcut);
        connect(shortcut, &QShortcut::activated, this, [keys] {
            for (const auto &current : keyEquivalentItems(*ZTMenuManager::shared().mainMenu())) {
                if (ZTQtMenuBuilder::keySequence(*current) == keys && current->isEnabled()) {
                    current->perform();
                    return;
                }
            }
        });
    }
    // The shortcut recorder refuses what these menus use.
    SRValidator::setMainMenuSource([] { return ZTMenuManager::shared().mainMenu(); });
}

void ZTVekAppDelegate::installActionHooks()
{
    ZTActionCenter::Hooks actions = ZTActionCenter::shared().hooks();
    actions.activateApplication = [this] { activateApplication(); };
    actions.commitTimeEntryText = [this] { timeEntryTextHasChanged(); };
    actions.typedTimeEntryText = [this] { return typedTimeEntryText(); };
    actions.runTimeRoundingWindow = [](const ZTIntegrationProjectPtr &project) {
        ZTTimeRoundingWindowController::runForProject(project);
    };
    actions.runReleaseNotesWindow = [] {
        ZTWhatsNewWindowController controller;
        controller.exec();
    };
    ZTActionCenter::shared().setHooks(actions);

    ZTMenuManager::Hooks menus = ZTMenuManager::shared().hooks();
    menus.typedTimeEntryText = [this] { return typedTimeEntryText(); };
    menus.editTime = [](const ZTIntegrationProjectPtr &project) {
        ZTTimeEditorWindowController controller(project);
        controller.editTime();
    };
    menus.changeTime = [](ZTTimeAction action, ZTTimeActionDirection direction) {
        ZTTimeMoverWindowController::run(action, direction);
    };
    menus.addIntegration = [this] { addIntegration(); };
    menus.showTimerWindow = [this] { showTimerWindow(); };
    menus.showAbout = [this] { about(); };
    menus.showHelp = [this] { showHelp(); };
    menus.showPreferences = [this] { showPreferences(); };
    menus.terminate = [this] { terminate(); };
    menus.debugMenu = [] { return debugMenu(); };
    ZTMenuManager::shared().setHooks(menus);

    ZTIntegrationCenter::shared().setTerminationReplyHandler(
        [this](bool shouldTerminate) { replyToApplicationShouldTerminate(shouldTerminate); });
}

void ZTVekAppDelegate::installHotKeyActions()
{
    using HotKey = ZTKeyboardShortcutManager::HotKey;
    ZTKeyboardShortcutManager &shortcuts = ZTKeyboardShortcutManager::shared();
    // A press while an alert or another modal window is up is dropped.
    const auto unlessModal = [](std::function<void()> action) {
        return [action = std::move(action)] {
            if (!QApplication::activeModalWidget())
                action();
        };
    };
    shortcuts.setAction(HotKey::toggleTimer, unlessModal([this] { toggleTimer(); }));
    shortcuts.setAction(HotKey::showQuickSearch,
        unlessModal([] { ZTStatusItemController::sharedController().showQuickSearch(); }));
    shortcuts.setAction(HotKey::postTime, unlessModal([this] { postTime(); }));
    shortcuts.setAction(HotKey::syncNow, unlessModal([] {
        const auto project = ZTIntegrationCenter::shared().currentProject();
        const auto integration = project ? project->integration() : nullptr;
        if (!integration)
            return;
        // The local projects have no service to load them from.
        if (!integration->canSynchronize()) {
            beep();
            return;
        }
        integration->synchronize();
    }));
    shortcuts.setAction(HotKey::showCurrentProject, unlessModal([] {
        const auto project = ZTIntegrationCenter::shared().currentProject();
        if (!project) {
            beep();
            return;
        }
        ZTActionCenter::shared().showSystemNotification(project);
    }));
}

void ZTVekAppDelegate::updateMainWindowLevel()
{
    if (!m_window)
        return;
    const bool above =
        ZTPreferences::shared().boolean(ZTPreferenceKeys::KeepTimeWindowAboveOtherWindows());
    if (m_window->windowFlags().testFlag(Qt::WindowStaysOnTopHint) == above)
        return;
    // Changing a flag hides the window; show it again where it was.
    const bool visible = m_window->isVisible();
    m_window->setWindowFlag(Qt::WindowStaysOnTopHint, above);
    if (visible)
        m_window->show();
}

void ZTVekAppDelegate::applicationOpenUntitledFile()
{
    showTimerWindow();
}

// MARK: - Idle time and sleep

void ZTVekAppDelegate::setIdleTimeSource(std::shared_ptr<ZTIdleTimeSource> source)
{
    m_idleTimeSource = std::move(source);
}

void ZTVekAppDelegate::startIdleCheck()
{
    if (!m_idleTimeSource || m_idleCheckStarted)
        return;
    m_idleCheckStarted = true;
    // Idle time matters only to a running timer: a stopped program asks nothing.
    m_heartBeatObserver = ZTMainThreadObserver::observe(
        this, ZTHeartBeatStateDidChangeNotification, [this] { followHeartBeat(); });
    followHeartBeat();
}

void ZTVekAppDelegate::followHeartBeat()
{
    if (!m_idleTimeSource || !m_idleCheckStarted)
        return;
    const bool beating = ZTHeartBeat::sharedHeartBeat().isBeating();
    if (beating == m_idleWatchRunning)
        return;
    m_idleWatchRunning = beating;
    // What was measured before the start belongs to no run.
    m_idleTimeInterval = 0;
    m_idleReadingDate.reset();
    if (beating)
        updateIdleWatch();
    else
        m_idleTimeSource->stopWatching();
}

void ZTVekAppDelegate::updateIdleWatch()
{
    if (!m_idleTimeSource || !m_idleWatchRunning)
        return;
    const double threshold = idleTimeThreshold();
    if (threshold == m_watchedThreshold && m_idleTimeSource->isWatching())
        return;
    m_watchedThreshold = threshold;
    m_idleReadingDate.reset();
    // A threshold of 0 switches the check off; a negative one means nothing.
    if (!(m_watchedThreshold > 0)) {
        m_idleTimeSource->stopWatching();
        return;
    }
    m_idleTimeSource->watch(m_watchedThreshold,
        {[this](double seconds) { userBecameIdle(seconds); }, [this] { idleCheck(); }});
}

double ZTVekAppDelegate::idleTimeThreshold(qint64 storedValue, bool valuesBelowSixtyAreSeconds)
{
    if (storedValue <= 59 && !valuesBelowSixtyAreSeconds)
        return double(storedValue) * 60.0;
    return double(storedValue);
}

double ZTVekAppDelegate::idleTimeThreshold() const
{
    return idleTimeThreshold(
        ZTPreferences::shared().integer(ZTPreferenceKeys::IdleTimeDuration(), 300),
        ZTAppSetup::isTestingMode());
}

QString ZTVekAppDelegate::logDate() const
{
    return ZTClock::now().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

void ZTVekAppDelegate::userBecameIdle(double idleSeconds)
{
    adjustIdleTimeBySleepTime();
    m_idleTimeInterval = idleSeconds;
    m_idleReadingDate = ZTClock::now();
}

void ZTVekAppDelegate::idleCheck()
{
    // The user is back at the desktop: the machine is awake, whatever was announced.
    ZTSystemSleep::userInputSeen();
    if (!m_idleReadingDate)
        return;
    // The span the desktop told of, grown by the time since it told.
    m_idleTimeInterval += double(m_idleReadingDate->msecsTo(ZTClock::now())) / 1000.0;
    m_idleReadingDate.reset();
    adjustIdleTimeBySleepTime();
    const double threshold = idleTimeThreshold();
    if (threshold != m_watchedThreshold)
        updateIdleWatch();
    if (threshold > 0 && m_idleTimeInterval > threshold
        && ZTHeartBeat::sharedHeartBeat().isBeating()) {
        if (!ZTIntegrationCenter::shared().currentProject()) {
            ZT_LOG(QStringLiteral("Cannot move time back as no project is selected"));
            m_idleTimeInterval = 0;
            return;
        }
        ZT_LOG(QStringLiteral("Will handle idle time with no sleep."));
        handleIdleTime();
        return;
    }
    // The user is back: nothing idle any more.
    m_idleTimeInterval = 0;
}

void ZTVekAppDelegate::adjustIdleTimeBySleepTime()
{
    if (!m_sleepStartDate)
        return;
    const double span = std::fabs(double(m_sleepStartDate->msecsTo(ZTClock::now())) / 1000.0);
    if (!(span > 10.0))
        return;
    ZT_LOG(logDate()
        + QLatin1String(" - adjusting idle time by the time the computer was sleeping: ")
        + QString::number(span) + QLatin1String(" [") + ZTTime::timeString(span)
        + QLatin1Char(']'));
    m_idleTimeInterval -= span;
    m_sleepStartDate.reset();
}

void ZTVekAppDelegate::handleIdleTime()
{
    adjustIdleTimeBySleepTime();
    double idle = m_idleTimeInterval;
    m_idleTimeInterval = 0;
    ZTHeartBeat &heartBeat = ZTHeartBeat::sharedHeartBeat();
    if (!heartBeat.isBeating())
        return;
    if (wholeSeconds(idle) > heartBeat.currentTime())
        idle = double(heartBeat.currentTime());
    ZT_LOG(logDate() + QLatin1String(" - Showing idle dialog - idle for ") + QString::number(idle)
        + QLatin1String(" [") + ZTTime::timeString(idle) + QLatin1Char(']'));

    const double threshold = idleTimeThreshold();
    activateApplication();
    ZTAlert alert;
    // One minute is said in the singular, any other count in the plural.
    const qint64 thresholdMinutes = qint64(threshold / 60.0);
    alert.setMessageText(thresholdMinutes == 1
            ? ZTLocalized(QStringLiteral("Your computer has been idle for more than %i minute. "
                                         "Would you like to move the timer back the idle time?"),
                {QString::number(thresholdMinutes)})
            : ZTLocalized(QStringLiteral("Your computer has been idle for more than %i "
                                         "minutes. Would you like to move the timer "
                                         "back the idle time?"),
                {QString::number(thresholdMinutes)}));
    const quint64 idleMinutes = wholeSeconds(idle) / 60;
    alert.setInformativeText(idleMinutes == 1
            ? ZTLocalized(QStringLiteral("Your computer has been idle for %i minute."),
                {QString::number(idleMinutes)})
            : ZTLocalized(QStringLiteral("Your computer has been idle for %i minutes."),
                {QString::number(idleMinutes)}));
    const int moveBack = alert.addButton(ZTLocalized(QStringLiteral("Move Timer Back")));
    // Unanswered (a quit, a sleep), the time stays as it is.
    alert.setCancelButtonReturn(alert.addButton(ZTLocalized(QStringLiteral("Keep Time"))));
    alert.setClearsInitialFocus(true);
    if (alert.runModal() == moveBack) {
        // The timer ran on while the alert was up, or was reset meanwhile: take
        // the idle span off what it shows now, never below zero.
        const quint64 seconds = wholeSeconds(idle);
        const quint64 now = heartBeat.currentTime();
        const quint64 kept = seconds < now ? now - seconds : 0;
        heartBeat.setCurrentTime(kept);
        // The run in the log loses the same seconds, so the receipt and the
        // export show the time the project kept.
        if (m_window)
            m_window->logController()->timerWasMovedBack(now - kept);
    }
    heartBeat.start();
}

void ZTVekAppDelegate::computerWillGoToSleep()
{
    ZT_LOG(QLatin1String("Computer will go to sleep [") + logDate() + QLatin1String("]."));
    m_sleepStartDate = ZTClock::now();
}

void ZTVekAppDelegate::computerDidWakeUp()
{
    ZT_LOG(QLatin1String("Computer did wake up [") + logDate() + QLatin1String("]."));
    // Nothing checks again until the desktop speaks, which may be hours away:
    // take the sleep off now, and a sleep too short to count is forgotten.
    adjustIdleTimeBySleepTime();
    m_sleepStartDate.reset();
}

// MARK: - Quitting

ZTVekAppDelegate::TerminateReply ZTVekAppDelegate::applicationShouldTerminate()
{
    auto &preferences = ZTPreferences::shared();
    const bool visible = m_window && m_window->isVisible();
    preferences.performAndSynchronize(
        [&] { preferences.setBoolean(visible, ZTPreferenceKeys::MainWindowIsVisible()); });

    ZTIntegrationCenter &center = ZTIntegrationCenter::shared();
    // Quitting on a signal asks nothing: nobody may be there to answer.
    if (!ZTAlertService::isDismissingForQuit()
        && preferences.boolean(ZTPreferenceKeys::WarnAboutUnpostedTimes())) {
        // The running timer's seconds are unposted time too, though the project
        // holds them only from the next stop or autosave.
        ZTHeartBeat &heartBeat = ZTHeartBeat::sharedHeartBeat();
        if (const auto project = center.currentProject(); project && heartBeat.isBeating())
            project->setTime(heartBeat.currentTime());
        // The accounts of the center; the local projects cannot be posted.
        const QList<ZTIntegrationPtr> accounts = center.integrations();
        const bool unposted =
            std::any_of(accounts.cbegin(), accounts.cend(), [](const ZTIntegrationPtr &account) {
                return account->containsProjectWithUnpostedTime();
            });
        if (unposted) {
            ZTAlert alert;
            alert.setMessageText(ZTLocalized(QStringLiteral("You have some projects with tracked "
                                                            "time that is not posted. Do you wish "
                                                            "to quit anyway?")));
            const int cancel = alert.addButton(ZTLocalized(QStringLiteral("Cancel")));
            alert.addButton(ZTLocalized(QStringLiteral("Quit")));
            if (alert.runModal() == cancel)
                return TerminateReply::cancel;
        }
    }

    if (center.deferTerminationIfSynchronizing()) {
        ZT_LOG(QStringLiteral("Quitting once the synchronization or the post ends."));
        return TerminateReply::later;
    }
    return TerminateReply::now;
}

void ZTVekAppDelegate::terminate()
{
    if (m_quitting)
        return;
    // A synchronization's merge holds its account, which the question about
    // unposted time reads, and a quit waits for the run's end: the run stops
    // now, removing nothing, and the next one brings what it left. A post goes
    // on to its end: cut, its time would be left uncertain.
    ZTTransferDeadline::cancelSynchronizations();
    switch (applicationShouldTerminate()) {
    case TerminateReply::now:
        replyToApplicationShouldTerminate(true);
        break;
    case TerminateReply::cancel:
        ZTTransferDeadline::resumeSynchronizations();
        break;
    case TerminateReply::later:
        break;
    }
}

void ZTVekAppDelegate::terminateOnSignal(int signalNumber)
{
    ZT_LOG(QStringLiteral("Quitting on signal %1").arg(signalNumber));
    if (m_signalledToQuit) {
        // Asked again while a question or a synchronization holds the quit.
        replyToApplicationShouldTerminate(true);
        return;
    }
    m_signalledToQuit = true;
    // Before anything can close it as a click outside would, keeping its edits.
    if (m_popovers)
        m_popovers->giveUpForQuit();
    // A question up now or later is answered as cancelled, and a transfer
    // under way ends now, so the run or post that holds the quit ends too.
    ZTTransferDeadline::cancelAll();
    ZTAlertService::dismissAllForQuit();
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        if (auto *dialog = qobject_cast<QDialog *>(widget); dialog && dialog->isVisible())
            dialog->reject();
    }
    // Nothing is saved before the wait: the run or the post still changes what
    // the quit's one save writes. A kill during the wait loses only the timer's
    // seconds since the last autosave; a post keeps its own record of what the
    // service took.
    terminate();
    // Work that does not end on its own must not keep the session manager
    // waiting.
    QTimer::singleShot(signalQuitGraceMilliseconds, this, [this] {
        if (!m_quitting) {
            ZT_LOG_WARNING(QStringLiteral("Quitting without waiting any longer for the "
                                          "synchronization or the post."));
            replyToApplicationShouldTerminate(true);
        }
    });
}

void ZTVekAppDelegate::saveBeforeEndingUnasked()
{
    ZT_LOG_WARNING(QStringLiteral("Vek is ending without a quit (the display went away?): "
                                  "saving first."));
    m_quitting = true;
    // Nothing is painted any more: the display is gone, and the program's end
    // has begun to tear down what painting needs. The save's changes (the
    // timer stopping) would repaint at once.
    for (QWidget *widget : QApplication::topLevelWidgets())
        widget->setUpdatesEnabled(false);
    // Nothing may wait: the event loop that would end a transfer or answer a
    // question runs no more.
    ZTTransferDeadline::cancelAll();
    ZTAlertService::dismissAllForQuit();
    if (auto *center = ZTIntegrationCenter::sharedIfCreated())
        center->saveOnTermination();
}

void ZTVekAppDelegate::replyToApplicationShouldTerminate(bool shouldTerminate)
{
    if (m_quitting || !shouldTerminate)
        return;
    m_quitting = true;
    if (m_popovers)
        m_popovers->giveUpForQuit();
    // Saved while the event loop still runs, so that a failed save can still
    // be told before the program ends.
    if (auto *center = ZTIntegrationCenter::sharedIfCreated())
        center->saveOnTermination();
    if (m_quitHandler)
        m_quitHandler();
}

bool ZTVekAppDelegate::eventFilter(QObject *watched, QEvent *event)
{
    // Closing the timer window only hides it while the tray item leads back to
    // it; without a tray it is the last way in, and closing it quits.
    if (watched == m_window && event->type() == QEvent::Close && !m_quitting
        && !ZTStatusItemController::sharedController().isSystemTrayAvailable()) {
        event->ignore();
        terminate();
        return true;
    }
    return QObject::eventFilter(watched, event);
}

// MARK: - Actions

void ZTVekAppDelegate::activateApplication()
{
    if (m_window && m_window->isVisible()) {
        m_window->raise();
        m_window->activateWindow();
    }
}

void ZTVekAppDelegate::toggleTimer()
{
    ZTHeartBeat &heartBeat = ZTHeartBeat::sharedHeartBeat();
    if (heartBeat.isBeating())
        heartBeat.stop();
    else
        heartBeat.start();
}

void ZTVekAppDelegate::postTime()
{
    const auto project = ZTIntegrationCenter::shared().currentProject();
    if (!project) {
        beep();
        return;
    }
    if (const auto integration = project->integration();
        integration && !integration->canPostTime()) {
        // Nothing is posted: the text is kept as a commit would keep it.
        timeEntryTextHasChanged();
        beep();
        return;
    }
    // The field's text goes into the log with the post, not before its prompt: a
    // cancelled post leaves the runs as they were, a posted one too.
    if (const auto typed = typedTimeEntryText())
        project->postTime(*typed);
    else
        project->postTime();
}

std::optional<QString> ZTVekAppDelegate::typedTimeEntryText() const
{
    if (!m_window)
        return std::nullopt;
    return m_window->currentTaskNameField()->text();
}

void ZTVekAppDelegate::timeEntryTextHasChanged()
{
    const auto project = ZTIntegrationCenter::shared().currentProject();
    if (!project || !m_window)
        return;
    const QString text = m_window->currentTaskNameField()->text();
    // While a run goes on, the field names it: its entry joins the log at the
    // stop, so an earlier run keeps its text and no second entry is made.
    if (const auto running = m_window->logController()->runningEntry();
        running && running->project() == project) {
        running->setText(text);
        return;
    }
    // A run booked already keeps the text it was booked with, and time with no
    // run of its own gets one from its post, not here: the field keeps the text.
    if (const auto run = project->lastUnpostedRun())
        run->setText(text);
}

void ZTVekAppDelegate::clearCurrentTaskTextField()
{
    if (m_window)
        m_window->currentTaskNameField()->setText(QString());
}

void ZTVekAppDelegate::resetTimer()
{
    ZTActionCenter::shared().resetTimer();
}

void ZTVekAppDelegate::showTimeRounding()
{
    const auto project = ZTIntegrationCenter::shared().currentProject();
    if (!project) {
        beep();
        return;
    }
    ZTActionCenter::shared().roundTime(project);
}

void ZTVekAppDelegate::showTimeEditing()
{
    const auto project = ZTIntegrationCenter::shared().currentProject();
    if (!project) {
        beep();
        return;
    }
    ZTTimeEditorWindowController controller(project);
    controller.editTime();
}

void ZTVekAppDelegate::showTimerWindow()
{
    if (!m_window)
        return;
    m_window->show();
    m_window->raise();
    m_window->activateWindow();
}

void ZTVekAppDelegate::toggleLog()
{
    if (m_window)
        m_window->logDrawer()->toggle();
}

void ZTVekAppDelegate::showQuickSearch()
{
    ZTStatusItemController::sharedController().showQuickSearch();
}

void ZTVekAppDelegate::showPreferences()
{
    ZTVekPreferencePanes::showPreferencesWindow();
}

void ZTVekAppDelegate::showHelp()
{
    ZTHelpWindowController::sharedController().showWindow();
}

void ZTVekAppDelegate::about()
{
    ZTAboutWindowController::sharedController().showWindow();
}

void ZTVekAppDelegate::addIntegration()
{
    // In tray-only use the window may be hidden: the popover needs its anchor.
    showTimerWindow();
    QAbstractButton *button = addIntegrationButton();
    if (button && button->isHidden())
        button->show();
    popovers()->addIntegration(button);
}

namespace {

// The popover holds an add or an edit in progress: it is never replaced.
void refuseWhilePopoverIsShown(const QString &message)
{
    ZTAlert alert;
    alert.setMessageText(message);
    alert.addOKButton();
    alert.runModal();
}

} // namespace

void ZTVekAppDelegate::editIntegration(const std::shared_ptr<ZTIntegration> &integration)
{
    if (!integration)
        return;
    showTimerWindow();
    if (popovers()->isShown()) {
        refuseWhilePopoverIsShown(ZTLocalized(
            QStringLiteral("You need to save or discard changes to currently edited integration "
                           "before editing '%@'"),
            {integration->shownName()}));
        return;
    }
    popovers()->editIntegration(integration, projectListPopUpButton());
}

void ZTVekAppDelegate::manageVekProjects()
{
    showTimerWindow();
    if (popovers()->isShown()) {
        refuseWhilePopoverIsShown(
            ZTLocalized(QStringLiteral("You need to save or discard changes to currently edited "
                                       "integration before managing local Vek projects")));
        return;
    }
    popovers()->manageVekProjects(projectListPopUpButton());
}
