/*
 * Carries signals from the handler into the Qt event loop through a socket pair: the handler
 * writes the signal's number as one byte, the notifier wakes, and readSignals() emits
 * signalReceived(). The pair belongs to the process, so a second watcher finds it open and stays
 * inactive, with m_notifier null.
 */
#include "ZTUnixSignalWatcher.h"

#include "ztcore/ZTLog.h"

#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Written by the handler, read on the main thread: a handler may do nothing
// more than write(2).
int g_pipe[2] = {-1, -1};

void handleSignal(int signalNumber)
{
    // The handler may interrupt code that is about to look at errno, so write() must not change
    // it.
    const int savedErrno = errno;
    const unsigned char byte = static_cast<unsigned char>(signalNumber);
    [[maybe_unused]] const ssize_t written = ::write(g_pipe[1], &byte, 1);
    errno = savedErrno;
}

} // namespace

ZTUnixSignalWatcher::ZTUnixSignalWatcher(const QList<int> &signalNumbers, QObject *parent)
    : QObject(parent)
    , m_signals(signalNumbers)
{
    if (g_pipe[0] >= 0) {
        ZT_LOG_WARNING(QStringLiteral("Signals are watched already."));
        return;
    }
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, g_pipe) != 0) {
        ZT_LOG_WARNING(QStringLiteral("Cannot watch signals: no socket pair."));
        g_pipe[0] = g_pipe[1] = -1;
        return;
    }
    // The notifier stands before any handler is installed.
    m_notifier = new QSocketNotifier(g_pipe[0], QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &ZTUnixSignalWatcher::readSignals);
    // A signal ignored when we started stays ignored: started with nohup, the
    // program outlives the terminal it came from.
    m_signals.removeIf([](int signalNumber) {
        // Without a new action, sigaction() only asks. A signal removed here is also spared the
        // destructor's reset.
        struct sigaction before = {};
        return ::sigaction(signalNumber, nullptr, &before) == 0 && before.sa_handler == SIG_IGN;
    });
    for (int signalNumber : m_signals) {
        struct sigaction action = {};
        action.sa_handler = handleSignal;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART;
        ::sigaction(signalNumber, &action, nullptr);
    }
}

QList<int> ZTUnixSignalWatcher::quitSignals()
{
    return {SIGTERM, SIGINT, SIGHUP};
}

void ZTUnixSignalWatcher::ignoreFromNowOn()
{
    if (!m_notifier)
        return;
    m_ignoring = true;
    for (int signalNumber : m_signals)
        ::signal(signalNumber, SIG_IGN);
}

ZTUnixSignalWatcher::~ZTUnixSignalWatcher()
{
    if (!m_notifier)
        return;
    // The handlers go before the sockets close, or a late signal would write to a closed
    // descriptor.
    if (!m_ignoring) {
        for (int signalNumber : m_signals)
            ::signal(signalNumber, SIG_DFL);
    }
    // Deleted by hand, since the parent would do it only after the descriptor is closed.
    delete m_notifier;
    ::close(g_pipe[0]);
    ::close(g_pipe[1]);
    g_pipe[0] = g_pipe[1] = -1;
}

void ZTUnixSignalWatcher::readSignals()
{
    // One wake-up may stand for several signals, so read until the socket is empty.
    unsigned char byte = 0;
    while (::read(g_pipe[0], &byte, 1) == 1)
        emit signalReceived(int(byte));
}
