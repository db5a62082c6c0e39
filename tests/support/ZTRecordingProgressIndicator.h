#pragma once

#include "ztcore/ZTProgressIndicator.h"

#include <QList>
#include <QString>

#include <functional>
#include <memory>

// Records the waits it is asked to show and shows none. While it lives it is the
// process-wide indicator.
class ZTRecordingProgressIndicator : public ZTProgressIndicator {
public:
    struct Shown {
        QString message;
        QString detail;
        // What the wait's Cancel does.
        std::function<void()> cancel;
    };

    ZTRecordingProgressIndicator();
    ~ZTRecordingProgressIndicator() override;
    ZTRecordingProgressIndicator(const ZTRecordingProgressIndicator &) = delete;
    ZTRecordingProgressIndicator &operator=(const ZTRecordingProgressIndicator &) = delete;

    void show(
        const QString &message, const QString &detail, std::function<void()> cancel) override;
    void hide() override;

    // Every wait shown, oldest first.
    const QList<Shown> &shown() const { return m_shown; }
    // The waits on screen now.
    int depth() const { return m_depth; }
    // Called after each show and hide (for tests that log an order of events).
    std::function<void(const QString &event)> observer;

private:
    QList<Shown> m_shown;
    int m_depth = 0;
    std::shared_ptr<ZTProgressIndicator> m_previous;
};
