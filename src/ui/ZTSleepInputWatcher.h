#pragma once

#include <QObject>

// The user's keys and clicks show the machine awake: they end a sleep whose
// wake was never announced, before the input's own action runs.
class ZTSleepInputWatcher : public QObject {
    Q_OBJECT

public:
    // Watches the application's input from now on.
    explicit ZTSleepInputWatcher(QObject *parent = nullptr);
    ~ZTSleepInputWatcher() override;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
};
