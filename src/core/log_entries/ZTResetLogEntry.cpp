/*
 * Records the moment a project's time was reset. The date is fixed at construction, taken from the
 * clock for a new entry or from the dictionary for a stored one, while the sentence shown is
 * composed again at each read.
 */
#include "ZTResetLogEntry.h"

#include "core/ZTLocalized.h"
#include "core/integrations/helper/ZTIntegrationProject.h"

#include "ztcore/ZTClassRegistry.h"
#include "ztcore/ZTClock.h"

// This name has to equal the one storedClassName() writes, or a saved entry would not be found in
// the registry when it is loaded.
ZT_REGISTER_CLASS(ZTLogEntry, ZTResetLogEntry, "Vek.ZTResetLogEntry");

ZTResetLogEntry::ZTResetLogEntry(const std::shared_ptr<ZTIntegrationProject> &project)
    : ZTLogEntry(project)
    , m_date(ZTClock::now())
{
}

ZTResetLogEntry::ZTResetLogEntry(const QVariantMap &dictionary)
    : ZTLogEntry(dictionary)
{
    const QVariant date = dictionary.value(ZTResetLogEntryDateKey);
    // logEntryWithDictionary() has already refused a date that is present but unreadable, so on
    // that path the clock serves only a dictionary without the key.
    m_date = date.typeId() == QMetaType::QDateTime && date.toDateTime().isValid()
        ? date.toDateTime()
        : ZTClock::now();
}

QString ZTResetLogEntry::storedClassName() const
{
    return QStringLiteral("Vek.ZTResetLogEntry");
}

QDateTime ZTResetLogEntry::date() const
{
    // Read without the lock, as nothing sets it after construction.
    return m_date;
}

QString ZTResetLogEntry::text() const
{
    const auto owner = project();
    // The name is left empty when the project no longer exists.
    return ZTLocalized(
        QStringLiteral("Reset time for '%@'"), {owner ? owner->shownName() : QString()});
}

// A given text is dropped, because text() never reads the stored one.
void ZTResetLogEntry::setText(const QString &) { }

QVariantMap ZTResetLogEntry::dictionaryRepresentation() const
{
    QVariantMap dictionary = ZTLogEntry::dictionaryRepresentation();
    dictionary.insert(ZTResetLogEntryDateKey, m_date);
    return dictionary;
}
