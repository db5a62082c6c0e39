/*
 * Checks that a shortcut recorder turns down combinations the program's own menus already use, and
 * names the menu item in its alert. The fixture launches the main window and its delegate, opens
 * the shortcuts pane on a fake hot key service, and feeds key events to one recorder. Each attempt
 * is boiled down to whether a defaults entry was written and which alerts appeared, and then wiped
 * so that the next starts clean. One test uses fixed combinations, the other walks the shortcuts
 * found on the main window.
 */
#include "../shortcut_recorder/SRTestKeyboard.h"
#include "core/ZTMenuManager.h"
#include "preferences/ZTKeyboardShortcutManager.h"
#include "preferences/ZTKeyboardShortcutsViewController.h"
#include "shortcut_recorder/SRKeyCodeTransformer.h"
#include "shortcut_recorder/SRRecorderCell.h"
#include "shortcut_recorder/SRRecorderControl.h"
#include "support/ZTScriptedAlertAnswerer.h"
#include "ui/ZTQtMenuBuilder.h"
#include "ui/ZTVekAppDelegate.h"
#include "ui/ZTVekMainWindow.h"
#include "ztcore/ZTMenu.h"
#include "ztcore/ZTMenuItem.h"
#include "ztcore/ZTUserDefaults.h"

#include <QApplication>
#include <QShortcut>

#include <gtest/gtest.h>

namespace {
namespace ZTProgramKeysTestFile {

namespace {

using HotKey = ZTKeyboardShortcutManager::HotKey;

// The entry of the showCurrentProject recorder, the one record() types into. The two must be kept
// in step, or the stored result would be read from the wrong place.
const QString entryKey = QStringLiteral("ShortcutRecorder ShowProjectShortcut");

// The key code of a key as the US layout names it ("Q", ",").
qint64 keyCodeNamed(const QString &name)
{
    // A name the transformer can't map comes back as an invalid variant, and -1 then stands for no
    // key.
    const QVariant code = SRKeyCodeTransformer::shared().reverseTransformedValue(name);
    return code.isValid() ? code.toLongLong() : -1;
}

// The outcome of one attempt, copied out because the answerer and the defaults entry are both gone
// when record() returns.
struct Recording {
    bool stored = false;
    QList<ZTShownAlert> alerts;
};

// The program as launched, and the Keyboard Shortcuts pane open on its recorder
// for showing the current project.
class ZTProgramKeys : public SRKeyboardTest {
protected:
    void SetUp() override
    {
        SRKeyboardTest::SetUp();
        // Clears an entry left in the defaults before the pane loads, so the recorder starts
        // empty.
        ZTUserDefaults::standard().remove(entryKey);
        m_window = std::make_unique<ZTVekMainWindow>();
        m_delegate = std::make_unique<ZTVekAppDelegate>(m_window.get());
        m_delegate->awakeFromNib();
        m_manager = std::make_unique<ZTKeyboardShortcutManager>(service());
        m_pane = std::make_unique<ZTKeyboardShortcutsViewController>(m_manager.get());
        m_pane->loadPreferences();
        m_pane->show();
        // Qt gives keyboard focus only within the active window, so without this the setFocus() in
        // record() would not take effect.
        QApplication::setActiveWindow(m_pane.get());
    }
    void TearDown() override
    {
        // Taken down in the reverse order of SetUp(): the pane points to the manager and the
        // delegate to the window, so each user goes before what it uses.
        m_pane.reset();
        m_manager.reset();
        m_delegate.reset();
        m_window.reset();
        ZTUserDefaults::standard().remove(entryKey);
        SRKeyboardTest::TearDown();
    }

    // Types the combination into the recorder as a user records one.
    Recording record(qint64 keyCode, Qt::KeyboardModifiers modifiers, bool refused = true)
    {
        SRRecorderControl &recorder = *m_pane->recorders()[size_t(HotKey::showCurrentProject)];
        recorder.setFocus();
        ZTScriptedAlertAnswerer answerer;
        // Queued before any key is sent, because the alert is raised and answered while the event
        // is being handled.
        if (refused)
            answerer.enqueueButton(0);
        // Space on the focused recorder starts recording; the next key is then taken as the
        // combination. sendEvent() delivers at once, so the result is there when it returns.
        QKeyEvent space = SRKeyEvent(SRTestKey::space);
        QApplication::sendEvent(&recorder, &space);
        EXPECT_TRUE(recorder.cell().isRecording());
        QKeyEvent key = SRKeyEvent(keyCode, modifiers);
        QApplication::sendEvent(&recorder, &key);
        // Gives up focus so that the next call starts by gaining it again.
        recorder.clearFocus();
        // The entry must be looked up before it is removed. Leaving it in place would make a
        // refused combination in a later call look stored.
        Recording result {ZTUserDefaults::standard().contains(entryKey), answerer.shownAlerts()};
        ZTUserDefaults::standard().remove(entryKey);
        return result;
    }

    std::unique_ptr<ZTVekMainWindow> m_window;
    std::unique_ptr<ZTVekAppDelegate> m_delegate;
    std::unique_ptr<ZTKeyboardShortcutManager> m_manager;
    std::unique_ptr<ZTKeyboardShortcutsViewController> m_pane;
};

} // namespace

TEST_F(ZTProgramKeys, TheRecorderRefusesTheProgramsOwnKeysNamingTheirItems)
{
    const struct {
        const char *keyName;
        Qt::KeyboardModifiers modifiers;
        const char *combination;
        const char *item;
    } rows[] = {
        {"Q", Qt::ControlModifier, "Ctrl+Q", "Quit Vek"},
        {",", Qt::ControlModifier, "Ctrl+,", "Preferences..."},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.combination);
        // Only the bare key is looked up by name; the modifiers travel separately. For Ctrl+Q that
        // is the code of "Q" plus ControlModifier.
        const Recording recording = record(keyCodeNamed(QLatin1String(row.keyName)), row.modifiers);
        EXPECT_FALSE(recording.stored);
        ASSERT_EQ(recording.alerts.size(), 1);
        EXPECT_EQ(recording.alerts[0].messageText,
            QStringLiteral("The key combination %1 can't be used!")
                .arg(QLatin1String(row.combination)));
        EXPECT_EQ(recording.alerts[0].informativeText,
            QStringLiteral("The key combination \"%1\" can't be used because it's already used "
                           "by the menu item \"%2\".")
                .arg(QLatin1String(row.combination), QLatin1String(row.item)));
    }
    // A refused combination must not reach the hot key service either.
    EXPECT_TRUE(service().grabs.isEmpty());

    // The same letters with other modifiers are free as far as the menus go.
    const qint64 q = keyCodeNamed(QStringLiteral("Q"));
    // Passing false queues no answer, as no alert is due. record() removes the entry after each
    // call, so the second result is owed to Meta+Q alone.
    EXPECT_TRUE(record(q, Qt::ControlModifier | Qt::AltModifier, false).stored);
    EXPECT_TRUE(record(q, Qt::MetaModifier, false).stored);
}

TEST_F(ZTProgramKeys, EveryKeyTheTimerWindowAnswersIsAMenuKeyAndRefused)
{
    QStringList menuKeys;
    const auto mainMenu = ZTMenuManager::shared().mainMenu();
    for (const auto &item : mainMenu->items()) {
        // Items without a key would add empty strings that no window shortcut matches.
        if (!item->keyEquivalent().isEmpty())
            menuKeys.append(ZTQtMenuBuilder::keySequence(*item).toString());
    }
    QStringList windowKeys;
    for (const QShortcut *shortcut : m_window->findChildren<QShortcut *>())
        windowKeys.append(shortcut->key().toString());
    // Menu items and child shortcuts come in unrelated orders. Sorted, the lists are equal only if
    // each key occurs equally often in both, so a missing, extra or doubled shortcut fails.
    menuKeys.sort();
    windowKeys.sort();
    EXPECT_EQ(windowKeys, menuKeys);
    // Two empty lists would also be equal; this makes sure that there was something to compare.
    EXPECT_TRUE(windowKeys.contains(QStringLiteral("Ctrl+Q")));

    for (const QShortcut *shortcut : m_window->findChildren<QShortcut *>()) {
        // The first chord is split into key and modifiers, since the recorder is sent a key code.
        // The key alone is turned back into its name, so Ctrl+Q gives "Q" for keyCodeNamed().
        const QKeyCombination keys = shortcut->key()[0];
        SCOPED_TRACE(shortcut->key().toString().toStdString());
        const Recording recording =
            record(keyCodeNamed(QKeySequence(keys.key()).toString()), keys.keyboardModifiers());
        EXPECT_FALSE(recording.stored);
        ASSERT_EQ(recording.alerts.size(), 1);
        EXPECT_TRUE(recording.alerts[0].informativeText.contains(QStringLiteral("menu item")));
    }
}

} // namespace ZTProgramKeysTestFile
} // namespace
