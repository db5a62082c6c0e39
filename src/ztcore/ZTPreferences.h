#pragma once

#include <QSet>
#include <QString>
#include <QVariant>

#include <functional>
#include <mutex>
#include <optional>

class ZTUserDefaults;

// Typed access to the preferences, over the user defaults.
//
// An unset key reads as the caller's default: false, 0 or nothing unless the
// caller passes one. So does a stored date, data, array or dictionary, which
// has no typed reading; such a value is logged. A stored number, bool or string reads by the
// framework's truth rules (ZTDictionary): "12" is 12 and true, 2.9 is 2,
// true is 1, "yes" is true, "maybe" is false and 0; a text read as a whole
// number that holds none is logged. Strings never pass through the user's
// locale.
class ZTPreferences {
public:
    // A preference's name, made from the string under which it is stored.
    class Key {
    public:
        explicit Key(QString rawValue)
            : m_rawValue(std::move(rawValue))
        {
        }
        const QString &rawValue() const { return m_rawValue; }
        friend bool operator==(const Key &, const Key &) = default;

    private:
        QString m_rawValue;
    };

    explicit ZTPreferences(ZTUserDefaults &defaults);

    // The preferences over ZTUserDefaults::standard().
    static ZTPreferences &shared();

    bool boolean(const Key &key, bool defaultValue = false) const;
    qint64 integer(const Key &key, qint64 defaultValue = 0) const;
    std::optional<double> real(const Key &key) const;
    std::optional<QString> string(const Key &key) const;
    // What is stored, as it is; an invalid QVariant when unset.
    QVariant value(const Key &key) const;

    void setBoolean(bool value, const Key &key);
    void setInteger(qint64 value, const Key &key);
    // An invalid QVariant removes the key; a value that a property list cannot
    // hold is refused (false).
    bool setValue(const QVariant &value, const Key &key);

    // Runs a batch of changes, then writes the user defaults once, also when
    // the batch throws. Gives whether the write succeeded.
    bool performAndSynchronize(const std::function<void()> &batch);

private:
    // The stored value when a typed read can use it; what cannot is logged.
    std::optional<QVariant> scalar(const Key &key) const;
    // True the first time a key's unusable value is logged in a run.
    bool firstTimeLogged(const Key &key) const;

    ZTUserDefaults &m_defaults;
    mutable std::mutex m_loggedMutex;
    // Keys whose unusable value was logged: once a run, however often read.
    mutable QSet<QString> m_loggedKeys;
};
