/*
 * Keeps one timer run: its start, an optional stop, the seconds counted for it and whether its
 * text was posted. The dictionary constructor accepts only values of the expected types, and
 * dictionaryRepresentation() leaves out what is unset, so that absence survives a save and a load.
 * Getters and setters lock the entry one field at a time, and each setter that changes a value
 * notifies the project. The length prefers the counted seconds over the two dates.
 */
#include "ZTTimeLogEntry.h"

#include "core/ZTLocalized.h"
#include "core/integrations/helper/ZTIntegrationProject.h"

#include "ztcore/ZTClassRegistry.h"
#include "ztcore/ZTClock.h"
#include "ztcore/ZTDictionary.h"
#include "ztcore/ZTTime.h"

#include <QLocale>

ZT_REGISTER_CLASS(ZTLogEntry, ZTTimeLogEntry, "Vek.ZTTimeLogEntry");

namespace {

std::optional<QDateTime> dateValue(const QVariantMap &dictionary, const QString &key)
{
    // A missing key yields an invalid QVariant, whose type is not QDateTime, so it ends as no date
    // without a separate check.
    const QVariant value = dictionary.value(key);
    if (value.typeId() == QMetaType::QDateTime && value.toDateTime().isValid())
        return value.toDateTime();
    return std::nullopt;
}

// A number of seconds; none where the key is missing or holds no number.
std::optional<quint64> secondsValue(const QVariantMap &dictionary, const QString &key)
{
    const auto found = dictionary.constFind(key);
    if (found == dictionary.cend())
        return std::nullopt;
    // The type is checked before converting, so a string, even one of digits, gives no count and
    // the run is measured by its dates. A plain conversion could turn such a value into a count of
    // 0, which would override the dates.
    switch (found->typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Double:
        return ZTIntegrationProject::unsignedSeconds(*found);
    default:
        return std::nullopt;
    }
}

// The clock is read only where no date is stored: reading local time for every
// entry slows the load of a large database.
QDateTime storedOrNow(std::optional<QDateTime> stored)
{
    return stored ? std::move(*stored) : ZTClock::now();
}

// The time alone today, else the time, two tabs and the date, in the user's locale.
QString stringForDate(const QDateTime &date)
{
    const QDateTime local = date.toLocalTime();
    const QLocale locale;
    const QString time = locale.toString(local.time(), QLocale::ShortFormat);
    if (ZTTime::isToday(local))
        return time;
    return time + QLatin1String("\t\t") + locale.toString(local.date(), QLocale::ShortFormat);
}

} // namespace

ZTTimeLogEntry::ZTTimeLogEntry(const std::shared_ptr<ZTIntegrationProject> &project)
    : ZTLogEntry(project)
    , m_startDate(ZTClock::now())
{
}

// Without a stored start the run begins now; without a stored stop it is open.
ZTTimeLogEntry::ZTTimeLogEntry(const QVariantMap &dictionary)
    : ZTLogEntry(dictionary)
    , m_startDate(storedOrNow(dateValue(dictionary, ZTLogEntryStartDateKey)))
    , m_stopDate(dateValue(dictionary, ZTLogEntryStopDateKey))
    , m_textPosted(ZTDictionary::booleanForKey(dictionary, ZTLogEntryTextPostedKey))
    , m_countedSeconds(secondsValue(dictionary, ZTLogEntryCountedSecondsKey))
{
}

QString ZTTimeLogEntry::storedClassName() const
{
    return QStringLiteral("Vek.ZTTimeLogEntry");
}

QDateTime ZTTimeLogEntry::date() const
{
    // A run is dated by its start, so stopping it does not change its date in the log.
    return startDate();
}

QDateTime ZTTimeLogEntry::startDate() const
{
    std::lock_guard guard(m_mutex);
    return m_startDate;
}

void ZTTimeLogEntry::setStartDate(const QDateTime &date)
{
    setField(m_startDate, date);
}

std::optional<QDateTime> ZTTimeLogEntry::stopDate() const
{
    std::lock_guard guard(m_mutex);
    return m_stopDate;
}

void ZTTimeLogEntry::setStopDate(const std::optional<QDateTime> &date)
{
    // Passing no date opens the run again; any counted seconds stay as they are.
    setField(m_stopDate, date);
}

bool ZTTimeLogEntry::isTextPosted() const
{
    std::lock_guard guard(m_mutex);
    return m_textPosted;
}

void ZTTimeLogEntry::setTextPosted(bool posted)
{
    setField(m_textPosted, posted);
}

std::optional<quint64> ZTTimeLogEntry::countedSeconds() const
{
    std::lock_guard guard(m_mutex);
    return m_countedSeconds;
}

void ZTTimeLogEntry::setCountedSeconds(std::optional<quint64> seconds)
{
    setField(m_countedSeconds, seconds);
}

quint64 ZTTimeLogEntry::lengthInSeconds() const
{
    // The fields are read directly under one lock, so they belong together. Calling
    // countedSeconds() or stopDate() here would lock the same mutex twice and deadlock.
    std::lock_guard guard(m_mutex);
    // A count wins even when the run has no stop date or its dates were edited later.
    if (m_countedSeconds)
        return *m_countedSeconds;
    if (!m_stopDate)
        return 0;
    // A start at 10:00:00 and a stop at 10:01:30 give 90. A stop at 09:59:50 gives -10, which is
    // returned as 0, since the cast to unsigned would make it an enormous length.
    const qint64 seconds = m_startDate.secsTo(*m_stopDate);
    return seconds > 0 ? quint64(seconds) : 0;
}

QVariantMap ZTTimeLogEntry::dictionaryRepresentation() const
{
    // The base call and the getters below each take the lock themselves, so this must not be
    // called with m_mutex held.
    QVariantMap dictionary = ZTLogEntry::dictionaryRepresentation();
    dictionary.insert(ZTLogEntryStartDateKey, startDate());
    // The key is left out for an open run. An invalid date written in its place would make
    // logEntryWithDictionary() refuse the whole entry at the next load.
    if (const auto stop = stopDate())
        dictionary.insert(ZTLogEntryStopDateKey, *stop);
    if (isTextPosted())
        dictionary.insert(ZTLogEntryTextPostedKey, true);
    // Stored as quint64, which is ULongLong, one of the types secondsValue() accepts on load. A
    // count of 0 is written too, as it differs from having no count.
    if (const auto seconds = countedSeconds())
        dictionary.insert(ZTLogEntryCountedSecondsKey, QVariant::fromValue<quint64>(*seconds));
    return dictionary;
}

QString ZTTimeLogEntry::entryDescription(bool omitText) const
{
    QString result;
    const QString entryText = text();
    // An empty text adds no blank line, so the listing then begins with the start.
    if (!omitText && !entryText.isEmpty())
        result += entryText + QLatin1Char('\n');
    result += ZTLocalized(QStringLiteral("STARTED: %@"), {stringForDate(startDate())});
    // An open run has no second line, which is how the listing tells it from a finished one.
    if (const auto stop = stopDate())
        result +=
            QLatin1Char('\n') + ZTLocalized(QStringLiteral("STOPPED: %@"), {stringForDate(*stop)});
    return result;
}

QString ZTTimeLogEntry::description() const
{
    // The text is filled in last, so a sequence such as "%1" inside it is not taken for a place to
    // fill.
    return QStringLiteral("<ZTTimeLogEntry 0x%1> - '%2'").arg(quintptr(this), 0, 16).arg(text());
}
