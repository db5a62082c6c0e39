/*
 * Gives typed reads and writes of single preferences over a ZTUserDefaults that it borrows. The
 * typed reads go through scalar(), which lets a number, bool or string pass and turns anything
 * else into nothing, so that the caller's default applies; ZTDictionary then converts what passed.
 * scalar() and integer() log unusable values through one shared set of keys, guarded by a mutex.
 * Setters hand their value straight on to the defaults, and performAndSynchronize() closes a batch
 * of them with a single write.
 */
#include "ZTPreferences.h"

#include "ZTDictionary.h"
#include "ZTLog.h"
#include "ZTUserDefaults.h"

ZTPreferences::ZTPreferences(ZTUserDefaults &defaults)
    : m_defaults(defaults)
{
}

ZTPreferences &ZTPreferences::shared()
{
    // Made at the first call, which is also when standard() is asked for; the language makes this
    // initialization safe between threads.
    static ZTPreferences instance(ZTUserDefaults::standard());
    return instance;
}

bool ZTPreferences::boolean(const Key &key, bool defaultValue) const
{
    const std::optional<QVariant> stored = scalar(key);
    return stored ? ZTDictionary::booleanValue(*stored) : defaultValue;
}

namespace {

// Whether a stored text begins with a whole number, as the program writes them.
bool holdsNumber(const QString &text)
{
    const QString trimmed = text.trimmed();
    // Only the character after an optional sign counts: "-3" and "12 apples" hold a number, while
    // "+", ".5" and an empty text do not.
    const qsizetype first = trimmed.startsWith(u'-') || trimmed.startsWith(u'+') ? 1 : 0;
    return first < trimmed.size() && trimmed.at(first).isDigit();
}

} // namespace

qint64 ZTPreferences::integer(const Key &key, qint64 defaultValue) const
{
    const std::optional<QVariant> stored = scalar(key);
    // The default covers an unset or unusable value only. A stored "maybe" goes on to the
    // conversion and reads as 0, even when the caller passed 5.
    if (!stored)
        return defaultValue;
    // Read as the rules say, but never without a word: a number the program
    // wrote is no such text.
    if (stored->typeId() == QMetaType::QString && !holdsNumber(stored->toString())
        && firstTimeLogged(key))
        ZT_LOG_WARNING(QLatin1String("The preference \"") + key.rawValue()
            + QLatin1String("\" holds a text that is no number; it reads as 0."));
    return ZTDictionary::integerValue(*stored);
}

bool ZTPreferences::firstTimeLogged(const Key &key) const
{
    // One lock spans the check and the insertion, so two threads reading the same key cannot both
    // be told they are first.
    std::lock_guard guard(m_loggedMutex);
    if (m_loggedKeys.contains(key.rawValue()))
        return false;
    m_loggedKeys.insert(key.rawValue());
    return true;
}

std::optional<double> ZTPreferences::real(const Key &key) const
{
    const std::optional<QVariant> stored = scalar(key);
    if (!stored)
        return std::nullopt;
    return ZTDictionary::doubleValue(*stored);
}

std::optional<QString> ZTPreferences::string(const Key &key) const
{
    const std::optional<QVariant> stored = scalar(key);
    if (!stored)
        return std::nullopt;
    return ZTDictionary::stringValue(*stored);
}

// A number, a bool or a string; dates, data, arrays and dictionaries are not.
std::optional<QVariant> ZTPreferences::scalar(const Key &key) const
{
    const QVariant stored = value(key);
    if (!stored.isValid())
        return std::nullopt;
    // The text serves only as a test of the type. The stored value itself is passed on, so a
    // double of 2.9 reaches the caller's conversion as a double.
    if (ZTDictionary::stringValue(stored))
        return stored;
    // Only the logging depends on this: the read gives nothing either way.
    if (!firstTimeLogged(key))
        return std::nullopt;
    ZT_LOG_WARNING(QLatin1String("The preference \"") + key.rawValue()
        + QLatin1String("\" holds a ") + QString::fromUtf8(stored.typeName())
        + QLatin1String(", not a number, bool or string; its default is used."));
    return std::nullopt;
}

QVariant ZTPreferences::value(const Key &key) const
{
    return m_defaults.value(key.rawValue());
}

void ZTPreferences::setBoolean(bool value, const Key &key)
{
    m_defaults.setValue(key.rawValue(), value);
}

void ZTPreferences::setInteger(qint64 value, const Key &key)
{
    m_defaults.setValue(key.rawValue(), QVariant::fromValue(value));
}

bool ZTPreferences::setValue(const QVariant &value, const Key &key)
{
    return m_defaults.setValue(key.rawValue(), value);
}

bool ZTPreferences::performAndSynchronize(const std::function<void()> &batch)
{
    try {
        batch();
    } catch (...) {
        // What the batch changed before it threw is written too. The result of this write is
        // dropped, since the exception takes its place.
        m_defaults.synchronize();
        throw;
    }
    return m_defaults.synchronize();
}
