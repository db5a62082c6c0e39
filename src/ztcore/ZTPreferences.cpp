#include "ZTPreferences.h"

#include "ZTDictionary.h"
#include "ZTUserDefaults.h"

namespace {

// A stored value that a typed read can use: a number, a bool or a string. Dates,
// data, arrays and dictionaries are not.
std::optional<QVariant> scalar(const QVariant &stored)
{
    if (!stored.isValid() || !ZTDictionary::stringValue(stored))
        return std::nullopt;
    return stored;
}

} // namespace

ZTPreferences::ZTPreferences(ZTUserDefaults &defaults)
    : m_defaults(defaults)
{
}

ZTPreferences &ZTPreferences::shared()
{
    static ZTPreferences instance(ZTUserDefaults::standard());
    return instance;
}

bool ZTPreferences::boolean(const Key &key, bool defaultValue) const
{
    const std::optional<QVariant> stored = scalar(value(key));
    return stored ? ZTDictionary::booleanValue(*stored) : defaultValue;
}

qint64 ZTPreferences::integer(const Key &key, qint64 defaultValue) const
{
    const std::optional<QVariant> stored = scalar(value(key));
    return stored ? ZTDictionary::integerValue(*stored) : defaultValue;
}

std::optional<double> ZTPreferences::real(const Key &key) const
{
    const std::optional<QVariant> stored = scalar(value(key));
    if (!stored)
        return std::nullopt;
    return ZTDictionary::doubleValue(*stored);
}

std::optional<QString> ZTPreferences::string(const Key &key) const
{
    return ZTDictionary::stringValue(value(key));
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
        m_defaults.synchronize();
        throw;
    }
    return m_defaults.synchronize();
}
