/*
 * Records a change of a project's time by hand, with the time before and after it. The date is
 * fixed at construction, whereas the two times can be set later and are guarded by the entry's
 * mutex. The text is composed from the new time and the project's present name at each read, so a
 * change of the new time is reported to the project.
 */
#include "ZTTimeSetLogEntry.h"

#include "core/ZTLocalized.h"
#include "core/integrations/helper/ZTIntegrationProject.h"

#include "ztcore/ZTClassRegistry.h"
#include "ztcore/ZTClock.h"
#include "ztcore/ZTTime.h"

// Has to match storedClassName(), since the registry looks a saved entry up by this name.
ZT_REGISTER_CLASS(ZTLogEntry, ZTTimeSetLogEntry, "Vek.ZTTimeSetLogEntry");

ZTTimeSetLogEntry::ZTTimeSetLogEntry(const std::shared_ptr<ZTIntegrationProject> &project)
    : ZTLogEntry(project)
    , m_date(ZTClock::now())
{
}

// Both times pass through unsignedSeconds() straight from the dictionary, with no check of their
// type as ZTTimeLogEntry makes for its counted seconds.
ZTTimeSetLogEntry::ZTTimeSetLogEntry(const QVariantMap &dictionary)
    : ZTLogEntry(dictionary)
    , m_newTime(
          ZTIntegrationProject::unsignedSeconds(dictionary.value(ZTTimeSetLogEntryNewTimeKey)))
    , m_originalTime(
          ZTIntegrationProject::unsignedSeconds(dictionary.value(ZTTimeSetLogEntryOriginalTimeKey)))
{
    const QVariant date = dictionary.value(ZTTimeSetLogEntryDateKey);
    // Falls back to the present moment when the dictionary has no usable date.
    m_date = date.typeId() == QMetaType::QDateTime && date.toDateTime().isValid()
        ? date.toDateTime()
        : ZTClock::now();
}

QString ZTTimeSetLogEntry::storedClassName() const
{
    return QStringLiteral("Vek.ZTTimeSetLogEntry");
}

QDateTime ZTTimeSetLogEntry::date() const
{
    return m_date;
}

QString ZTTimeSetLogEntry::text() const
{
    const auto owner = project();
    // project() and newTime() each lock and release the mutex in turn, so text() must be called
    // without holding it.
    return ZTLocalized(QStringLiteral("Changing time to %@ for '%@'"),
        {ZTTime::timeString(newTime()), owner ? owner->shownName() : QString()});
}

// Ignored, because the sentence is always composed by text().
void ZTTimeSetLogEntry::setText(const QString &) { }

QVariantMap ZTTimeSetLogEntry::dictionaryRepresentation() const
{
    QVariantMap dictionary = ZTLogEntry::dictionaryRepresentation();
    // Written as quint64, the type of the field, so large values keep their full range.
    dictionary.insert(ZTTimeSetLogEntryNewTimeKey, QVariant::fromValue<quint64>(newTime()));
    dictionary.insert(
        ZTTimeSetLogEntryOriginalTimeKey, QVariant::fromValue<quint64>(originalTime()));
    dictionary.insert(ZTTimeSetLogEntryDateKey, m_date);
    return dictionary;
}

quint64 ZTTimeSetLogEntry::newTime() const
{
    std::lock_guard guard(m_mutex);
    return m_newTime;
}

void ZTTimeSetLogEntry::setNewTime(quint64 seconds)
{
    // Its text names the new time.
    setField(m_newTime, seconds);
}

quint64 ZTTimeSetLogEntry::originalTime() const
{
    std::lock_guard guard(m_mutex);
    return m_originalTime;
}

void ZTTimeSetLogEntry::setOriginalTime(quint64 seconds)
{
    // Sets the field without setField(), so no change is reported: the original time does not
    // appear in the text.
    std::lock_guard guard(m_mutex);
    m_originalTime = seconds;
}
