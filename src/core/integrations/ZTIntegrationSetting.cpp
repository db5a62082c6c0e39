/*
 * Converts a raw value to the type the setting's kind calls for: read() finds the stored value or
 * a substitute, and normalized() converts it and matches a choice against its options.
 */
#include "ZTIntegrationSetting.h"

#include "ztcore/ZTDictionary.h"

#include <algorithm>

bool ZTIntegrationSetting::hasTextChoices() const
{
    // The first option's type decides for the whole list; a choice without options counts as
    // numeric.
    return kind == Kind::choice && !options.isEmpty()
        && options.first().value.typeId() == QMetaType::QString;
}

QVariant ZTIntegrationSetting::read(const QVariantMap &dictionary) const
{
    const auto found = dictionary.constFind(storedKey);
    if (found == dictionary.constEnd()) {
        if (missingValue)
            return normalized(*missingValue);
        // What the dictionary readers give for a missing key.
        return normalized(QVariant());
    }
    return normalized(*found);
}

QVariant ZTIntegrationSetting::normalized(const QVariant &value) const
{
    switch (kind) {
    case Kind::boolean:
        return ZTDictionary::booleanValue(value);
    case Kind::text:
        return ZTDictionary::stringValue(value).value_or(QString());
    case Kind::number:
        return ZTDictionary::doubleValue(value);
    case Kind::choice:
        break;
    }

    const bool texts = hasTextChoices();
    const auto asStored = [texts](const QVariant &raw) -> QVariant {
        if (texts)
            return ZTDictionary::stringValue(raw).value_or(QString());
        return ZTDictionary::integerValue(raw);
    };
    const auto isListed = [&](const QVariant &candidate) {
        return std::any_of(
            options.cbegin(), options.cend(), [&](const ZTIntegrationSettingOption &option) {
                return asStored(option.value) == candidate;
            });
    };

    const QVariant chosen = asStored(value);
    if (isListed(chosen))
        return chosen;
    // Returned without checking that it is an option itself.
    if (unlistedValue)
        return asStored(*unlistedValue);
    const QVariant missing = asStored(missingValue.value_or(QVariant()));
    // The empty test keeps first() below off an empty list. With options 1, 2, 3, no unlisted
    // value and a stored 9, a missing value of 2 gives 2, but 7 gives 1.
    if (isListed(missing) || options.isEmpty())
        return missing;
    return asStored(options.first().value);
}
