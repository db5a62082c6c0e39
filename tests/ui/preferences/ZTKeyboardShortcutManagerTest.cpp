/*
 * Tests how the manager turns shortcuts stored in the user defaults into registered hot keys. A
 * manager reads the store and registers when it is constructed, so a test stores its combinations
 * first and then builds the manager on a fake service. After that, a test either presses keys on
 * the service or changes the store and calls _reregisterKeyCombo(). The fake keeps the
 * combinations held at the moment in grabs and a running total in grabCount. Unreadable entries,
 * combinations taken elsewhere and modal windows are covered too.
 */
#include "preferences/ZTKeyboardShortcutManager.h"
#include "shortcut_recorder/SRModifierFlags.h"
#include "support/ZTFakeHotKeyService.h"
#include "support/ZTProcessEvents.h"
#include "support/ZTScriptedAlertAnswerer.h"
#include "support/ZTTestPrinters.h"
#include "ztcore/ZTLog.h"
#include "ztcore/ZTPendingNotice.h"
#include "ztcore/ZTPropertyList.h"
#include "ztcore/ZTUserDefaults.h"

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTimer>

#include <gtest/gtest.h>

namespace {
namespace ZTKeyboardShortcutManagerTestFile {

namespace {

using HotKey = ZTKeyboardShortcutManager::HotKey;
using Combination = ZTFakeHotKeyService::Combination;

// Short names for the Carbon modifier bits, the form in which the service receives its
// combinations.
constexpr quint32 control = SRCarbonFlag::control;
constexpr quint32 option = SRCarbonFlag::option;
constexpr quint32 command = SRCarbonFlag::command;
constexpr quint32 shift = SRCarbonFlag::shift;

// Writes any value at all as the stored shortcut, so that broken entries can be set up. The key is
// a fixed prefix followed by the autosave name of the hot key.
void store(HotKey hotKey, const QVariant &entry)
{
    ZTUserDefaults::standard().setValue(
        QStringLiteral("ShortcutRecorder ") + ZTKeyboardShortcutManager::autosaveName(hotKey),
        entry);
}

// Writes a well-formed entry with the modifiers in both forms, Cocoa flags and Carbon flags, so
// they agree with each other. A key code of -1 stands for a cleared shortcut.
void store(HotKey hotKey, qint64 keyCode, quint32 carbonFlags)
{
    store(hotKey,
        QVariantMap {{QStringLiteral("keyCode"), keyCode},
            {QStringLiteral("modifierFlags"), qint64(SRCarbonToCocoaFlags(carbonFlags))},
            {QStringLiteral("modifiers"), qint64(carbonFlags)}});
}

// The tests build their managers as locals on this service, so a manager is gone before the
// service is destroyed.
class ZTKeyboardShortcutManagerTest : public ::testing::Test {
protected:
    ZTFakeHotKeyService m_service;
};

} // namespace

// A signature is four ASCII characters packed into 32 bits, the first in the highest byte: 0x5f,
// 0x76, 0x65, 0x6b spell "_vek". The autosave names are part of the keys in the user defaults, so
// a changed name would no longer find the shortcut a user has stored.
TEST_F(ZTKeyboardShortcutManagerTest, NamesAndSignatures)
{
    ZTKeyboardShortcutManager manager(m_service);
    EXPECT_EQ(manager.kZTToggleTimerHotKeySignature, 0x5f76656bu); // "_vek"
    EXPECT_EQ(manager.kZTShowQuickSearchHotKeySignature, 0x5f767173u); // "_vqs"
    EXPECT_EQ(manager.kZTPostTimeHotKeySignature, 0x5f767074u); // "_vpt"
    EXPECT_EQ(manager.kZTShowCurrentProjectHotKeySignature, 0x5f767370u); // "_vsp"
    EXPECT_EQ(manager.kZTSyncNowHotKeySignature, 0x5f76736eu); // "_vsn"
    EXPECT_EQ(ZTKeyboardShortcutManager::autosaveName(HotKey::toggleTimer),
        QStringLiteral("KeyboardShortcut"));
    EXPECT_EQ(ZTKeyboardShortcutManager::autosaveName(HotKey::showQuickSearch),
        QStringLiteral("QuickSearchKeyboardShortcut"));
    EXPECT_EQ(ZTKeyboardShortcutManager::autosaveName(HotKey::postTime),
        QStringLiteral("PostTimeShortcut"));
    EXPECT_EQ(ZTKeyboardShortcutManager::autosaveName(HotKey::showCurrentProject),
        QStringLiteral("ShowProjectShortcut"));
    EXPECT_EQ(ZTKeyboardShortcutManager::autosaveName(HotKey::syncNow),
        QStringLiteral("SyncNowShortcut"));
}

TEST_F(ZTKeyboardShortcutManagerTest, WithNothingStoredNothingIsRegistered)
{
    ZTKeyboardShortcutManager manager(m_service);
    EXPECT_TRUE(m_service.registrations().isEmpty());
    // The running total is checked as well, so a combination that was grabbed and released again
    // would show.
    EXPECT_EQ(m_service.grabCount, 0);
}

// Either form of modifiers is enough by itself, Cocoa "modifierFlags" or Carbon "modifiers". Key
// code 0 is a real key and needs an explicit entry plus a modifier. F5 is accepted alone, while a
// letter with no modifier or with Shift alone is not.
TEST_F(ZTKeyboardShortcutManagerTest, WhichStoredCombinationsAreRegistered)
{
    struct StoredCase {
        const char *name;
        QVariant entry;
        // The combination the service should be asked for, or empty when the entry must not be
        // registered.
        std::optional<Combination> registered;
    };
    // F5 and the arrow carry the same flag, 0x800000, yet just F5 is registered, so the key code
    // decides and not the flag.
    const StoredCase cases[] = {
        {"Control Option K",
            QVariantMap {
                {"keyCode", 40}, {"modifierFlags", qint64(0xC0000)}, {"modifiers", 0x1800}},
            Combination {40, control | option}},
        {"the A key with Command",
            QVariantMap {{"keyCode", 0}, {"modifierFlags", qint64(0x100000)}},
            Combination {0, command}},
        {"only Carbon modifiers", QVariantMap {{"keyCode", 40}, {"modifiers", 0x100}},
            Combination {40, command}},
        {"F5 alone", QVariantMap {{"keyCode", 96}, {"modifierFlags", qint64(0x800000)}},
            Combination {96, 0}},
        {"cleared", QVariantMap {{"keyCode", -1}, {"modifierFlags", 0}}, std::nullopt},
        {"key code 0 without modifiers", QVariantMap {{"keyCode", 0}}, std::nullopt},
        // A missing key code would otherwise be the A key.
        {"no key code", QVariantMap {{"modifierFlags", qint64(0x100000)}}, std::nullopt},
        {"a bare key", QVariantMap {{"keyCode", 40}}, std::nullopt},
        {"Shift and a letter", QVariantMap {{"keyCode", 40}, {"modifierFlags", qint64(0x20000)}},
            std::nullopt},
        {"an arrow", QVariantMap {{"keyCode", 123}, {"modifierFlags", qint64(0x800000)}},
            std::nullopt},
        {"not a dictionary", QVariant(QStringLiteral("Control-K")), std::nullopt},
    };
    for (const StoredCase &stored : cases) {
        SCOPED_TRACE(stored.name);
        store(HotKey::postTime, stored.entry);
        // A new service for each entry, so that no grab of an earlier case is counted; the stored
        // entry itself is overwritten.
        ZTFakeHotKeyService service;
        ZTKeyboardShortcutManager manager(service);
        EXPECT_EQ(manager.hotKeyRef(HotKey::postTime).has_value(), stored.registered.has_value());
        EXPECT_EQ(service.grabs,
            stored.registered ? QList<Combination> {*stored.registered} : QList<Combination> {});
    }
}

// A stored shortcut that no load can read is lost to the user: it is logged
// with its key and both types, kept in a copy of the settings
// file and removed, and the user is told once which shortcut to record again,
// without the program's type names. The others are registered.
TEST_F(ZTKeyboardShortcutManagerTest, AnUnreadableShortcutIsLoggedKeptAndTold)
{
    // Each row breaks one part of the entry: the type or range of the key code, the type of either
    // modifier field, or the entry as a whole. The key code has to fit 16 signed bits, which 70000
    // does not.
    const struct {
        const char *what;
        QVariant entry;
        const char *logged;
    } cases[] = {
        {"a key code in words",
            QVariantMap {
                {"keyCode", QStringLiteral("seventeen")}, {"modifierFlags", qint64(0xC0000)}},
            "holds \"keyCode\" as QString, not a whole number from -32768 to 32767"},
        {"a key code out of range",
            QVariantMap {{"keyCode", qint64(70000)}, {"modifierFlags", qint64(0xC0000)}},
            "holds \"keyCode\" as qlonglong, not a whole number from -32768 to 32767"},
        {"modifier flags as a list",
            QVariantMap {{"keyCode", 40}, {"modifierFlags", QVariantList {qint64(0xC0000)}}},
            "holds \"modifierFlags\" as QVariantList, not a whole number"},
        {"Carbon modifiers as a dictionary",
            QVariantMap {{"keyCode", 40}, {"modifiers", QVariantMap {{"control", true}}}},
            "holds \"modifiers\" as QVariantMap, not a whole number"},
        {"a text for the whole entry", QStringLiteral("Control-Option-K"),
            "holds QString, not a dictionary"},
    };
    const QString key = QStringLiteral("ShortcutRecorder KeyboardShortcut");
    const QString settings = ZTUserDefaults::standard().filePath();
    const QDir folder = QFileInfo(settings).absoluteDir();
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // Copies left by an earlier case are deleted, so the single copy expected below belongs to
        // this one.
        for (const QString &kept : folder.entryList({QStringLiteral("*.corrupt-*")}, QDir::Files))
            QFile::remove(folder.filePath(kept));
        // As a launch finds them.
        store(HotKey::toggleTimer, c.entry);
        // A good shortcut beside the broken one, to show that one bad entry does not keep the
        // others from being registered.
        store(HotKey::postTime, 40, control | option);
        // Written to the file and read in again, so the entry arrives as it would at a launch and
        // the file that gets copied contains it.
        ZTUserDefaults::standard().synchronize();
        ZTUserDefaults::reloadStandardForTesting();
        // The user is told once, so that memory has to be cleared for every case.
        ZTPendingNotice::resetForTesting();
        // Has to exist, with its answer queued, before the manager reads the entry and the notice
        // becomes due.
        ZTScriptedAlertAnswerer alerts;
        alerts.enqueueButton(0);
        ZTFakeHotKeyService service;
        ZTKeyboardShortcutManager manager(service);
        // The alert is given time to come up from the event loop and need not be there when the
        // constructor returns.
        ZTProcessEventsUntil([&] { return !alerts.shownAlerts().isEmpty(); });

        EXPECT_FALSE(manager.hotKeyRef(HotKey::toggleTimer));
        EXPECT_EQ(service.grabs, QList<Combination> {Combination(40, control | option)});
        ASSERT_EQ(alerts.shownAlerts().size(), 1);
        const ZTShownAlert &told = alerts.shownAlerts().first();
        const QString words = told.messageText + u' ' + told.informativeText;
        // The notice has to name the shortcut as the user knows it and say where to record it
        // again.
        EXPECT_TRUE(words.contains(QStringLiteral("\"Start or stop the timer\""))
            && words.contains(QStringLiteral("Keyboard Shortcuts")))
            << words.toStdString();
        for (const char *typeName : {"QString", "QVariant", "qlonglong", "keyCode"})
            EXPECT_FALSE(words.contains(QLatin1String(typeName))) << words.toStdString();

        QFile log(ZTDebugLog::logFilePath());
        ASSERT_TRUE(log.open(QIODevice::ReadOnly));
        // The fragments differ from row to row, so a line logged for an earlier case cannot
        // satisfy a later one.
        EXPECT_TRUE(QString::fromUtf8(log.readAll()).contains(QLatin1String(c.logged)));
        EXPECT_FALSE(ZTUserDefaults::standard().contains(key)) << "no later launch meets it";
        const QStringList kept = folder.entryList(
            {QFileInfo(settings).fileName() + QStringLiteral(".corrupt-*")}, QDir::Files);
        ASSERT_EQ(kept.size(), 1);
        // The copy still holds the entry exactly as it was, although the live settings have lost
        // it by now.
        EXPECT_EQ(
            ZTPropertyList::read(folder.filePath(kept.first())).value.toMap().value(key), c.entry);
    }
}

// Five different combinations are registered at construction and get their actions afterwards. The
// presses come in the reverse order of the actions, so the resulting list shows that each press
// reached its own action.
TEST_F(ZTKeyboardShortcutManagerTest, APressRunsTheActionOfItsHotKey)
{
    store(HotKey::toggleTimer, 40, control | option);
    store(HotKey::showQuickSearch, 49, control | option);
    store(HotKey::postTime, 35, control | option);
    store(HotKey::showCurrentProject, 1, control | option);
    store(HotKey::syncNow, 96, 0);
    ZTKeyboardShortcutManager manager(m_service);
    EXPECT_EQ(m_service.registrations().size(), 5);

    QStringList actions;
    manager.setAction(HotKey::toggleTimer, [&] { actions << "toggle"; });
    manager.setAction(HotKey::showQuickSearch, [&] { actions << "search"; });
    manager.setAction(HotKey::postTime, [&] { actions << "post"; });
    manager.setAction(HotKey::showCurrentProject, [&] { actions << "show"; });
    manager.setAction(HotKey::syncNow, [&] { actions << "sync"; });

    m_service.press(96, 0);
    m_service.press(1, control | option);
    m_service.press(35, control | option);
    m_service.press(49, control | option);
    m_service.press(40, control | option);
    // The same key as the timer's but without Option: the modifiers have to match in full.
    m_service.press(40, control); // no hot key
    EXPECT_EQ(actions, (QStringList {"sync", "show", "post", "search", "toggle"}));
}

// A press during a modal dialog is lost and not kept for later: the count is still 0 after the
// dialog has closed, and the next press brings it to 1.
TEST_F(ZTKeyboardShortcutManagerTest, APressWhileAModalWindowIsUpIsDropped)
{
    store(HotKey::toggleTimer, 40, control | option);
    ZTKeyboardShortcutManager manager(m_service);
    int toggles = 0;
    manager.setAction(HotKey::toggleTimer, [&] { ++toggles; });

    QDialog dialog;
    // Fires inside the event loop of exec(), while the dialog is up as the active modal window.
    // Without the reject() that loop would not end.
    QTimer::singleShot(0, &dialog, [&] {
        m_service.press(40, control | option);
        dialog.reject();
    });
    dialog.exec();
    EXPECT_EQ(toggles, 0);
    m_service.press(40, control | option);
    EXPECT_EQ(toggles, 1);
}

// One hot key stays, one changes, one is cleared and one is new. The unchanged one must keep its
// registration, since releasing and grabbing it again would leave a moment in which another
// program could take it.
TEST_F(ZTKeyboardShortcutManagerTest, ReregisteringFollowsTheStoredCombinations)
{
    store(HotKey::toggleTimer, 40, control | option);
    store(HotKey::postTime, 35, control | option);
    store(HotKey::syncNow, 1, command | shift);
    ZTKeyboardShortcutManager manager(m_service);
    // Kept as a value, so that it can be compared with the reference held after the
    // re-registration.
    const ZTHotKeyRef unchanged = *manager.hotKeyRef(HotKey::postTime);

    store(HotKey::toggleTimer, 38, control | option); // changed
    store(HotKey::syncNow, -1, 0); // cleared
    store(HotKey::showQuickSearch, 49, control | option); // new
    manager._reregisterKeyCombo();

    EXPECT_EQ(*manager.hotKeyRef(HotKey::postTime), unchanged) << "kept, not grabbed again";
    EXPECT_FALSE(manager.hotKeyRef(HotKey::syncNow).has_value());
    // The surviving grab of key 35 comes first, followed by the two made later. Key 40 and key 1
    // have been released.
    EXPECT_EQ(m_service.grabs,
        (QList<Combination> {
            {35, control | option}, {38, control | option}, {49, control | option}}));
    // Three grabs at construction and two for the changed and the new combination; a renewed grab
    // of the unchanged one would make it six.
    EXPECT_EQ(m_service.grabCount, 5);

    int toggles = 0;
    manager.setAction(HotKey::toggleTimer, [&] { ++toggles; });
    // The old combination must no longer do anything, so of these two presses one counts.
    m_service.press(40, control | option);
    m_service.press(38, control | option);
    EXPECT_EQ(toggles, 1);
}

// Two hot keys are stored with the same combination. The toggle gets it and the sync stays
// unregistered, but its entry remains, so it can take over once the first is cleared.
TEST_F(ZTKeyboardShortcutManagerTest, ACombinationHeldTwiceIsRegisteredOnceAndMovesWhenFreed)
{
    store(HotKey::toggleTimer, 40, control | option);
    store(HotKey::syncNow, 40, control | option);
    ZTKeyboardShortcutManager manager(m_service);
    EXPECT_TRUE(manager.hotKeyRef(HotKey::toggleTimer).has_value());
    EXPECT_FALSE(manager.hotKeyRef(HotKey::syncNow).has_value()) << "refused as a duplicate";

    // Clearing the first does not leave the second without its keys.
    store(HotKey::toggleTimer, -1, 0);
    manager._reregisterKeyCombo();
    EXPECT_FALSE(manager.hotKeyRef(HotKey::toggleTimer).has_value());
    ASSERT_TRUE(manager.hotKeyRef(HotKey::syncNow).has_value());
    // Still a single grab, which now belongs to the sync hot key, as the press below confirms.
    EXPECT_EQ(m_service.grabs, (QList<Combination> {{40, control | option}}));
    int syncs = 0;
    manager.setAction(HotKey::syncNow, [&] { ++syncs; });
    m_service.press(40, control | option);
    EXPECT_EQ(syncs, 1);
}

// A combination held by another program fails alone and does not stop the remaining ones. The
// failure is not final either, because the stored entry is tried again at the next
// re-registration.
TEST_F(ZTKeyboardShortcutManagerTest, AShortcutHeldElsewhereStaysUnregisteredAlone)
{
    m_service.takenElsewhere.insert({40, control | option});
    store(HotKey::toggleTimer, 40, control | option);
    store(HotKey::postTime, 35, control | option);
    ZTKeyboardShortcutManager manager(m_service);
    EXPECT_FALSE(manager.hotKeyRef(HotKey::toggleTimer).has_value());
    EXPECT_TRUE(manager.hotKeyRef(HotKey::postTime).has_value());

    // Freed by the other program: the next re-registration takes it.
    m_service.takenElsewhere.clear();
    manager._reregisterKeyCombo();
    EXPECT_TRUE(manager.hotKeyRef(HotKey::toggleTimer).has_value());
}

// The destructor has to give the combination back to the service, which outlives the manager in
// this test.
TEST_F(ZTKeyboardShortcutManagerTest, AManagerGoingAwayReleasesItsHotKeys)
{
    store(HotKey::toggleTimer, 40, control | option);
    {
        ZTKeyboardShortcutManager manager(m_service);
        EXPECT_EQ(m_service.grabs.size(), 1);
    }
    EXPECT_TRUE(m_service.grabs.isEmpty());
    m_service.press(40, control | option); // no handler left behind
}

// Every attempt to register writes one line with its status, including the one that is refused;
// with nothing stored there is no attempt and no line.
TEST_F(ZTKeyboardShortcutManagerTest, EachRegistrationIsLoggedWithItsStatus)
{
    // A log file that cannot be opened reads as empty text, so the first check also holds when
    // nothing has been written yet.
    const auto logText = [] {
        QFile file(ZTDebugLog::logFilePath());
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    };
    // Switched on before the manager is built, because the registrations to be logged happen in
    // its constructor.
    ZTDebugLog::setEnabled(true);
    {
        ZTKeyboardShortcutManager manager(m_service);
    }
    EXPECT_FALSE(logText().contains(QStringLiteral("Registerd key combo"))) << "nothing stored";

    m_service.takenElsewhere.insert({35, control | option});
    store(HotKey::toggleTimer, 40, control | option);
    store(HotKey::postTime, 35, control | option);
    ZTKeyboardShortcutManager manager(m_service);
    ZTDebugLog::setEnabled(false);
    const QString log = logText();
    // The text is matched exactly as the manager writes it. Status 0 belongs to the timer's
    // combination, which was free, and the other status to the one marked as taken elsewhere.
    EXPECT_EQ(log.count(QStringLiteral("Registerd key combo with status 0")), 1);
    EXPECT_EQ(log.count(QStringLiteral("Registerd key combo with status -9878")), 1);
}

} // namespace ZTKeyboardShortcutManagerTestFile
} // namespace
