#include "ZTUserDefaults.h"

#include "ZTAlert.h"
#include "ZTAtomicFile.h"
#include "ZTBlocks.h"
#include "ZTDamagedFileNotice.h"
#include "ZTLocalizationCenter.h"
#include "ZTLog.h"
#include "ZTPaths.h"
#include "ZTPendingNotice.h"
#include "ZTPropertyList.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

#include <mutex>

namespace {

// Preferences hold the local projects and their time: losing them, or failing
// to keep them, is told to the user, not only logged. Never waits for the user.
void tellUser(const QString &message, const QString &details)
{
    ZTPerformBlockOnMainThreadAsync([message, details] {
        ZTAlert alert;
        alert.setMessageText(ZTLocalizationCenter::shared().localizedString(message));
        alert.setInformativeText(details);
        alert.addOKButton();
        alert.runModal();
    });
}

} // namespace

class ZTUserDefaults::Store : public std::enable_shared_from_this<Store> {
public:
    Store(const QString &filePath, double writeDelay)
        : m_filePath(filePath)
        , m_writeDelay(writeDelay)
    {
        ZTPropertyList::OwnedDictionary loaded =
            ZTPropertyList::readOwnedDictionary(filePath, QStringLiteral("The user defaults"));
        m_values = std::move(loaded.values);
        m_writable = loaded.writable;
        m_loadProblem = loaded.problem;
        m_keptAside = loaded.keptAt.has_value();
        m_keptAt = loaded.keptAt.value_or(QString());
        m_unreadable = loaded.unreadable;
    }

    const QString m_filePath;
    const double m_writeDelay;

    mutable std::mutex m_mutex; // guards everything below
    QVariantMap m_values;
    bool m_dirty = false;
    bool m_writeScheduled = false;
    bool m_writable = true;
    bool m_failureReported = false;
    bool m_toldWriteFailure = false; // once a run
    QString m_loadProblem;
    bool m_keptAside = false; // the damaged file was moved out of the way
    QString m_keptAt;
    bool m_unreadable = false; // left in place unread, perhaps intact

    // What the user is told of a file that could not be read: what was lost,
    // what to do, where the file is. The log has the reader's own words.
    QString loadProblemNotice() const;
    // The copy of the file kept before the first unreadable value was dropped.
    std::optional<QString> m_copiedAside;
    QString m_lastWriteError;

    // Held across snapshot and write, so that writes land in the order of their snapshots.
    std::mutex m_writeMutex;

    void didChange()
    {
        bool schedule = false;
        {
            std::lock_guard guard(m_mutex);
            m_dirty = true;
            schedule = !m_writeScheduled && QCoreApplication::instance();
            if (schedule)
                m_writeScheduled = true;
        }
        if (!schedule)
            return;
        // Changes that come in a burst are written once, off the calling thread.
        ZT_PERFORM_DELAYED_BLOCK(m_writeDelay, ZTQueue::background, [weak = weak_from_this()] {
            if (const auto store = weak.lock()) {
                {
                    std::lock_guard guard(store->m_mutex);
                    store->m_writeScheduled = false;
                }
                store->synchronize();
            }
        });
    }

    bool synchronize()
    {
        std::lock_guard writeGuard(m_writeMutex);
        QVariantMap snapshot;
        {
            std::lock_guard guard(m_mutex);
            if (!m_dirty)
                return true;
            if (!m_writable)
                return false;
            snapshot = m_values;
            m_dirty = false;
        }
        QDir().mkpath(QFileInfo(m_filePath).absolutePath());
        const ZTFileWriteResult result = ZTPropertyList::write(m_filePath, snapshot);
        std::lock_guard guard(m_mutex);
        if (result) {
            m_failureReported = false;
            m_lastWriteError.clear();
            return true;
        }
        m_dirty = true;
        m_lastWriteError = result.errorString;
        const QString message = QLatin1String("The user defaults could not be written to ")
            + m_filePath + QLatin1String(" (") + result.errorString
            + QLatin1String("); the values stay in memory.");
        if (!m_failureReported) {
            ZT_LOG_WARNING(message);
            if (!m_toldWriteFailure) {
                m_toldWriteFailure = true;
                tellUser(QStringLiteral("Vek cannot save its settings."), result.errorString);
            }
        } else {
            ZT_LOG(message);
        }
        m_failureReported = true;
        return false;
    }
};

QString ZTUserDefaults::Store::loadProblemNotice() const
{
    const Store &store = *this;
    const auto localized = [](const char *key) {
        return ZTLocalizationCenter::shared().localizedString(QString::fromUtf8(key));
    };
    // The local projects live in this file too: they are gone with it.
    return ZTDamagedFileNotice::details(
        {localized("The file that holds them was damaged. Vek starts without your local "
                   "projects, keyboard shortcuts and recent projects, and with its "
                   "preferences as they are after installing."),
            localized("Add your local projects again with Add Project... in the Projects menu, "
                      "and set your preferences and shortcuts again."),
            localized("Vek cannot open the file that holds them. It starts without your local "
                      "projects and keyboard shortcuts, leaves the file as it is and saves no "
                      "change to it."),
            localized("The file that holds them was damaged and could not be moved aside. Vek "
                      "starts without your local projects and keyboard shortcuts, leaves the "
                      "file as it is and saves no change to it.")},
        store.m_keptAside ? std::optional(store.m_keptAt) : std::nullopt, store.m_unreadable,
        store.m_filePath);
}

ZTUserDefaults::ZTUserDefaults(const QString &filePath, double writeDelay)
    : ZTUserDefaults(filePath, writeDelay, false)
{
}

ZTUserDefaults::ZTUserDefaults(const QString &filePath, double writeDelay, bool keepsNotices)
    : m_store(std::make_shared<Store>(filePath, writeDelay))
{
    tellLoadProblem(keepsNotices);
}

ZTUserDefaults::~ZTUserDefaults()
{
    m_store->synchronize();
}

ZTUserDefaults &ZTUserDefaults::standard()
{
    static ZTUserDefaults instance(ZTPaths::userDefaultsFile(), defaultWriteDelay, true);
    return instance;
}

void ZTUserDefaults::reloadStandardForTesting()
{
    ZTUserDefaults &instance = standard();
    auto store = std::make_shared<Store>(instance.filePath(), instance.writeDelay());
    // A pending timed write of the old store finds it gone.
    instance.m_store = std::move(store);
    instance.tellLoadProblem(true);
}

void ZTUserDefaults::tellLoadProblem(bool keepsNotices)
{
    Store &store = *m_store;
    if (loadProblem().isEmpty())
        return;
    const QString message = ZTLocalizationCenter::shared().localizedString(
        QStringLiteral("Vek could not read its settings and local projects."));
    const QString details = store.loadProblemNotice();
    QString notice;
    // A file left in place tells again at the next launch by itself; one kept
    // aside does not, so its notice goes into the new file at once, before a
    // quit can come. Straight into the store: standard() is what is being made.
    if (keepsNotices && store.m_keptAside) {
        {
            std::lock_guard guard(store.m_mutex);
            QVariantList notices = store.m_values.value(ZTPendingNotice::DefaultsKey).toList();
            notice = ZTPendingNotice::rememberIn(notices, message, details);
            store.m_values.insert(ZTPendingNotice::DefaultsKey, notices);
            store.m_dirty = true;
        }
        store.synchronize();
    }
    // Never waits for the user, who may answer after the launch.
    ZTPerformBlockOnMainThreadAsync(
        [notice, message, details] { ZTPendingNotice::show(notice, message, details); });
}

QString ZTUserDefaults::filePath() const
{
    return m_store->m_filePath;
}

double ZTUserDefaults::writeDelay() const
{
    return m_store->m_writeDelay;
}

QVariant ZTUserDefaults::value(const QString &key) const
{
    std::lock_guard guard(m_store->m_mutex);
    return m_store->m_values.value(key);
}

bool ZTUserDefaults::contains(const QString &key) const
{
    std::lock_guard guard(m_store->m_mutex);
    return m_store->m_values.contains(key);
}

QVariantMap ZTUserDefaults::dictionaryRepresentation() const
{
    std::lock_guard guard(m_store->m_mutex);
    return m_store->m_values;
}

bool ZTUserDefaults::setValue(const QString &key, const QVariant &value)
{
    if (!value.isValid()) {
        remove(key);
        return true;
    }
    std::optional<QVariant> stored = ZTPropertyList::normalized(value);
    if (!stored) {
        ZT_LOG_WARNING(QLatin1String("The user defaults cannot store a value of type ")
            + QString::fromUtf8(value.typeName()) + QLatin1String(" under \"") + key
            + QLatin1String("\"."));
        return false;
    }
    {
        std::lock_guard guard(m_store->m_mutex);
        // An unchanged value costs no write.
        const auto existing = m_store->m_values.constFind(key);
        if (existing != m_store->m_values.cend() && *existing == *stored)
            return true;
        m_store->m_values.insert(key, std::move(*stored));
    }
    m_store->didChange();
    return true;
}

void ZTUserDefaults::remove(const QString &key)
{
    {
        std::lock_guard guard(m_store->m_mutex);
        if (m_store->m_values.remove(key) == 0)
            return;
    }
    m_store->didChange();
}

bool ZTUserDefaults::synchronize()
{
    return m_store->synchronize();
}

QString ZTUserDefaults::loadProblem() const
{
    std::lock_guard guard(m_store->m_mutex);
    return m_store->m_loadProblem;
}

QString ZTUserDefaults::lastWriteError() const
{
    std::lock_guard guard(m_store->m_mutex);
    return m_store->m_lastWriteError;
}

std::optional<QString> ZTUserDefaults::dropUnreadableValue(
    const QString &key, const QString &expected, const QString &field)
{
    return removeUnreadableValue(key, expected, field, false);
}

std::optional<QString> ZTUserDefaults::setAsideUnreadableValue(
    const QString &key, const QString &expected)
{
    return removeUnreadableValue(key, expected, {}, true);
}

std::optional<QString> ZTUserDefaults::removeUnreadableValue(
    const QString &key, const QString &expected, const QString &field, bool onlyOnceCopied)
{
    const QVariant stored = value(key);
    if (!stored.isValid())
        return std::nullopt;
    const QVariant wrong = field.isEmpty() ? stored : stored.toMap().value(field);
    Store &store = *m_store;
    std::optional<QString> copy;
    {
        std::lock_guard guard(store.m_mutex);
        copy = store.m_copiedAside;
    }
    // One copy serves every value a launch finds: the file it read held them all.
    if (copy && ZTPropertyList::read(*copy).value.toMap().value(key) != stored)
        copy.reset();
    if (!copy) {
        // The file holds the value before it is copied: it may have been set
        // in this run only.
        synchronize();
        copy = ZTAtomicFile::keepCopyAside(store.m_filePath, ZTAtomicFile::ownerOnly);
        std::lock_guard guard(store.m_mutex);
        if (copy)
            store.m_copiedAside = copy;
    }
    const QString type = wrong.isValid() ? QString::fromLatin1(wrong.typeName()) : QString();
    const QString held =
        field.isEmpty() ? type : QLatin1String("\"") + field + QLatin1String("\" as ") + type;
    if (!copy && onlyOnceCopied) {
        ZT_LOG_WARNING(QLatin1String("The setting \"") + key + QLatin1String("\" holds ") + held
            + QLatin1String(", not ") + expected
            + QLatin1String("; the settings file could not be copied aside, so it stays as it "
                            "is and nothing is written over it."));
        return std::nullopt;
    }
    remove(key);
    synchronize();
    const QString kept = copy
        ? QLatin1String(", and the settings file as it was is kept as ") + *copy
        : QStringLiteral(" (the settings file could not be copied aside)");
    ZT_LOG_WARNING(QLatin1String("The setting \"") + key + QLatin1String("\" holds ") + held
        + QLatin1String(", not ") + expected + QLatin1String("; it is removed") + kept
        + QLatin1Char('.'));
    return copy;
}

QString ZTUserDefaults::droppedValueNotice(
    const QString &lost, const QString &whatToDo, const std::optional<QString> &copy)
{
    if (copy)
        return ZTDamagedFileNotice::keptAside(lost, whatToDo, *copy);
    return lost + QLatin1String("\n\n") + whatToDo;
}
