/*
 * Drives a recorder widget with synthesized key and mouse events and checks what it records,
 * shows, stores in ZTUserDefaults and tells its delegate. The fixture gives the recorder the
 * focus; Space then starts recording, and an accepted combination ends it. A KeyCombo pairs Cocoa
 * flags with a key code, where -1 means no key. The autosave name selects the stored entry, which
 * the tests read back with an explicit _loadKeyCombo. Expected alerts need their answers queued in
 * a ZTScriptedAlertAnswerer before the key press that raises them.
 */
#include "shortcut_recorder/SRRecorderControl.h"
#include "SRTestKeyboard.h"
#include "shortcut_recorder/SRModifierFlags.h"
#include "shortcut_recorder/SRRecorderCell.h"
#include "shortcut_recorder/SRRecorderControlDelegate.h"
#include "shortcut_recorder/SRSharedImageProvider.h"
#include "support/ZTScriptedAlertAnswerer.h"
#include "support/ZTTestPrinters.h"
#include "ztcore/ZTUserDefaults.h"

#include <QApplication>
#include <QImage>
#include <QLineEdit>
#include <QMouseEvent>

#include <functional>
#include <optional>

namespace {
namespace SRRecorderControlTestFile {

namespace {

constexpr quint64 command = SRCocoaFlag::command;
constexpr quint64 shift = SRCocoaFlag::shift;
constexpr quint64 control = SRCocoaFlag::control;
constexpr quint64 option = SRCocoaFlag::option;
constexpr quint64 function = SRCocoaFlag::function;
const QString autosaveName = QStringLiteral("KeyboardShortcut");
// The recorder's entry is named "ShortcutRecorder " plus the autosave name, so this must change
// together with the constant above.
const QString defaultsKey = QStringLiteral("ShortcutRecorder KeyboardShortcut");

// Stands in for the application: it keeps the announced combinations in order and can declare any
// combination taken.
class RecordingDelegate : public SRRecorderControlDelegate {
public:
    QList<KeyCombo> changes;
    // No value accepts everything. A value refuses everything, and an empty string refuses without
    // giving a reason.
    std::optional<QString> refusal;

    bool shortcutRecorderIsKeyCodeAndFlagsTaken(
        SRRecorderControl &, qint64, quint64, QString &reason) override
    {
        if (refusal)
            reason = *refusal;
        return refusal.has_value();
    }
    void shortcutRecorderKeyComboDidChange(SRRecorderControl &, const KeyCombo &combo) override
    {
        changes.append(combo);
    }
};

// Counts the key presses that reach the window, past the recorder.
class KeyPassedOnCounter : public QObject {
public:
    int count = 0;
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::KeyPress)
            ++count;
        // Returning false lets the event go on to the window, so counting doesn't alter the
        // behaviour under test.
        return false;
    }
};

class SRRecorderControlTest : public SRKeyboardTest {
protected:
    void SetUp() override
    {
        SRKeyboardTest::SetUp();
        // The window owns the recorder and the line edit as child widgets; the plain pointers to
        // them only refer.
        m_window = std::make_unique<QWidget>();
        m_window->resize(300, 80);
        m_recorder = new SRRecorderControl(m_window.get());
        m_recorder->setGeometry(0, 0, 160, 22);
        m_other = new QLineEdit(m_window.get());
        m_other->setGeometry(0, 40, 100, 22);
        // Qt hands a key event that a widget ignores to its parent, so this filter sees the keys
        // the recorder lets through.
        m_window->installEventFilter(&m_passedOn);
        m_window->show();
        // A widget has the keyboard focus only in the active window, so activation comes before
        // setFocus and the check below.
        QApplication::setActiveWindow(m_window.get());
        m_recorder->setFocus();
        QApplication::processEvents();
        // A fatal failure in SetUp makes GoogleTest skip the test body, so no test runs without
        // the focus it relies on.
        ASSERT_TRUE(m_recorder->hasFocus());
    }

    void TearDown() override
    {
        // The widgets go first, while whatever the base fixture set up is still in place.
        m_window.reset();
        SRKeyboardTest::TearDown();
    }

    SRRecorderCell &cell() { return m_recorder->cell(); }

    // Sends the key straight to the recorder and returns once it is handled, so results can be
    // checked on the next line without running the event loop.
    void press(qint64 keyCode, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        QKeyEvent event = SRKeyEvent(keyCode, modifiers);
        QApplication::sendEvent(m_recorder, &event);
    }
    // Recording is started by keyboard, which needs the focus. The assertion leaves only this
    // helper when it fails; the calling test goes on.
    void startRecording()
    {
        press(SRTestKey::space);
        ASSERT_TRUE(cell().isRecording());
    }
    void click(const QPointF &point)
    {
        // Qt expects the buttons held after the event: the left one for the press, none for the
        // release.
        QMouseEvent down(QEvent::MouseButtonPress, point, m_recorder->mapToGlobal(point),
            Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(m_recorder, &down);
        QMouseEvent up(QEvent::MouseButtonRelease, point, m_recorder->mapToGlobal(point),
            Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(m_recorder, &up);
    }
    QRectF frame() const { return QRectF(m_recorder->rect()); }
    // toMap gives an empty map for a value that is not a map, so comparisons fail cleanly instead
    // of needing a check first.
    QVariantMap storedEntry() const
    {
        return ZTUserDefaults::standard().value(defaultsKey).toMap();
    }

    std::unique_ptr<QWidget> m_window;
    SRRecorderControl *m_recorder = nullptr;
    QLineEdit *m_other = nullptr;
    KeyPassedOnCounter m_passedOn;
};

// One key press and its expected outcome. The trailing members default to the common case, so a
// row spells them out only as far as the last one it changes.
struct KeyCase {
    const char *name;
    qint64 keyCode;
    Qt::KeyboardModifiers modifiers;
    // What is recorded; nothing when the combination stays as it was.
    std::optional<KeyCombo> recorded;
    bool keepsRecording;
    bool showsAlert = false;
    bool passesOn = false;
    bool allowsKeyOnly = false;
    bool escapeKeysRecord = false;
    // Used twice: as a setting of the recorder and as the flags expected before any key is typed.
    quint64 requiredFlags = 0;
};

} // namespace

TEST_F(SRRecorderControlTest, ANewRecorderIsEmpty)
{
    SRRecorderControl recorder;
    // The empty key code is -1 because 0 is the A key. The outer parentheses keep the comma in the
    // braces from splitting the macro's arguments.
    EXPECT_EQ(recorder.keyCombo(), (KeyCombo {0, -1}));
    EXPECT_EQ(recorder.keyComboString(), QString());
    // The default allows all five modifier bits: command, option, control, shift and function.
    EXPECT_EQ(recorder.allowedFlags(), 0x9E0000u);
    EXPECT_EQ(recorder.requiredFlags(), 0u);
    EXPECT_FALSE(recorder.allowsKeyOnly());
    EXPECT_EQ(recorder.cell().displayedText(), QStringLiteral("Click to record shortcut"));
}

TEST_F(SRRecorderControlTest, ThePlaceholderIsLegibleOnTheField)
{
    // Relative luminance as WCAG defines it: each sRGB channel is made linear, then weighted by
    // how bright it looks. White gives 1 and black 0.
    const auto luminance = [](QColor color) {
        const auto channel = [](double c) {
            return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
        };
        return 0.2126 * channel(color.redF()) + 0.7152 * channel(color.greenF())
            + 0.0722 * channel(color.blueF());
    };
    // The order of the colours doesn't matter. White against black gives (1 + 0.05) / (0 + 0.05) =
    // 21, and equal colours give 1.
    const auto contrast = [&](QColor a, QColor b) {
        const double la = luminance(a);
        const double lb = luminance(b);
        return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
    };
    // WCAG asks for at least 4.5 for text of normal size.
    EXPECT_GE(contrast(SRRecorderCell::placeholderTextColor(), Qt::white), 4.5);

    // As drawn: the darkest ink of "Click to record shortcut" on the white field.
    m_other->setFocus();
    QApplication::processEvents();
    const QImage drawn = m_recorder->grab().toImage();
    QColor darkest = Qt::white;
    // Scans the middle half of the width and leaves out four pixel rows at the top and bottom, so
    // that the dark pixels found are text and not the border. At 160 by 22 pixels that is x from
    // 40 to 119 and y from 4 to 17.
    for (int x = drawn.width() / 4; x < drawn.width() * 3 / 4; ++x) {
        for (int y = 4; y < drawn.height() - 4; ++y) {
            const QColor pixel = drawn.pixelColor(x, y);
            if (luminance(pixel) < luminance(darkest))
                darkest = pixel;
        }
    }
    // If no text was drawn, darkest stays white, the contrast is 1 and the check fails too.
    EXPECT_GE(contrast(darkest, Qt::white), 4.5) << darkest.name().toStdString();
}

TEST_F(SRRecorderControlTest, KeepsAtLeastItsMinimumWidthAndExactlyItsHeight)
{
    // Width and height are corrected independently: 30 is raised to the minimum of 50 while 40 is
    // cut to 22. Below, 200 is wide enough and stays.
    m_recorder->resize(30, 40);
    EXPECT_EQ(m_recorder->size(), QSize(50, 22));
    m_recorder->resize(200, 10);
    EXPECT_EQ(m_recorder->size(), QSize(200, 22));
}

TEST_F(SRRecorderControlTest, KeysTypedWhileRecording)
{
    const Qt::KeyboardModifiers meta = Qt::MetaModifier;
    // The Function flag comes from the key itself, so F5 and the left arrow carry it although no
    // such modifier is pressed. A key that isn't recorded has three possible ends: Escape stops
    // recording, a plain letter travels on to the window, and a refused combination shows an
    // alert. The last two leave recording on.
    const KeyCase cases[] = {
        {"Command Shift K", SRTestKey::k, meta | Qt::ShiftModifier, KeyCombo {command | shift, 40},
            false},
        {"F5 alone carries the Function flag", SRTestKey::f5, Qt::NoModifier,
            KeyCombo {function, 96}, false},
        {"Command Delete", SRTestKey::backspace, meta, KeyCombo {command, 51}, false},
        {"Control Option Tab", SRTestKey::tab, Qt::ControlModifier | Qt::AltModifier,
            KeyCombo {control | option, 48}, false},
        {"Control Left", SRTestKey::left, Qt::ControlModifier, KeyCombo {control | function, 123},
            false},
        {"a plain letter goes on", SRTestKey::k, Qt::NoModifier, std::nullopt, true, false, true},
        {"Escape cancels", SRTestKey::escape, Qt::NoModifier, std::nullopt, false},
        {"Escape cancels when keys alone are allowed", SRTestKey::escape, Qt::NoModifier,
            std::nullopt, false, false, false, true, false},
        // Keys alone are never global shortcuts: recording Escape is refused.
        {"Escape recorded as a key is refused", SRTestKey::escape, Qt::NoModifier, std::nullopt,
            true, true, false, true, true},
        {"Shift and a letter is refused", SRTestKey::k, Qt::ShiftModifier, std::nullopt, true,
            true},
        {"an arrow alone is refused", SRTestKey::left, Qt::NoModifier, std::nullopt, true, true},
        {"required Command is added", SRTestKey::k, Qt::AltModifier,
            KeyCombo {command | option, 40}, false, false, false, false, false, command},
    };
    for (const KeyCase &key : cases) {
        SCOPED_TRACE(key.name);
        // Removes what an earlier row stored, so the contains check at the end speaks for this row
        // only.
        ZTUserDefaults::standard().remove(defaultsKey);
        ZTScriptedAlertAnswerer answerer;
        if (key.showsAlert)
            answerer.enqueueButton(0);
        // Each row gets a fresh recorder, as a child of the window so that ignored keys still
        // reach the counter. It is destroyed at the end of the iteration, before its parent.
        SRRecorderControl recorder(m_window.get());
        recorder.setAutosaveName(autosaveName);
        recorder.setAllowsKeyOnly(key.allowsKeyOnly, key.escapeKeysRecord);
        recorder.setRequiredFlags(key.requiredFlags);
        recorder.show();
        recorder.setFocus();
        // The counter runs on through all rows, so only the difference belongs to this one.
        const int passedOnBefore = m_passedOn.count;
        QKeyEvent space = SRKeyEvent(SRTestKey::space);
        QApplication::sendEvent(&recorder, &space);
        ASSERT_TRUE(recorder.cell().isRecording());
        // Required flags count as held from the start of recording, before any modifier is
        // pressed.
        EXPECT_EQ(recorder.cell().recordingFlags(), key.requiredFlags);

        QKeyEvent event = SRKeyEvent(key.keyCode, key.modifiers);
        QApplication::sendEvent(&recorder, &event);
        // When nothing is recorded, the combination stays without a key and holds just the
        // required flags, which is {0, -1} for these rows.
        EXPECT_EQ(recorder.keyCombo(), key.recorded.value_or(KeyCombo {key.requiredFlags, -1}));
        EXPECT_EQ(recorder.cell().isRecording(), key.keepsRecording);
        EXPECT_EQ(answerer.shownAlerts().size(), key.showsAlert ? 1 : 0);
        EXPECT_EQ(m_passedOn.count - passedOnBefore, key.passesOn ? 1 : 0);
        // A cancelled, refused or passed-on key must not leave an entry behind.
        EXPECT_EQ(ZTUserDefaults::standard().contains(defaultsKey), key.recorded.has_value());
    }
}

TEST_F(SRRecorderControlTest, ARecordedCombinationIsStoredAndReadBack)
{
    RecordingDelegate delegate;
    m_recorder->setDelegate(&delegate);
    m_recorder->setAutosaveName(autosaveName);
    startRecording();
    press(SRTestKey::k, Qt::MetaModifier | Qt::ShiftModifier);

    // The entry holds the modifiers in both encodings: modifierFlags has the Cocoa bits and
    // modifiers the Carbon ones, here 0x100 for Command and 0x200 for Shift.
    const QVariantMap expected {
        {QStringLiteral("keyCode"), qint64(40)},
        {QStringLiteral("modifierFlags"), qint64(command | shift)},
        {QStringLiteral("modifiers"), qint64(0x100 | 0x200)},
        {QStringLiteral("keyChars"), QStringLiteral("K")},
        {QStringLiteral("keyCharsIgnoringModifiers"), QStringLiteral("K")},
    };
    EXPECT_EQ(storedEntry(), expected);
    EXPECT_EQ(delegate.changes, QList<KeyCombo> {(KeyCombo {command | shift, 40})});
    EXPECT_EQ(m_recorder->keyComboString(), QStringLiteral("Shift+Meta+K"));

    // A second recorder with the same autosave name shows that the entry alone is enough to
    // restore the combination and its characters. Its delegate is set before the load so that the
    // announcement is caught.
    SRRecorderControl reader;
    RecordingDelegate readerDelegate;
    reader.setDelegate(&readerDelegate);
    reader.setAutosaveName(autosaveName);
    reader.cell()._loadKeyCombo();
    EXPECT_EQ(reader.keyCombo(), (KeyCombo {command | shift, 40}));
    EXPECT_EQ(reader.keyChars(), QStringLiteral("K"));
    EXPECT_EQ(reader.keyCharsIgnoringModifiers(), QStringLiteral("K"));
    EXPECT_EQ(readerDelegate.changes.size(), 1) << "a load is announced";
}

TEST_F(SRRecorderControlTest, StoredEntriesAreReadLeniently)
{
    struct EntryCase {
        const char *name;
        QVariant entry;
        KeyCombo combo;
    };
    // In decimal, 256 is Carbon's Command, 512 Carbon's Shift and 1048576 (0x100000) Cocoa's
    // Command. 70000 doesn't fit a 16-bit key code and is read as no key rather than being cut
    // down to some other one. In 0x110000 the Caps Lock bit 0x10000 is dropped and Command stays.
    const EntryCase cases[] = {
        {"only Carbon modifiers", QVariantMap {{"keyCode", 40}, {"modifiers", 256}},
            KeyCombo {command, 40}},
        {"Cocoa flags win",
            QVariantMap {{"keyCode", 40}, {"modifierFlags", 1048576}, {"modifiers", 512}},
            KeyCombo {command, 40}},
        // A missing key code is no key, not the A key (code 0).
        {"no key code", QVariantMap {{"modifierFlags", 1048576}}, KeyCombo {command, -1}},
        {"nothing stored", QVariant(), KeyCombo {0, -1}},
        {"not a dictionary", QVariant(QStringLiteral("Command-K")), KeyCombo {0, -1}},
        {"key code out of range", QVariantMap {{"keyCode", 70000}, {"modifierFlags", 1048576}},
            KeyCombo {command, -1}},
        {"key code A", QVariantMap {{"keyCode", 0}, {"modifierFlags", 1048576}},
            KeyCombo {command, 0}},
        {"bits that are no modifiers", QVariantMap {{"keyCode", 40}, {"modifierFlags", 0x110000}},
            KeyCombo {command, 40}},
    };
    for (const EntryCase &stored : cases) {
        SCOPED_TRACE(stored.name);
        ZTUserDefaults::standard().setValue(defaultsKey, stored.entry);
        SRRecorderCell reader;
        reader.setAutosaveName(autosaveName);
        reader._loadKeyCombo();
        EXPECT_EQ(reader.keyCombo(), stored.combo);
    }
    // The last row's entry is still stored here, yet a cell without an autosave name stays empty.
    EXPECT_EQ(SRRecorderCell().keyCombo(), (KeyCombo {0, -1})) << "no autosave name, no load";
}

TEST_F(SRRecorderControlTest, ClearingRewritesTheEntryAndTellsTheDelegate)
{
    ZTUserDefaults::standard().setValue(
        defaultsKey, QVariantMap {{"keyCode", 40}, {"modifierFlags", qint64(command)}});
    RecordingDelegate delegate;
    m_recorder->setAutosaveName(autosaveName);
    m_recorder->setRequiredFlags(control);
    // Loads before the delegate is set, so that delegate.changes holds only what clearing
    // announces.
    m_recorder->cell()._loadKeyCombo();
    m_recorder->setDelegate(&delegate);

    m_recorder->setKeyCombo({0, -1});
    // The caller asks for no flags, but the required Control is added back: {0, -1} becomes
    // {control, -1}.
    EXPECT_EQ(delegate.changes, QList<KeyCombo> {(KeyCombo {control, -1})});
    // The entry is rewritten with key code -1, not removed, and the two character fields are gone.
    // 0x1000 is Carbon's Control.
    EXPECT_EQ(storedEntry(),
        (QVariantMap {{"keyCode", qint64(-1)}, {"modifierFlags", qint64(control)},
            {"modifiers", qint64(0x1000)}}));
    // Without a key the text is empty, even though the Control flag is still set.
    EXPECT_EQ(m_recorder->keyComboString(), QString());
}

TEST_F(SRRecorderControlTest, NarrowerAllowedFlagsFilterTheStoredCombination)
{
    m_recorder->setAutosaveName(autosaveName);
    m_recorder->setKeyCombo({command | option, 40});
    RecordingDelegate delegate;
    m_recorder->setDelegate(&delegate);

    // Taking Command out of the allowed flags strips it from the existing combination at once, and
    // the result is both stored and announced.
    m_recorder->setAllowedFlags(SRCocoaFlag::all & ~command);
    EXPECT_EQ(m_recorder->keyCombo(), (KeyCombo {option, 40}));
    EXPECT_EQ(delegate.changes, QList<KeyCombo> {(KeyCombo {option, 40})});
    EXPECT_EQ(storedEntry().value("modifierFlags"), QVariant(qint64(option)));

    // Allowing Command again doesn't bring it back, because the filtered combination replaced the
    // old one.
    m_recorder->setAllowedFlags(SRCocoaFlag::all);
    EXPECT_EQ(delegate.changes.size(), 1) << "nothing changed";
}

TEST_F(SRRecorderControlTest, TakenCombinationsAreExplainedAndRecordingGoesOn)
{
    // The pair is a key code and Carbon modifiers: 0x1000 | 0x800 is Control and Option.
    service().takenElsewhere.insert({SRTestKey::k, 0x1000 | 0x800});
    // An entry with the same prefix but another autosave name counts as another shortcut. Key code
    // 38 is J.
    ZTUserDefaults::standard().setValue(QStringLiteral("ShortcutRecorder PostTimeShortcut"),
        QVariantMap {{"keyCode", 38}, {"modifierFlags", qint64(control | option)}});
    RecordingDelegate delegate;
    m_recorder->setDelegate(&delegate);
    m_recorder->setAutosaveName(autosaveName);
    startRecording();

    ZTScriptedAlertAnswerer answerer;
    // One answer for each of the three refusals below, queued before any key is pressed.
    answerer.enqueueButton(0);
    answerer.enqueueButton(0);
    answerer.enqueueButton(0);
    press(SRTestKey::k, Qt::ControlModifier | Qt::AltModifier);
    press(38, Qt::ControlModifier | Qt::AltModifier); // another shortcut's J
    // An empty but present refusal makes the delegate refuse without a reason, so the third alert
    // ends at "already used."
    delegate.refusal = QString();
    press(SRTestKey::k, Qt::ControlModifier);
    // Stops here on a wrong count, since the lines below index the list.
    ASSERT_EQ(answerer.shownAlerts().size(), 3);
    EXPECT_EQ(answerer.shownAlerts()[0].style, ZTAlert::Style::critical);
    EXPECT_EQ(answerer.shownAlerts()[0].messageText,
        QStringLiteral("The key combination Ctrl+Alt+K can't be used!"));
    EXPECT_TRUE(answerer.shownAlerts()[0].informativeText.contains(
        QStringLiteral("system-wide keyboard shortcut")));
    EXPECT_EQ(answerer.shownAlerts()[1].informativeText,
        QStringLiteral("The key combination \"Ctrl+Alt+J\" can't be used because it's "
                       "already used by another shortcut."));
    EXPECT_EQ(answerer.shownAlerts()[2].informativeText,
        QStringLiteral("The key combination \"Ctrl+K\" can't be used because it's already "
                       "used."));
    EXPECT_EQ(answerer.shownAlerts()[2].buttonTitles, QStringList {QStringLiteral("OK")});
    EXPECT_TRUE(cell().isRecording());
    EXPECT_EQ(QWidget::keyboardGrabber(), m_recorder) << "the keyboard is taken back";
    EXPECT_TRUE(delegate.changes.isEmpty());

    // Its own stored combination is free for the recorder itself.
    delegate.refusal.reset();
    // The entry is changed directly in the defaults, so the recorder finds its own combination
    // stored there and must not take it for another shortcut's.
    ZTUserDefaults::standard().setValue(
        defaultsKey, QVariantMap {{"keyCode", 40}, {"modifierFlags", qint64(control | shift)}});
    press(SRTestKey::k, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(m_recorder->keyCombo(), (KeyCombo {control | shift, 40}));
}

TEST_F(SRRecorderControlTest, AKeyWithoutCharactersBeepsAndEndsRecording)
{
    // An existing combination is set first, so that the test can tell keeping it from clearing it.
    m_recorder->setKeyCombo({control, 40});
    startRecording();
    QKeyEvent printScreen = SRRawKeyEvent(SRTestKey::printScreenX, Qt::ControlModifier);
    QApplication::sendEvent(m_recorder, &printScreen);
    // Unlike a refused combination, which leaves recording on, a key without characters ends it.
    EXPECT_FALSE(cell().isRecording());
    EXPECT_EQ(m_recorder->keyCombo(), (KeyCombo {control, 40}));
}

TEST_F(SRRecorderControlTest, ModifiersHeldWhileRecordingAreShown)
{
    startRecording();
    EXPECT_EQ(cell().displayedText(), QStringLiteral("Type shortcut"));
    // The modifiers of these events are those held before the event: pressing Meta reports none,
    // and pressing Shift then reports Meta alone. The cell has to add the pressed key itself.
    QKeyEvent meta(QEvent::KeyPress, Qt::Key_Meta, Qt::NoModifier);
    QApplication::sendEvent(m_recorder, &meta);
    QKeyEvent shiftKey(QEvent::KeyPress, Qt::Key_Shift, Qt::MetaModifier);
    QApplication::sendEvent(m_recorder, &shiftKey);
    EXPECT_EQ(cell().recordingFlags(), command | shift);
    // Meta was pressed first, but the text keeps its fixed order with Shift in front.
    EXPECT_EQ(cell().displayedText(), QStringLiteral("Shift+Meta+"));
    // The release still lists Meta among the modifiers, so the cell must take the released key
    // away, leaving Shift.
    QKeyEvent metaUp(QEvent::KeyRelease, Qt::Key_Meta, Qt::MetaModifier | Qt::ShiftModifier);
    QApplication::sendEvent(m_recorder, &metaUp);
    EXPECT_EQ(cell().displayedText(), QStringLiteral("Shift+"));
}

TEST_F(SRRecorderControlTest, TheKeyboardIsReleasedOnEveryWayOut)
{
    // The actions run inside the loop, after recording has begun, so the snapback rectangle is
    // worked out for that state.
    struct ExitCase {
        const char *name;
        std::function<void()> leave;
    };
    const ExitCase cases[] = {
        {"a recorded key", [&] { press(SRTestKey::k, Qt::ControlModifier); }},
        {"Escape", [&] { press(SRTestKey::escape); }},
        {"the snapback button", [&] { click(cell().snapbackRectForFrame(frame()).center()); }},
        {"the focus moving on", [&] { m_other->setFocus(); }},
        {"hiding", [&] { m_recorder->hide(); }},
        {"disabling", [&] { m_recorder->setEnabled(false); }},
    };
    for (const ExitCase &exit : cases) {
        SCOPED_TRACE(exit.name);
        // Earlier rows move the focus, hide or disable the recorder, so each row restores all
        // three before it starts.
        m_recorder->setEnabled(true);
        m_recorder->show();
        m_recorder->setFocus();
        startRecording();
        EXPECT_EQ(QWidget::keyboardGrabber(), m_recorder);
        exit.leave();
        EXPECT_FALSE(cell().isRecording());
        // While the grab lasts, all keyboard input of the application goes to the recorder; one
        // left behind would cut off every other widget.
        EXPECT_EQ(QWidget::keyboardGrabber(), nullptr);
    }

    m_recorder->setEnabled(true);
    m_recorder->show();
    m_recorder->setFocus();
    startRecording();
    // Deleting a child removes it from its parent, so the window doesn't delete it again in
    // TearDown. Neither m_recorder nor cell() may be used after this.
    delete m_recorder;
    EXPECT_EQ(QWidget::keyboardGrabber(), nullptr) << "going away";
}

TEST_F(SRRecorderControlTest, KeysReachTheCellOnlyWhileTheRecorderHasTheFocus)
{
    m_other->setFocus();
    QKeyEvent space = SRKeyEvent(SRTestKey::space);
    // False means the key was not handled. The same event succeeds below once the recorder has the
    // focus, so the focus alone decides.
    EXPECT_FALSE(m_recorder->performKeyEquivalent(&space));
    EXPECT_FALSE(cell().isRecording());
    m_recorder->setFocus();
    EXPECT_TRUE(m_recorder->performKeyEquivalent(&space));
    EXPECT_TRUE(cell().isRecording());
}

TEST_F(SRRecorderControlTest, TheRemoveButtonClearsAndTheSnapbackButtonKeeps)
{
    m_recorder->setAutosaveName(autosaveName);
    m_recorder->setKeyCombo({control, 40});
    // Taken while a combination is set and no recording runs, because the rectangle is empty when
    // there is nothing to remove.
    const QRectF remove = cell().removeButtonRectForFrame(frame());
    // A 14-pixel square, 4 pixels from the right edge and centred in the height of 22: x is 160 -
    // 14 - 4 = 142 and y is (22 - 14) / 2 = 4.
    EXPECT_EQ(remove, QRectF(160 - 14 - 4, 4, 14, 14));

    // The body starts recording; the snapback button ends it and keeps the combination.
    click(QPointF(20, 11));
    EXPECT_TRUE(cell().isRecording());
    click(cell().snapbackRectForFrame(frame()).center());
    EXPECT_FALSE(cell().isRecording());
    EXPECT_EQ(m_recorder->keyCombo(), (KeyCombo {control, 40}));

    click(remove.center());
    EXPECT_EQ(m_recorder->keyCombo(), (KeyCombo {0, -1}));
    // Clearing with the button rewrites the entry with key code -1, just as setting an empty
    // combination does.
    EXPECT_EQ(storedEntry().value("keyCode"), QVariant(qint64(-1)));
    EXPECT_FALSE(cell().isRecording());
    EXPECT_EQ(cell().removeButtonRectForFrame(frame()), QRectF()) << "nothing left to remove";
}

TEST_F(SRRecorderControlTest, ADisabledRecorderOffersNothing)
{
    // With a combination set, only the disabled state can be the reason that there is no remove
    // button.
    m_recorder->setKeyCombo({control, 40});
    m_recorder->setEnabled(false);
    EXPECT_EQ(cell().removeButtonRectForFrame(frame()), QRectF());
    // The same point in the body starts recording when the recorder is enabled.
    click(QPointF(20, 11));
    EXPECT_FALSE(cell().isRecording());
    EXPECT_EQ(m_recorder->keyCombo(), (KeyCombo {control, 40}));
}

TEST_F(SRRecorderControlTest, TextsFollowTheStateAndThePointer)
{
    // Without a button the text has 6 pixels of margin on either side, so it is 160 - 12 = 148
    // wide.
    EXPECT_EQ(cell().textRectForFrame(frame()), QRectF(6, 0, 160 - 12, 22));
    m_recorder->setKeyCombo({control, 40});
    EXPECT_EQ(cell().displayedText(), QStringLiteral("Ctrl+K"));
    // The remove button takes 14 pixels from the text, leaving 160 - 6 - 14 - 6 = 134.
    EXPECT_EQ(cell().textRectForFrame(frame()).width(), 160 - 6 - 14 - 6);

    startRecording();
    const QPointF snapback = cell().snapbackRectForFrame(frame()).center();
    // A move with no button held is plain hovering, and it alone must change the text. The leave
    // event further down has to undo it, since no further move arrives once the pointer is
    // outside.
    QMouseEvent over(QEvent::MouseMove, snapback, m_recorder->mapToGlobal(snapback), Qt::NoButton,
        Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(m_recorder, &over);
    EXPECT_EQ(cell().displayedText(), QStringLiteral("Use old shortcut"));
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(m_recorder, &leave);
    EXPECT_EQ(cell().displayedText(), QStringLiteral("Type shortcut"));
}

TEST_F(SRRecorderControlTest, OnlyTheSecondStyleAnimatesItsTransitions)
{
    // Allowing animation is not enough by itself: under style 0 recording still begins within the
    // key press.
    m_recorder->setAnimates(true);
    startRecording(); // style 0: at once
    press(SRTestKey::escape);
    EXPECT_FALSE(cell().isRecording());

    m_recorder->setStyle(1);
    press(SRTestKey::space);
    EXPECT_TRUE(cell().isAnimatingNow());
    // The transition is stepped by hand and no events are processed in between, so the test
    // doesn't depend on time. Recording is still off after ten ticks and begins with the eleventh.
    for (int tick = 1; tick <= 10; ++tick) {
        cell()._transitionTick();
        ASSERT_FALSE(cell().isRecording()) << tick;
    }
    cell()._transitionTick();
    EXPECT_TRUE(cell().isRecording());
    EXPECT_FALSE(cell().isAnimatingNow());

    // An unknown style falls back to 0. The style was 1 before, so the value is replaced and not
    // merely ignored.
    m_recorder->setStyle(7);
    EXPECT_EQ(m_recorder->style(), 0);
}

TEST_F(SRRecorderControlTest, ButtonImagesAreDrawnOncePerName)
{
    // The count is shared by all users of the provider, so the test looks at the difference.
    const int before = SRSharedImageProvider::drawnImageCount();
    const QPixmap first = SRSharedImageProvider::supportingImageWithName("SRRemoveShortcutPressed");
    const QPixmap second =
        SRSharedImageProvider::supportingImageWithName("SRRemoveShortcutPressed");
    EXPECT_EQ(SRSharedImageProvider::drawnImageCount(), before + 1);
    // Equal cache keys mean that both pixmaps share the same image data.
    EXPECT_EQ(first.cacheKey(), second.cacheKey());
    // Measured in device-independent pixels, so the size holds on scaled displays as well.
    EXPECT_EQ(first.deviceIndependentSize(), QSizeF(14, 14));
    EXPECT_TRUE(SRSharedImageProvider::supportingImageWithName("SRNoSuchImage").isNull());
}

TEST_F(SRRecorderControlTest, EveryStateIsDrawn)
{
    m_recorder->setKeyCombo({control, 40});
    // The images are compared only with each other, not with stored references, so fonts and
    // themes may vary.
    const QImage idle = m_recorder->grab().toImage();
    startRecording();
    const QImage recording = m_recorder->grab().toImage();
    EXPECT_NE(idle, recording);

    // Returns to the idle state first, so that the next Space starts a new transition under style
    // 1.
    press(SRTestKey::escape);
    m_recorder->setStyle(1);
    m_recorder->setAnimates(true);
    press(SRTestKey::space);
    // Five ticks are fewer than the eleven a transition takes, so the picture is taken midway.
    for (int tick = 0; tick < 5; ++tick)
        cell()._transitionTick();
    const QImage sliding = m_recorder->grab().toImage();
    EXPECT_NE(sliding, idle);
    EXPECT_FALSE(sliding.isNull());
}

} // namespace SRRecorderControlTestFile
} // namespace
