#pragma once

#include <QString>
#include <QVariant>

#include <memory>
#include <optional>

// The program's user defaults: property-list values by key, kept in one XML
// property list (ZTPaths::userDefaultsFile() for the standard instance).
//
// Reads and writes work in memory and are safe from any thread. A change is
// written to disk by synchronize(), by a write that follows it after
// writeDelay() seconds on a worker thread (when an event loop runs), and when
// the instance is destroyed. Every write replaces the file atomically with the
// whole dictionary. A failed write leaves the values in memory and is tried
// again at the next synchronize().
//
// A damaged file is kept aside and reported, and the program goes on with
// empty defaults; a file that cannot be read or moved aside is never
// overwritten. Both, and the first failed write, are told to the user. The
// standard instance keeps the notice of a file kept aside in the new file
// until it is answered (ZTPendingNotice): nothing else would tell of it.
class ZTUserDefaults {
public:
    static constexpr double defaultWriteDelay = 1.0;

    explicit ZTUserDefaults(const QString &filePath, double writeDelay = defaultWriteDelay);
    ~ZTUserDefaults();
    ZTUserDefaults(const ZTUserDefaults &) = delete;
    ZTUserDefaults &operator=(const ZTUserDefaults &) = delete;

    // The instance over ZTPaths::userDefaultsFile(), created on first use.
    static ZTUserDefaults &standard();
    // Tests only: the standard instance reads its file again as a new process
    // would, dropping what it had not written.
    static void reloadStandardForTesting();

    QString filePath() const;
    double writeDelay() const;

    // An invalid QVariant when nothing is stored under the key.
    QVariant value(const QString &key) const;
    bool contains(const QString &key) const;
    QVariantMap dictionaryRepresentation() const;

    // Stores a property-list value (see ZTPropertyList); an invalid QVariant
    // removes the key. A value that a property list cannot hold is refused,
    // logged, and gives false.
    bool setValue(const QString &key, const QVariant &value);
    void remove(const QString &key);

    // Writes pending changes now. True when the file holds every change.
    bool synchronize();

    // Removes a value the program cannot read, so that it is not lost without
    // a word nor found again by every launch: the file as it holds the value
    // is copied aside first (one copy serves the values a launch finds), and
    // the drop is logged with the key, the name of the type found and the
    // type expected. With a field, the value is a dictionary whose entry under
    // that key is the one of the wrong type. Gives where the copy is, or
    // nothing. Telling the user what they lost is the caller's: only it knows
    // what the value stood for.
    std::optional<QString> dropUnreadableValue(
        const QString &key, const QString &expected, const QString &field = {});
    // The same for a value that holds the user's data, which only the copy
    // keeps once it is gone: without a copy the value stays where it is, the
    // log says so, and nothing is given. The caller then writes nothing over it.
    std::optional<QString> setAsideUnreadableValue(const QString &key, const QString &expected);
    // What the user is told of values dropUnreadableValue removed, in the
    // words of a damaged file's notice: what was lost, what to do, and where
    // the copy of the file is when one was kept.
    static QString droppedValueNotice(
        const QString &lost, const QString &whatToDo, const std::optional<QString> &copy);

    // What went wrong reading the file at start (it was kept aside, or left
    // unread), or empty. The user is told once, when the instance is made.
    QString loadProblem() const;
    // Why the last write failed, or empty after a write that succeeded.
    QString lastWriteError() const;

private:
    class Store;
    // keepsNotices: the standard instance, whose kept notices a launch shows.
    ZTUserDefaults(const QString &filePath, double writeDelay, bool keepsNotices);
    void tellLoadProblem(bool keepsNotices);
    std::optional<QString> removeUnreadableValue(
        const QString &key, const QString &expected, const QString &field, bool onlyOnceCopied);

    std::shared_ptr<Store> m_store;
};
