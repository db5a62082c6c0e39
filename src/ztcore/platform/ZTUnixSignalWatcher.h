#pragma once

#include <QList>
#include <QObject>

class QSocketNotifier;

// Turns signals into a Qt signal on the main thread, so quitting by signal
// runs the same path as the Quit item. One watcher per process.
class ZTUnixSignalWatcher : public QObject {
    Q_OBJECT

public:
    explicit ZTUnixSignalWatcher(const QList<int> &signalNumbers, QObject *parent = nullptr);
    ~ZTUnixSignalWatcher() override;

    // The requests to quit: SIGTERM (logout, shutdown), SIGINT (Ctrl-C) and
    // SIGHUP (the terminal it was started from closed). One the process was
    // started with ignored (nohup) is not watched and stays ignored.
    static QList<int> quitSignals();

    bool isWatching() const { return m_notifier != nullptr; }

    // From now on the signals are ignored, also once the watcher is gone: the
    // program is ending, and a late request to quit must not cut its last
    // writes short.
    void ignoreFromNowOn();

signals:
    void signalReceived(int signalNumber);

private:
    void readSignals();

    QList<int> m_signals;
    QSocketNotifier *m_notifier = nullptr;
    bool m_ignoring = false;
};
