#pragma once

#include <QList>
#include <QObject>

class QSocketNotifier;

// Turns SIGTERM and SIGINT (logout, shutdown, Ctrl-C) into a Qt signal on the
// main thread, so quitting by signal runs the same path as the Quit item.
// One watcher per process.
class ZTUnixSignalWatcher : public QObject {
    Q_OBJECT

public:
    explicit ZTUnixSignalWatcher(const QList<int> &signalNumbers, QObject *parent = nullptr);
    ~ZTUnixSignalWatcher() override;

    bool isWatching() const { return m_notifier != nullptr; }

signals:
    void signalReceived(int signalNumber);

private:
    void readSignals();

    QList<int> m_signals;
    QSocketNotifier *m_notifier = nullptr;
};
