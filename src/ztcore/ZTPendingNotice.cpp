#include "ZTPendingNotice.h"

#include "ZTAlert.h"
#include "ZTBlocks.h"
#include "ZTSystemSleep.h"
#include "ZTUserDefaults.h"

#include <QSet>
#include <QUuid>
#include <QVariantList>
#include <QVariantMap>

#include <mutex>

namespace {

const QString kIdentifierKey = QStringLiteral("Identifier");
const QString kMessageKey = QStringLiteral("Message");
const QString kDetailsKey = QStringLiteral("Details");

// Guards the kept list across its read and write.
std::mutex g_mutex;
// Guards g_ownNotices alone: taken while the user defaults are being made,
// when g_mutex's holder may be waiting for them.
std::mutex g_ownMutex;
// Shown or about to be shown by this run: a launch must not show them again.
QSet<QString> g_ownNotices;

QString newOwnIdentifier()
{
    const QString identifier = QUuid::createUuid().toString(QUuid::WithoutBraces);
    std::lock_guard guard(g_ownMutex);
    g_ownNotices.insert(identifier);
    return identifier;
}

// Marks it as this run's; false when it was already.
bool takeAsOwn(const QString &identifier)
{
    std::lock_guard guard(g_ownMutex);
    if (g_ownNotices.contains(identifier))
        return false;
    g_ownNotices.insert(identifier);
    return true;
}

// Applies the change to the kept list and writes it at once: a kill right
// after must find it.
void changeKept(const std::function<void(QVariantList &)> &change)
{
    auto &defaults = ZTUserDefaults::standard();
    QVariantList notices = defaults.value(ZTPendingNotice::DefaultsKey).toList();
    change(notices);
    if (notices.isEmpty())
        defaults.remove(ZTPendingNotice::DefaultsKey);
    else
        defaults.setValue(ZTPendingNotice::DefaultsKey, notices);
    defaults.synchronize();
}

qsizetype indexOf(const QVariantList &notices, const QString &identifier)
{
    for (qsizetype i = 0; i < notices.size(); ++i) {
        if (notices[i].toMap().value(kIdentifierKey) == identifier)
            return i;
    }
    return -1;
}

QVariantMap entry(const QString &identifier, const QString &message, const QString &details)
{
    return {{kIdentifierKey, identifier}, {kMessageKey, message}, {kDetailsKey, details}};
}

} // namespace

QString ZTPendingNotice::remember(const QString &message, const QString &details)
{
    const QString identifier = newOwnIdentifier();
    std::lock_guard guard(g_mutex);
    changeKept([&](QVariantList &notices) { notices.append(entry(identifier, message, details)); });
    return identifier;
}

QString ZTPendingNotice::rememberIn(
    QVariantList &notices, const QString &message, const QString &details)
{
    const QString identifier = newOwnIdentifier();
    notices.append(entry(identifier, message, details));
    return identifier;
}

void ZTPendingNotice::show(
    const QString &identifier, const QString &message, const QString &details)
{
    // Its turn came in another sleep: nobody would see it, so it waits for that wake.
    if (ZTSystemSleep::isAsleep()) {
        ZTSystemSleep::whenAwake(
            [identifier, message, details] { show(identifier, message, details); });
        return;
    }
    if (!identifier.isEmpty()) {
        std::lock_guard guard(g_mutex);
        changeKept([&](QVariantList &notices) {
            const qsizetype index = indexOf(notices, identifier);
            if (index < 0)
                notices.append(entry(identifier, message, details));
            else
                notices[index] = entry(identifier, message, details);
        });
    }
    ZTAlert alert;
    alert.setMessageText(message);
    alert.setInformativeText(details);
    alert.setNotice(true);
    alert.addOKButton();
    alert.runModal();
    // Told only when someone saw it: a quit that closed it leaves it kept.
    if (identifier.isEmpty() || !alert.wasAnswered())
        return;
    std::lock_guard guard(g_mutex);
    changeKept([&](QVariantList &notices) {
        if (const qsizetype index = indexOf(notices, identifier); index >= 0)
            notices.removeAt(index);
    });
}

void ZTPendingNotice::tell(const QString &message, const QString &details)
{
    const QString identifier = remember(message, details);
    ZTPerformBlockOnMainThreadAsync([identifier, message, details] {
        ZTSystemSleep::whenAwake(
            [identifier, message, details] { show(identifier, message, details); });
    });
}

void ZTPendingNotice::tellLeftFromEarlierRuns()
{
    QVariantList left;
    {
        std::lock_guard guard(g_mutex);
        const QVariantList kept = ZTUserDefaults::standard().value(DefaultsKey).toList();
        for (const QVariant &notice : kept) {
            const QString identifier = notice.toMap().value(kIdentifierKey).toString();
            if (!identifier.isEmpty() && takeAsOwn(identifier))
                left.append(notice);
        }
    }
    for (const QVariant &notice : std::as_const(left)) {
        const QVariantMap fields = notice.toMap();
        show(fields.value(kIdentifierKey).toString(), fields.value(kMessageKey).toString(),
            fields.value(kDetailsKey).toString());
    }
}

void ZTPendingNotice::resetForTesting()
{
    std::lock_guard guard(g_ownMutex);
    g_ownNotices.clear();
}
