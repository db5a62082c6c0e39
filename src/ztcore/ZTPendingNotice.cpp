#include "ZTPendingNotice.h"

#include "ZTAlert.h"
#include "ZTBlocks.h"
#include "ZTLocalizationCenter.h"
#include "ZTLog.h"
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
// A message is a line or two: one of pages is cut as a long detail is.
constexpr qsizetype kLongestMessage = 500;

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
    // A list damaged by hand is mended, not dropped unread.
    QVariantList notices =
        ZTPendingNotice::readable(defaults.value(ZTPendingNotice::DefaultsKey)).notices;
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

// A text cut for a window: a long one takes seconds to lay out, and nobody reads it whole.
QString cut(const QString &text, qsizetype longest)
{
    if (text.size() <= longest)
        return text;
    return text.left(longest - 1) + QChar(0x2026);
}

QVariantMap entry(const QString &identifier, const QString &message, const QString &details)
{
    return {{kIdentifierKey, identifier}, {kMessageKey, cut(message, kLongestMessage)},
        {kDetailsKey, cut(details, ZTPendingNotice::longestDetails)}};
}

QString localized(const char *text)
{
    return ZTLocalizationCenter::shared().localizedString(QString::fromUtf8(text));
}

// The message of a notice whose own cannot be read.
QString unreadableMessage()
{
    return localized("Vek kept a notice from an earlier run that it cannot read whole.");
}

// A kept value that is no notice, as far as it says anything.
QString describedValue(const QVariant &value)
{
    const QString text = value.toString();
    const QString type = QString::fromLatin1(value.metaType().name());
    return text.isEmpty() ? localized("It holds a value of the type %1.").arg(type)
                          : localized("It holds the value \"%1\".").arg(text);
}

QString textOf(const QVariant &value)
{
    return value.typeId() == QMetaType::QString ? value.toString() : QString();
}

} // namespace

ZTPendingNotice::Readable ZTPendingNotice::readable(const QVariant &kept)
{
    Readable result;
    QVariantList items;
    if (!kept.isValid())
        return result;
    if (kept.typeId() == QMetaType::QVariantList) {
        items = kept.toList();
    } else {
        items = {kept};
        result.changed = true;
    }
    QSet<QString> identifiers;
    for (const QVariant &item : std::as_const(items)) {
        QString identifier;
        QString message;
        QString details;
        if (item.typeId() == QMetaType::QVariantMap) {
            const QVariantMap fields = item.toMap();
            identifier = textOf(fields.value(kIdentifierKey));
            message = textOf(fields.value(kMessageKey));
            details = textOf(fields.value(kDetailsKey));
            if (fields.contains(kDetailsKey)
                && fields.value(kDetailsKey).typeId() != QMetaType::QString)
                details = describedValue(fields.value(kDetailsKey));
        } else if (item.typeId() == QMetaType::QString) {
            message = item.toString();
        } else {
            details = describedValue(item);
        }
        if (message.trimmed().isEmpty())
            message = unreadableMessage();
        if (identifier.isEmpty() || identifiers.contains(identifier))
            identifier = QUuid::createUuid().toString(QUuid::WithoutBraces);
        identifiers.insert(identifier);
        const QVariantMap readableEntry = entry(identifier, message, details);
        if (readableEntry != item)
            result.changed = true;
        result.notices.append(readableEntry);
    }
    return result;
}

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
    alert.setInformativeText(cut(details, longestDetails));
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
        auto &defaults = ZTUserDefaults::standard();
        const Readable kept = readable(defaults.value(DefaultsKey));
        if (kept.changed) {
            ZT_LOG_WARNING(QStringLiteral("The kept notices were changed outside Vek: each is "
                                          "shown as far as it can be read."));
            changeKept([&](QVariantList &notices) { notices = kept.notices; });
        }
        for (const QVariant &notice : kept.notices) {
            if (takeAsOwn(notice.toMap().value(kIdentifierKey).toString()))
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
