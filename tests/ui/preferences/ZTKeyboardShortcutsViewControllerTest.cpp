/*
 * Drives a shortcuts pane against a fake hot key service and checks the chain from a recorder's
 * combination, through its defaults entry, to the service's list of grabs. The fixture builds a
 * manager on the fake service and then a pane on that manager, but loads nothing, so each test
 * calls loadPreferences() itself after seeding the entries it needs. Recorders take Cocoa modifier
 * flags while the grabs are compared in Carbon flags, so the expectations also cover that
 * conversion.
 */
#include "preferences/ZTKeyboardShortcutsViewController.h"

#include "../shortcut_recorder/SRTestKeyboard.h"
#include "preferences/ZTKeyboardShortcutManager.h"
#include "shortcut_recorder/SRModifierFlags.h"
#include "shortcut_recorder/SRRecorderCell.h"
#include "shortcut_recorder/SRRecorderControl.h"
#include "ztcore/ZTUserDefaults.h"

#include <gtest/gtest.h>

namespace {
namespace ZTKeyboardShortcutsViewControllerTestFile {

namespace {

using HotKey = ZTKeyboardShortcutManager::HotKey;
using Combination = ZTFakeHotKeyService::Combination;

constexpr quint64 control = SRCocoaFlag::control;
constexpr quint64 option = SRCocoaFlag::option;
constexpr quint32 carbonControlOption = SRCarbonFlag::control | SRCarbonFlag::option;

// Writes the entry under the prefix plus the recorder's autosave name, with the modifiers in both
// forms: the Cocoa flags as given and the Carbon flags derived from them.
void store(HotKey hotKey, qint64 keyCode, quint64 cocoaFlags)
{
    ZTUserDefaults::standard().setValue(
        QStringLiteral("ShortcutRecorder ") + ZTKeyboardShortcutManager::autosaveName(hotKey),
        QVariantMap {{QStringLiteral("keyCode"), keyCode},
            {QStringLiteral("modifierFlags"), qint64(cocoaFlags)},
            {QStringLiteral("modifiers"), qint64(SRCocoaToCarbonFlags(cocoaFlags))}});
}

// A missing entry gives an empty map, whose keyCode reads as 0. A cleared shortcut is stored as
// -1, so the two can't be mistaken for each other.
QVariantMap stored(HotKey hotKey)
{
    return ZTUserDefaults::standard()
        .value(
            QStringLiteral("ShortcutRecorder ") + ZTKeyboardShortcutManager::autosaveName(hotKey))
        .toMap();
}

class ZTKeyboardShortcutsTest : public SRKeyboardTest {
protected:
    void SetUp() override
    {
        SRKeyboardTest::SetUp();
        m_manager = std::make_unique<ZTKeyboardShortcutManager>(service());
        // The pane gets a bare pointer to the manager, so the manager has to exist first and
        // outlast it.
        m_pane = std::make_unique<ZTKeyboardShortcutsViewController>(m_manager.get());
    }
    void TearDown() override
    {
        // Reset by hand, pane first: left to their destructors, both members would still be alive
        // while the base class tears down.
        m_pane.reset();
        m_manager.reset();
        SRKeyboardTest::TearDown();
    }
    // The enum value is the index into recorders(), so the pane's list must keep the order of
    // HotKey.
    SRRecorderControl &recorder(HotKey hotKey) { return *m_pane->recorders()[size_t(hotKey)]; }

    std::unique_ptr<ZTKeyboardShortcutManager> m_manager;
    std::unique_ptr<ZTKeyboardShortcutsViewController> m_pane;
};

} // namespace

TEST_F(ZTKeyboardShortcutsTest, RecordersAreTiedToTheAutosaveNames)
{
    const struct {
        HotKey hotKey;
        const char *outlet;
        const char *autosaveName;
    } rows[] = {
        {HotKey::toggleTimer, "shortcutControl", "KeyboardShortcut"},
        {HotKey::showQuickSearch, "quickSearchShortcutControl", "QuickSearchKeyboardShortcut"},
        {HotKey::postTime, "postTimeShortcutControl", "PostTimeShortcut"},
        {HotKey::showCurrentProject, "showProjectShortcutControl", "ShowProjectShortcut"},
        {HotKey::syncNow, "synchronizeNowShortcutControl", "SyncNowShortcut"},
    };
    // Seeded before the load, and for one key only, so that the end of the test sees both a filled
    // recorder and an empty one, whose code is -1.
    store(HotKey::postTime, SRTestKey::k, control | option);
    m_pane->loadPreferences();
    for (const auto &row : rows) {
        SCOPED_TRACE(row.outlet);
        // Finding the widget by object name shows that the outlet and the enum index lead to the
        // same recorder. Inside the loop this local hides the control flag, which line-for-line
        // comparisons after the loop use again.
        auto *control = m_pane->findChild<SRRecorderControl *>(QLatin1String(row.outlet));
        ASSERT_EQ(control, &recorder(row.hotKey));
        EXPECT_EQ(control->autosaveName(), QLatin1String(row.autosaveName));
        EXPECT_EQ(control->delegate(), m_pane.get());
    }
    EXPECT_EQ(recorder(HotKey::postTime).keyCombo(), (KeyCombo {control | option, SRTestKey::k}));
    EXPECT_EQ(recorder(HotKey::toggleTimer).keyCombo().code, -1);
}

TEST_F(ZTKeyboardShortcutsTest, AChangeIsStoredAndRegisteredAtOnce)
{
    m_pane->loadPreferences();
    EXPECT_TRUE(service().grabs.isEmpty());

    // No save follows: the change alone must reach both the defaults and the service, by way of
    // the recorder's delegate.
    recorder(HotKey::showQuickSearch).setKeyCombo({control | option, SRTestKey::s});
    EXPECT_EQ(stored(HotKey::showQuickSearch).value(QStringLiteral("keyCode")).toLongLong(),
        SRTestKey::s);
    EXPECT_EQ(service().grabs, (QList<Combination> {{SRTestKey::s, carbonControlOption}}));
    EXPECT_TRUE(m_manager->hotKeyRef(HotKey::showQuickSearch).has_value());
}

TEST_F(ZTKeyboardShortcutsTest, ClearingOneKeepsTheOthers)
{
    store(HotKey::toggleTimer, SRTestKey::k, control | option);
    store(HotKey::syncNow, SRTestKey::s, control | option);
    // The entries were written after SetUp() built the manager, so it must read them again before
    // there are two grabs.
    m_manager->_reregisterKeyCombo();
    m_pane->loadPreferences();
    ASSERT_EQ(service().grabs.size(), 2);

    // No modifiers and code -1 make the empty combination. It is stored as such and leaves only
    // the grab for S.
    recorder(HotKey::toggleTimer).setKeyCombo({0, -1});
    EXPECT_EQ(stored(HotKey::toggleTimer).value(QStringLiteral("keyCode")).toLongLong(), -1);
    EXPECT_EQ(service().grabs, (QList<Combination> {{SRTestKey::s, carbonControlOption}}));
    EXPECT_FALSE(m_manager->hotKeyRef(HotKey::toggleTimer).has_value());
}

TEST_F(ZTKeyboardShortcutsTest, SavingDoesNotTouchTheRegistrations)
{
    m_pane->loadPreferences();
    // Set behind the pane's back: saved, but only a change registers.
    recorder(HotKey::postTime).setDelegate(nullptr);
    recorder(HotKey::postTime).setKeyCombo({control | option, SRTestKey::k});
    // Read after the change and before the save, so that a difference could only come from
    // savePreferences().
    const int grabs = service().grabCount;
    m_pane->savePreferences();
    EXPECT_EQ(stored(HotKey::postTime).value(QStringLiteral("keyCode")).toLongLong(), SRTestKey::k);
    EXPECT_EQ(service().grabCount, grabs);
}

} // namespace ZTKeyboardShortcutsViewControllerTestFile
} // namespace
