/*
 * Holds what log entries have in common and rebuilds them from stored dictionaries.
 * logEntryWithDictionary() first turns away dictionaries with bad dates, then settles the class
 * name and lets the class registry build the entry. The project link and the text are guarded by
 * one mutex per entry. A changed field is reported to the owning project through didChange(),
 * which must run after that mutex is released.
 */
#include "ZTLogEntry.h"

#include "ZTResetLogEntry.h"
#include "ZTTimeLogEntry.h"

#include "core/integrations/helper/ZTIntegrationProject.h"

#include "ztcore/ZTClassRegistry.h"
#include "ztcore/ZTLog.h"
#include "ztcore/ZTPropertyList.h"

#include <atomic>

ZTLogEntry::ZTLogEntry(const std::shared_ptr<ZTIntegrationProject> &project)
    : m_project(project)
{
}

ZTLogEntry::ZTLogEntry(const QVariantMap &dictionary)
{
    const QVariant text = dictionary.value(ZTLogEntryTextKey);
    // A stored value of another type leaves the text empty; it is not converted.
    if (text.typeId() == QMetaType::QString)
        m_text = ZTPropertyList::ownCopy(text.toString());
}

ZTLogEntry::~ZTLogEntry() = default;

namespace {

// A date key that holds anything but a date: the entry is not guessed at (an
// open run from now on), it is kept as it was stored.
bool hasUnreadableDate(const QVariantMap &dictionary)
{
    for (const QString &key :
        {ZTLogEntryStartDateKey, ZTLogEntryStopDateKey, ZTResetLogEntryDateKey}) {
        // A missing key passes, since a time entry without a stop date is an open run. The third
        // key has the same string as ZTTimeSetLogEntryDateKey, so entries of that class are
        // checked here too.
        const auto found = dictionary.constFind(key);
        if (found != dictionary.cend()
            && (found->typeId() != QMetaType::QDateTime || !found->toDateTime().isValid()))
            return true;
    }
    return false;
}

} // namespace

std::shared_ptr<ZTLogEntry> ZTLogEntry::logEntryWithDictionary(const QVariantMap &dictionary)
{
    if (hasUnreadableDate(dictionary)) {
        static std::atomic_flag told = ATOMIC_FLAG_INIT;
        // test_and_set() gives the former value, so only the first such entry of the process is
        // logged, however many a database holds.
        if (!told.test_and_set())
            ZT_LOG_WARNING(QStringLiteral(
                "A log entry with an unreadable date is kept as it is stored, unused"));
        return nullptr;
    }
    const QVariant classValue = dictionary.value(ZTLogEntryClassKey);
    if (classValue.typeId() != QMetaType::QString)
        return std::make_shared<ZTTimeLogEntry>(dictionary);

    QString name = classValue.toString();
    // A name with the older prefix is mapped to the registered form: "QVTimeLogEntry" loses its
    // first two characters and becomes "Vek.ZTTimeLogEntry".
    if (name.startsWith(QLatin1String("QV")))
        name = QLatin1String("Vek.ZT") + name.mid(2);
    auto entry = ZTClassRegistry::makeFromDictionary<ZTLogEntry>(name, dictionary);
    if (!entry)
        ZT_LOG(QLatin1String("******** ERROR: Cannot find class named ") + name + QLatin1Char('!'));
    // Null for an unknown class as well as for an unreadable date, so callers have to check the
    // result.
    return entry;
}

std::shared_ptr<ZTIntegrationProject> ZTLogEntry::project() const
{
    std::lock_guard guard(m_mutex);
    // Null once the project is gone, and for an entry built from a dictionary until setProject()
    // is called.
    return m_project.lock();
}

void ZTLogEntry::setProject(const std::shared_ptr<ZTIntegrationProject> &project)
{
    std::lock_guard guard(m_mutex);
    m_project = project;
}

QString ZTLogEntry::text() const
{
    std::lock_guard guard(m_mutex);
    return m_text;
}

void ZTLogEntry::setText(const QString &text)
{
    setField(m_text, text);
}

void ZTLogEntry::didChange() const
{
    // project() locks m_mutex itself and std::mutex is not recursive, so calling this with the
    // mutex held would deadlock.
    if (const auto owner = project())
        owner->logDidChange();
}

QVariantMap ZTLogEntry::dictionaryRepresentation() const
{
    // text() is virtual: an entry that composes its text stores the composed sentence here, though
    // its own text() does not read it back.
    return {{ZTLogEntryClassKey, storedClassName()}, {ZTLogEntryTextKey, text()}};
}

QString ZTLogEntry::entryDescription(bool) const
{
    return text();
}
