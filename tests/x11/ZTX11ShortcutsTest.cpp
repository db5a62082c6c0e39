/*
 * Checks global shortcuts against a real X server, with ZTX11TestClient acting as the keyboard or
 * as a rival program. Combinations are stored first, a ZTKeyboardShortcutManager registers what it
 * finds, and keys typed by the client come back as actions once events are processed. Stored key
 * codes are Mac ones while the client types X keycodes, so K is 40 in one and 45 in the other. The
 * last test changes the server's layout and waits for the key names to follow.
 */
#include "ZTX11TestClient.h"
#include "preferences/ZTKeyboardShortcutManager.h"
#include "shortcut_recorder/SRKeyCodeTransformer.h"
#include "shortcut_recorder/SRModifierFlags.h"
#include "shortcut_recorder/SRRecorderCell.h"
#include "support/ZTTestPrinters.h"
#include "ztcore/ZTUserDefaults.h"
#include "ztcore/platform/ZTKeyboardLayout.h"

#include <QProcess>

#include <gtest/gtest.h>

namespace {
namespace ZTX11ShortcutsTestFile {

namespace {

using HotKey = ZTKeyboardShortcutManager::HotKey;

// The cell is a throwaway: the combination reaches the manager only through what is stored under
// the autosave name both use. Key code -1 with no flags stores a cleared shortcut.
void storeShortcut(HotKey hotKey, qint64 keyCode, quint64 cocoaFlags)
{
    SRRecorderCell cell;
    cell.setAutosaveName(ZTKeyboardShortcutManager::autosaveName(hotKey));
    cell.setKeyCombo({cocoaFlags, keyCode});
}

} // namespace

TEST(ZTX11Shortcuts, StoredShortcutsWorkAtOnceAndFollowEveryChange)
{
    constexpr quint64 controlOption = SRCocoaFlag::control | SRCocoaFlag::option;
    storeShortcut(HotKey::toggleTimer, 40, controlOption); // K
    storeShortcut(HotKey::showQuickSearch, 49, controlOption); // Space
    storeShortcut(HotKey::syncNow, 96, SRCocoaFlag::function); // F5 alone

    ZTKeyboardShortcutManager manager(ZTHotKeyService::shared());
    QStringList actions;
    manager.setAction(HotKey::toggleTimer, [&] { actions << "toggle"; });
    manager.setAction(HotKey::showQuickSearch, [&] { actions << "search"; });
    manager.setAction(HotKey::syncNow, [&] { actions << "sync"; });

    ZTX11TestClient client;
    const std::initializer_list<quint8> chord {
        ZTX11TestClient::controlKey, ZTX11TestClient::altKey};
    client.type(45, chord);
    client.type(65, chord);
    client.type(71);
    ASSERT_TRUE(ZTProcessEventsUntil([&] { return actions.size() == 3; }, 3000));
    EXPECT_EQ(actions, (QStringList {"toggle", "search", "sync"}));

    // The timer moves to J; K is released for other programs.
    storeShortcut(HotKey::toggleTimer, 38, controlOption);
    manager._reregisterKeyCombo();
    actions.clear();
    client.type(45, chord);
    client.type(44, chord);
    ASSERT_TRUE(ZTProcessEventsUntil([&] { return !actions.isEmpty(); }, 3000));
    // The wait above ends at the first action. If K still worked, the toggle from J would come
    // second, and this extra time lets it show.
    ZTProcessEventsFor(200);
    EXPECT_EQ(actions, QStringList {"toggle"});
    // X refuses a grab that another client already holds, so a granted one proves that the manager
    // let K go. 0x04 | 0x08 is Control with Mod1, the Alt of the chord.
    EXPECT_TRUE(client.grab(45, 0x04 | 0x08));
    client.ungrab(45, 0x04 | 0x08);

    // A cleared shortcut stops working; the others keep theirs.
    storeShortcut(HotKey::showQuickSearch, -1, 0);
    manager._reregisterKeyCombo();
    actions.clear();
    client.type(65, chord);
    client.type(71);
    ASSERT_TRUE(ZTProcessEventsUntil([&] { return !actions.isEmpty(); }, 3000));
    ZTProcessEventsFor(200);
    EXPECT_EQ(actions, QStringList {"sync"});
}

TEST(ZTX11Shortcuts, AShortcutHeldByAnotherProgramStaysUnregistered)
{
    ZTX11TestClient client;
    // The grab has to stand before the manager is built, which registers the stored shortcuts
    // while it is constructed.
    ASSERT_TRUE(client.grab(45, 0x04 | 0x08));
    storeShortcut(HotKey::postTime, 40, SRCocoaFlag::control | SRCocoaFlag::option);
    storeShortcut(HotKey::showCurrentProject, 38, SRCocoaFlag::control | SRCocoaFlag::option);

    ZTKeyboardShortcutManager manager(ZTHotKeyService::shared());
    EXPECT_FALSE(manager.hotKeyRef(HotKey::postTime).has_value());
    EXPECT_TRUE(manager.hotKeyRef(HotKey::showCurrentProject).has_value());
}

TEST(ZTX11Shortcuts, KeyNamesFollowTheServersLayout)
{
    EXPECT_EQ(SRStringForKeyCode(6), QStringLiteral("Z"));
    EXPECT_EQ(
        SRKeyCodeTransformer::shared().reverseTransformedValue(QStringLiteral("Z")), QVariant(6));

    const int status = QProcess::execute(QStringLiteral("setxkbmap"),
        {QStringLiteral("-display"), qEnvironmentVariable("DISPLAY"), QStringLiteral("de")});
    ASSERT_EQ(status, 0) << "setxkbmap (package x11-xkb-utils) is needed";
    // The application learns of the new layout through events, hence the wait. Key 6 gives Z on a
    // US layout and Y on a German one, where Z sits on key 16.
    ASSERT_TRUE(
        ZTProcessEventsUntil([] { return SRStringForKeyCode(6) == QStringLiteral("Y"); }, 3000));
    EXPECT_EQ(
        SRKeyCodeTransformer::shared().reverseTransformedValue(QStringLiteral("Z")), QVariant(16));
    EXPECT_EQ(
        SRKeyCodeTransformer::shared().reverseTransformedValue(QStringLiteral("Y")), QVariant(6));
}

} // namespace ZTX11ShortcutsTestFile
} // namespace
