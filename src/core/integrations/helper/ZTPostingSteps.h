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
// later posts of the same time and restarts, and started afresh once the post was
// taken or the time changed, so a request the service accepted is never sent twice.
class ZTPostingSteps {
public:
    // Runs the step's request unless the step was accepted before; gives what the
    // request gave (an id the next step needs), or what it gave then. A step that
    // throws is not recorded and runs again on the next try.
    QString perform(const QString &step, const std::function<QString()> &request);
    // A post of this much time begins: what was recorded for another time is dropped.
    void begin(quint64 time);
    void clear();
    bool isEmpty() const;

    // As stored with the node: the time and the accepted steps; nothing when none was.
    std::optional<QVariantMap> dictionary() const;
    // Takes up a stored record; a damaged one is logged and dropped.
    void restore(const QVariant &stored);

private:
    mutable std::mutex m_mutex;
    QHash<QString, QString> m_done;
    quint64 m_time = 0;
};
