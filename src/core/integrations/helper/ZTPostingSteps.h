#pragma once

#include <QHash>
#include <QString>
#include <QVariant>
#include <QVariantMap>

#include <functional>
#include <mutex>
#include <optional>

// What one post has done so far, when it takes several requests (a sign-in, then
// the entry; the entry, then its note). Kept with the node across "Try Again",
// later posts, restarts and changes of the time, and started afresh only once the
// post was taken or the node's time is gone (reset, moved away): a request the
// service accepted is never sent twice. A service whose steps each carry a part of
// the time names them so that more time adds steps after the accepted ones
// (FreeAgent's days), and so sends only what is still owed.
class ZTPostingSteps {
public:
    // Runs the step's request unless the step was accepted before; gives what the
    // request gave (an id the next step needs), or what it gave then. A step that
    // throws is not recorded and runs again on the next try.
    QString perform(const QString &step, const std::function<QString()> &request);
    // A post of this much time begins. What was accepted for an earlier time stays
    // accepted: that time is at the service, whatever was tracked since.
    void begin(quint64 time);
    void clear();
    bool isEmpty() const;
    // What an accepted step gave; nothing when it was not accepted.
    std::optional<QString> result(const QString &step) const;

    // As stored with the node: the time and the accepted steps; nothing when none was.
    std::optional<QVariantMap> dictionary() const;
    // Takes up a stored record; a damaged one is logged and dropped.
    void restore(const QVariant &stored);

private:
    mutable std::mutex m_mutex;
    QHash<QString, QString> m_done;
    quint64 m_time = 0;
};
