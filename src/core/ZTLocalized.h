#pragma once

#include "ztcore/ZTLocalizationCenter.h"

#include <QStringList>

// The user-visible text for an English key, its placeholders filled in order.
inline QString ZTLocalized(const QString &key, const QStringList &arguments = {})
{
    const QString text = ZTLocalizationCenter::shared().localizedString(key);
    return arguments.isEmpty() ? text : ZTLocalizationCenter::fillPlaceholders(text, arguments);
}
