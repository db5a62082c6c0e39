#include "ZTApplication.h"

#include "ZTAlertDialog.h"
#include "ZTCursorBlinkLimiter.h"
#include "ZTLaunchSequence.h"
#include "ZTProgressWindow.h"
#include "ZTSleepInputWatcher.h"
#include "ZTVekAppDelegate.h"

#include "core/ZTHeartBeat.h"
#include "core/ZTVekApplicationStateProvider.h"
#include "ztcore/ZTAppSetup.h"
#include "ztcore/ZTLog.h"
#include "ztcore/ZTOAuth2Client.h"
#include "ztcore/ZTPaths.h"
#include "ztcore/ZTRunEnd.h"
#include "ztcore/ZTSystemSleep.h"
#include "ztcore/platform/ZTIdleDetection.h"
#include "ztcore/platform/ZTLogindSleepMonitor.h"
#include "ztcore/platform/ZTPlatform.h"
#include "ztcore/platform/ZTSingleInstance.h"
#include "ztcore/platform/ZTUnixSignalWatcher.h"

#include <QScopeGuard>
#include <QThread>
#include <QTimer>
#include <QUrl>

#include <chrono>
#include <cstdio>
#include <utility>

namespace {

// The running time repaints one small field every second. Through X shared
// memory, Qt waits for the server to finish reading the last image before it
// paints the same place again: a round trip that wakes its X reader thread and
// blocks the main one at every tick. Through the socket the image goes in one
// write with no reply to wait for. A value set by the user stays.
bool s_setNoSharedMemory = false;

// How long the end of the run waits for background work.
constexpr std::chrono::milliseconds kBackgroundWorkAtEnd {1000};

// The delegate while an event loop runs, the launch's windows' included. A
// program ended from inside one never gets to its quit: Qt calls exit(1) when
// the connection to the X server breaks (the display went away), and the time
// since the last autosave would go with it.
ZTVekAppDelegate *s_runningDelegate = nullptr;

QtMessageHandler s_previousMessageHandler = nullptr;

// Qt calls exit() right after it says the connection to the X server broke.
// Saved as it says so, before exit() begins, the save finds every object whole:
// none is destroyed yet, so nothing of ours has to run during exit().
void saveWhenTheDisplayIsGone(
    QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (s_previousMessageHandler)
        s_previousMessageHandler(type, context, message);
    else
        std::fprintf(stderr, "%s\n", qPrintable(qFormatLogMessage(type, context, message)));
    if (type != QtWarningMsg || !message.startsWith(QLatin1String("The X11 connection broke")))
        return;
    ZTVekAppDelegate *delegate = std::exchange(s_runningDelegate, nullptr);
    // Only the main thread may touch the delegate.
    if (delegate && QThread::currentThread() == delegate->thread())
        delegate->saveBeforeEndingUnasked();
}

int &withWindowImagesThroughTheSocket(int &argc)
{
    if (!qEnvironmentVariableIsSet("QT_XCB_NO_MITSHM")) {
        qputenv("QT_XCB_NO_MITSHM", "1");
        s_setNoSharedMemory = true;
    }
    return argc;
}

} // namespace

ZTApplication::ZTApplication(int &argc, char **argv)
    : QApplication(withWindowImagesThroughTheSocket(argc), argv)
{
    setApplicationName(QStringLiteral("Vek"));
    setOrganizationDomain(QStringLiteral("quorvane.com"));
    setApplicationVersion(QStringLiteral(VEK_VERSION));
    setDesktopFileName(QLatin1String(ZTPaths::bundleIdentifier));
    // Read once as the X connection opens: programs we start (the browser)
    // must not inherit it.
    if (std::exchange(s_setNoSharedMemory, false))
        qunsetenv("QT_XCB_NO_MITSHM");
}

QIcon ZTApplication::applicationIcon()
{
    // The theme's copy when the desktop file step installed it, else the built-in one.
    QIcon builtIn;
    // With its size given a file is read when that size is drawn, not now.
    for (const int size : {16, 22, 24, 32, 48, 64, 128, 256})
        builtIn.addFile(QStringLiteral(":/icons/hicolor/%1x%1/apps/").arg(size)
                + QLatin1String(ZTPaths::bundleIdentifier) + QLatin1String(".png"),
            QSize(size, size));
    return QIcon::fromTheme(QLatin1String(ZTPaths::bundleIdentifier), builtIn);
}

int ZTApplication::run()
{
    // A second start hands its arguments to the running Vek and ends.
    ZTSingleInstance instance;
    const QStringList arguments = QCoreApplication::arguments().mid(1);
    if (instance.claim() == ZTSingleInstance::Role::secondary) {
        ZT_LOG(QStringLiteral("Vek runs already: handing it this start's arguments."));
        return instance.forward(arguments) ? 0 : 1;
    }

    // Watched from the start: a signal during the launch is answered once the
    // delegate is there.
    ZTUnixSignalWatcher signalWatcher(ZTUnixSignalWatcher::quitSignals());
    connect(
        &signalWatcher, &ZTUnixSignalWatcher::signalReceived, this, &ZTApplication::signalReceived);

    ZTAppSetup::setApplicationStateProvider(std::make_shared<ZTVekApplicationStateProvider>());
    ZTPlatform::install();
    ZTAlertDialog::install();
    ZTProgressWindow::install();

    // The tray item is the way back to a closed window; without a tray the
    // delegate quits when the window closes.
    setQuitOnLastWindowClosed(false);
    ZTCursorBlinkLimiter cursorBlinkLimiter;
    ZTLaunchSequence launch;
    ZTVekAppDelegate &delegate = launch.awake(ZTIdleDetection::preferredSource());
    m_delegate = &delegate;
    // From here on, also while the launch shows a window of its own.
    static const bool watchingTheDisplay = [] {
        s_previousMessageHandler = qInstallMessageHandler(saveWhenTheDisplayIsGone);
        return true;
    }();
    Q_UNUSED(watchingTheDisplay);
    s_runningDelegate = &delegate;

    ZTLogindSleepMonitor sleepMonitor;
    connect(&sleepMonitor, &ZTLogindSleepMonitor::computerWillGoToSleep, this, [&delegate] {
        // Logged as it comes: the timer's post at sleep may take a while.
        delegate.computerWillGoToSleep();
        // The timer stores its time before the machine may sleep.
        ZTHeartBeat::sharedHeartBeat().computerWillGoToSleep();
    });
    connect(&sleepMonitor, &ZTLogindSleepMonitor::computerDidWakeUp, this, [&delegate] {
        delegate.computerDidWakeUp();
        ZTHeartBeat::sharedHeartBeat().computerDidWakeUp();
    });
    // A wake logind never told is made as if told, once the machine shows itself awake.
    ZTSystemSleep::setInferredWake([&sleepMonitor] { sleepMonitor.wakeWasMissed(); });
    const auto noInferredWake = qScopeGuard([] { ZTSystemSleep::setInferredWake({}); });
    ZTSleepInputWatcher sleepInputWatcher;

    connect(&instance, &ZTSingleInstance::argumentsReceived, this, &ZTApplication::handleArguments);

    if (m_pendingSignal)
        signalReceived(m_pendingSignal);
    if (!delegate.isQuitting()) {
        delegate.applicationDidFinishLaunching();
        if (!arguments.isEmpty())
            handleArguments(arguments);
        ZT_LOG(QStringLiteral("Vek is up"));
    }

    // A quit answered during the launch (a signal while the release notes were
    // up) ends the event loop as soon as it runs, so it still saves.
    if (delegate.isQuitting())
        QTimer::singleShot(0, this, [] { QCoreApplication::exit(0); });
    const int status = exec();
    s_runningDelegate = nullptr;
    m_delegate = nullptr;
    // Saved: what is left (the preferences written as they close) must not be
    // cut by a session that sends its signals one after the other.
    signalWatcher.ignoreFromNowOn();
    // Background work ends while what it may use is all there (this frame's
    // objects and the application's); a quit never waits long for it.
    return ZTRunEnd::finish(status, kBackgroundWorkAtEnd);
}

void ZTApplication::handleArguments(const QStringList &arguments)
{
    if (!m_delegate)
        return;
    if (arguments.isEmpty()) {
        m_delegate->applicationOpenUntitledFile();
        return;
    }
    for (const QString &argument : arguments) {
        const QUrl url(argument, QUrl::StrictMode);
        // Never log the URL: its query holds the authorization code.
        if (!url.isValid() || url.scheme().isEmpty() || !ZTOAuth2Client::handleRedirectURL(url))
            ZT_LOG(QStringLiteral("Ignoring an argument that is no authorization reply."));
    }
}

void ZTApplication::signalReceived(int signalNumber)
{
    if (!m_delegate) {
        m_pendingSignal = signalNumber;
        return;
    }
    m_pendingSignal = 0;
    m_delegate->terminateOnSignal(signalNumber);
}
