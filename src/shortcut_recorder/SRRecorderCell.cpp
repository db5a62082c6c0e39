/*
 * Turns key events and clicks into one shortcut and paints the resulting state. A key press in
 * performKeyEquivalent becomes a key code and filtered modifier flags, passes the validator, and
 * is then reported to the delegate and saved before recording stops. Recording is entered and left
 * through transitions that either switch at once or run on a timer; m_isRecording flips when a
 * transition finishes, not when it begins. The keyboard is grabbed before a transition into
 * recording and given back before one out of it. Loading and the search for shortcuts held by
 * other recorders share one parser of stored entries.
 */
#include "SRRecorderCell.h"

#include "SRModifierFlags.h"
#include "SRRecorderCellDelegate.h"
#include "SRSharedImageProvider.h"
#include "ztcore/ZTAlert.h"
#include "ztcore/ZTUserDefaults.h"
#include "ztcore/platform/ZTKeyCodeMap.h"
#include "ztcore/platform/ZTKeyboardLayout.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QWidget>

#include <cmath>
#include <limits>

namespace {

const QString defaultsKeyFormat = QStringLiteral("ShortcutRecorder %1");
constexpr int transitionTickInterval = 33; // 1/30 s
constexpr double transitionStep = 0.0952381; // 2/21: a transition ends on its 11th tick
constexpr double imageSide = 14;
constexpr quint64 modifierBits = SRCocoaFlag::all;
// Function is left out, so two combinations that differ in nothing but that flag count as the same
// shortcut.
constexpr quint32 comparedCarbonFlags =
    SRCarbonFlag::control | SRCarbonFlag::shift | SRCarbonFlag::option | SRCarbonFlag::command;

// Works from the scan code, which names the physical key, so the current layout does not matter. A
// key that the map does not know gives -1, the code for no key.
qint64 keyCodeOfEvent(const QKeyEvent &event)
{
    const std::optional<int> code = ZTKeyCodeMap::keyCode(int(event.nativeScanCode()));
    return code ? *code : -1;
}

quint64 modifierFlagsOfEvent(const QKeyEvent &event, qint64 keyCode)
{
    quint64 flags = SRCocoaFlagsForQtModifiers(event.modifiers());
    // The Qt modifiers translate to Shift, Control, Option and Command, so the Function flag has
    // to be derived from the key itself.
    if (ZTKeyCodeMap::isFunctionFlagKey(keyCode))
        flags |= SRCocoaFlag::function;
    return flags;
}

// What the key types with the Shift state of the flags; keys that type nothing
// stand for themselves by name.
QString charactersOfKey(qint64 keyCode, quint64 flags)
{
    if (keyCode < 0)
        return {};
    // Of the flags, the layout lookup gets nothing but the Shift state, so Ctrl+Alt+K yields the
    // same text as K alone.
    const QString typed = ZTKeyboardLayout::shared().character(keyCode, flags & SRCocoaFlag::shift);
    return typed.isEmpty() ? SRStringForKeyCode(keyCode) : typed;
}

// A radius of half the height turns both ends into half circles.
QPainterPath capsule(const QRectF &rect)
{
    QPainterPath path;
    path.addRoundedRect(rect, rect.height() / 2, rect.height() / 2);
    return path;
}

// Moves each colour channel the given fraction of the way towards the other colour: a channel of
// 1.0 blended with black at 0.2 becomes 0.8. The alpha replaces that of the input instead of being
// mixed.
QColor blended(const QColor &color, const QColor &with, double fraction, double alpha)
{
    QColor result = QColor::fromRgbF(float(color.redF() + (with.redF() - color.redF()) * fraction),
        float(color.greenF() + (with.greenF() - color.greenF()) * fraction),
        float(color.blueF() + (with.blueF() - color.blueF()) * fraction));
    result.setAlphaF(float(alpha));
    return result;
}

// Scales the alpha the colour already has, so a translucent colour stays translucent at a factor
// of 1.
QColor withAlpha(QColor color, double alpha)
{
    color.setAlphaF(float(color.alphaF() * alpha));
    return color;
}

// Maps 0..1 onto 0..1 along a sine, slow at both ends: 0.25 gives about 0.15, 0.5 gives 0.5 and 1
// gives 1.
double easeInOut(double t)
{
    return (std::sin(M_PI * t - M_PI / 2) + 1) / 2;
}

} // namespace

SRRecorderCell::SRRecorderCell(QObject *parent)
    : QObject(parent)
    , m_allowedFlags(SRCocoaFlag::all)
    , m_cancelCharacterSet {53, 51, 117}
    , m_validator(this)
{
    // _transitionTick starts the timer again for as long as the transition runs, so a finished
    // transition needs no stop.
    m_tickTimer.setSingleShot(true);
    connect(&m_tickTimer, &QTimer::timeout, this, &SRRecorderCell::_transitionTick);
    _createGradient();
    _loadKeyCombo();
}

// A grab still held here would leave the control receiving all keys after its cell is gone.
SRRecorderCell::~SRRecorderCell()
{
    releaseKeyboard();
}

bool SRRecorderCell::isEnabled() const
{
    // With a control its state wins, even if it was enabled or disabled without going through
    // setEnabled; the cell's own flag counts when there is none.
    return m_controlView ? m_controlView->isEnabled() : m_isEnabled;
}

void SRRecorderCell::setEnabled(bool enabled)
{
    m_isEnabled = enabled;
    if (m_controlView)
        m_controlView->setEnabled(enabled);
    if (!enabled)
        abortRecording();
}

// Required flags are added even when the combination is being cleared, so {0, -1} may be stored
// with flags set. It still counts as empty, because code -1 has no key name.
void SRRecorderCell::setKeyCombo(const KeyCombo &combo)
{
    m_keyCombo = {_filteredCocoaFlags(combo.flags), combo.code};
    // The typed characters belong to the previous key; from here keyChars() and
    // keyCharsIgnoringModifiers() derive theirs from the code and flags.
    m_hasKeyChars = false;
    tellDelegateKeyComboDidChange();
    _saveKeyCombo();
    redisplay();
}

// During recording this refreshes the modifiers shown for the new shortcut and leaves the stored
// combination alone. Otherwise the stored flags are filtered again, which can both drop flags and
// add required ones.
void SRRecorderCell::setAllowedFlags(quint64 flags)
{
    m_allowedFlags = flags;
    if (m_isRecording) {
        m_recordingFlags =
            _filteredCocoaFlags(SRCocoaFlagsForQtModifiers(QGuiApplication::keyboardModifiers()));
    } else {
        const quint64 filtered = _filteredCocoaFlags(m_keyCombo.flags);
        const bool changed = filtered != m_keyCombo.flags;
        m_keyCombo.flags = filtered;
        // Without a key there is no shortcut whose change would matter, so the delegate and the
        // defaults are left alone.
        if (changed && m_keyCombo.code >= 0) {
            tellDelegateKeyComboDidChange();
            _saveKeyCombo();
        }
    }
    redisplay();
}

void SRRecorderCell::setRequiredFlags(quint64 flags)
{
    m_requiredFlags = flags;
    // The same refiltering as for the allowed flags.
    setAllowedFlags(m_allowedFlags);
}

void SRRecorderCell::setAllowsKeyOnly(bool allowsKeyOnly, bool escapeKeysRecord)
{
    m_allowsKeyOnly = allowsKeyOnly;
    m_escapeKeysRecord = escapeKeysRecord;
}

void SRRecorderCell::setStyle(int style)
{
    // Any value other than 1 falls back to style 0, so the drawing code has two cases to handle.
    m_style = style == 1 ? 1 : 0;
    redisplay();
}

QString SRRecorderCell::keyComboString() const
{
    if (_isEmpty())
        return {};
    return SRStringForCocoaModifierFlags(m_keyCombo.flags) + SRStringForKeyCode(m_keyCombo.code);
}

QString SRRecorderCell::keyChars() const
{
    return m_hasKeyChars ? m_keyChars : SRStringForKeyCode(m_keyCombo.code);
}

QString SRRecorderCell::keyCharsIgnoringModifiers() const
{
    return m_hasKeyChars ? m_keyCharsIgnoringModifiers
                         : SRCharacterForKeyCodeAndCocoaFlags(m_keyCombo.code, m_keyCombo.flags);
}

// Outside recording, a key that types a space starts it. During recording, a key is accepted if
// its modifiers are valid, while the keys in m_cancelCharacterSet may stop recording instead and
// leave the old combination in place.
bool SRRecorderCell::performKeyEquivalent(const QKeyEvent &event)
{
    const qint64 keyCode = keyCodeOfEvent(event);
    const quint64 eventFlags = modifierFlagsOfEvent(event, keyCode);
    const quint64 flags = _filteredCocoaFlags(eventFlags);
    const bool cancel = m_cancelCharacterSet.contains(keyCode);
    // Cancel keys are judged by the flags of the event, because the filter adds the required ones.
    // With Command required, a cancel key pressed alone has filtered flags 0x100000 and would pass
    // as a valid shortcut; its event flags of 0 let it cancel.
    const bool valid = _validModifierFlags(cancel ? eventFlags : flags);
    const QString characters = charactersOfKey(keyCode, eventFlags);

    if (!m_isRecording) {
        if (characters == QStringLiteral(" ")) {
            _startRecordingTransition();
            return true;
        }
    } else if (valid || cancel) {
        if (cancel && !valid) {
            stopRecording();
            return true;
        }
        // The comparison holds when flags is 0 or Function alone, that is, for a cancel key
        // without a real modifier. Where single keys are allowed, such a key still cancels unless
        // escapeKeysRecord lets it be recorded.
        if (cancel && (flags | SRCocoaFlag::function) == SRCocoaFlag::function && m_allowsKeyOnly
            && !m_escapeKeysRecord) {
            stopRecording();
            return true;
        }
        // Keys that type the same with and without Alt: what Shift makes of them.
        const QString charactersIgnoringModifiers = characters;
        // No text means that the key has neither a character nor a name, for example code -1. Such
        // a combination could not be displayed and would count as empty.
        if (charactersIgnoringModifiers.toUpper().isEmpty()) {
            QApplication::beep();
            stopRecording();
            return true;
        }
        SRValidationError error;
        // The cell is itself the validator's delegate, so shortcutValidatorIsKeyCodeAndFlagsTaken
        // below has a say in this answer. Filtering the flags a second time does not change them.
        if (m_validator.isKeyCodeAndFlagsTaken(
                keyCode, _filteredCocoaToCarbonFlags(flags), &error)) {
            std::unique_ptr<ZTAlert> alert = SRAlertWithNonRecoverableError(error);
            alert->setAlertStyle(ZTAlert::Style::critical);
            // The alert needs the keyboard while it is up.
            releaseKeyboard();
            // Tells resignFirstResponder that the coming loss of focus is the alert's doing and
            // must not end recording.
            m_isShowingAlert = true;
            // The modal loop handles other events, which may delete this cell; after it no member
            // may be touched until the pointer has been checked.
            QPointer<SRRecorderCell> self(this);
            alert->runModal();
            if (!self)
                return true;
            m_isShowingAlert = false;
            // Recording may have been aborted while the alert was up, and then the keyboard must
            // stay released.
            if (m_isRecording)
                takeKeyboard();
            // Modifier keys pressed or released during the alert did not reach the cell, so the
            // displayed flags are read afresh.
            flagsChanged(QGuiApplication::keyboardModifiers());
            return true;
        }
        // Set directly and not through setKeyCombo(), which would discard the typed characters
        // stored next.
        m_keyCombo = {flags, keyCode};
        m_hasKeyChars = true;
        m_keyChars = characters;
        m_keyCharsIgnoringModifiers = charactersIgnoringModifiers;
        tellDelegateKeyComboDidChange();
        _saveKeyCombo();
        // Must be set before stopRecording(): the slide back then shows the new combination in
        // place at once. _endRecording() clears it.
        m_comboJustChanged = true;
        stopRecording();
        return true;
    }

    if (m_controlView && m_controlView->hasFocus() && characters.startsWith(QLatin1Char(' '))
        && isEnabled())
        _startRecordingTransition();
    // A plain letter typed while a modifier is required ends up here: the event is left to others
    // and recording goes on.
    return false;
}

// Ignored outside recording, since m_recordingFlags describes the shortcut being typed and not the
// stored one.
void SRRecorderCell::flagsChanged(Qt::KeyboardModifiers modifiers)
{
    if (!m_isRecording)
        return;
    m_recordingFlags = _filteredCocoaFlags(SRCocoaFlagsForQtModifiers(modifiers));
    redisplay();
}

bool SRRecorderCell::becomeFirstResponder()
{
    resetTrackingRects();
    redisplay();
    return true;
}

bool SRRecorderCell::resignFirstResponder()
{
    // Our own alert takes the focus for a moment; recording goes on after it.
    if (m_isShowingAlert)
        return true;
    // The second condition catches a transition into recording that is still running:
    // m_isRecording is false then, but the keyboard is already held.
    if (m_isRecording || (m_isAnimatingNow && m_isAnimatingTowardsRecording))
        _endRecordingTransition();
    resetTrackingRects();
    redisplay();
    return true;
}

// Stops the timer first, so that no late tick can start recording again after the abort.
void SRRecorderCell::abortRecording()
{
    m_tickTimer.stop();
    m_isAnimatingNow = false;
    m_transitionProgress = 0;
    m_recordingFlags = 0;
    if (m_isRecording)
        _endRecording();
    // Needed besides _endRecording(), because a transition into recording holds the keyboard
    // before m_isRecording is set. Releasing twice does no harm.
    releaseKeyboard();
}

void SRRecorderCell::mousePressed(const QPointF &location, const QRectF &cellFrame)
{
    // An empty button rectangle contains no point, so a press on an empty or disabled idle cell is
    // not tracked.
    if (currentButtonRectForFrame(cellFrame).contains(location)) {
        m_mouseDown = true;
        m_mouseInsideTrackingArea = true;
        redisplay();
    }
}

void SRRecorderCell::mouseDragged(const QPointF &location, const QRectF &cellFrame)
{
    m_mouseInsideTrackingArea = currentButtonRectForFrame(cellFrame).contains(location);
    redisplay();
}

void SRRecorderCell::mouseReleased(const QPointF &location, const QRectF &cellFrame)
{
    const QRectF button = currentButtonRectForFrame(cellFrame);
    QRectF body = cellFrame;
    if (!button.isEmpty())
        body.setWidth(body.width() - (button.width() + 4));
    m_mouseDown = false;
    const bool inside = button.contains(location);
    m_mouseInsideTrackingArea = inside;
    if (inside) {
        if (m_isRecording)
            _endRecordingTransition(); // the snapback button keeps the old combination
        else
            setKeyCombo({0, -1}); // the remove button clears it
    } else if (body.contains(location) && !m_isRecording && isEnabled()) {
        _startRecordingTransition();
    }
    if (isEnabled() && m_controlView)
        m_controlView->setFocus(Qt::MouseFocusReason);
    // The click may have replaced or removed the button under a pointer that has not moved, so
    // hover is worked out again.
    resetTrackingRects();
    redisplay();
}

void SRRecorderCell::mouseMoved(const QPointF &location, const QRectF &cellFrame)
{
    if (!isEnabled())
        return;
    const bool inside = currentButtonRectForFrame(cellFrame).contains(location);
    // Repaints when the pointer crosses the edge of the button, not on every move.
    if (inside != m_mouseInsideTrackingArea) {
        m_mouseInsideTrackingArea = inside;
        redisplay();
    }
}

void SRRecorderCell::mouseExited()
{
    if (m_mouseInsideTrackingArea) {
        m_mouseInsideTrackingArea = false;
        redisplay();
    }
}

// Takes the hover state from the real pointer position, for changes of state or focus that come
// without a mouse event. Without a control, or when disabled, the old value stays.
void SRRecorderCell::resetTrackingRects()
{
    if (!isEnabled() || !m_controlView)
        return;
    const QRectF frame = m_controlView->rect();
    const QPointF location = m_controlView->mapFromGlobal(QCursor::pos());
    m_mouseInsideTrackingArea = currentButtonRectForFrame(frame).contains(location);
}

QRectF SRRecorderCell::removeButtonRectForFrame(const QRectF &cellFrame) const
{
    if (_isEmpty() || !isEnabled())
        return {};
    // In a 100 by 22 frame at the origin the button is at x 82, y 4. The vertical centring relies
    // on a frame whose top is at or close to 0.
    return QRectF(cellFrame.right() - imageSide - 4, (cellFrame.bottom() - imageSide) / 2,
        imageSide, imageSide);
}

QRectF SRRecorderCell::snapbackRectForFrame(const QRectF &cellFrame) const
{
    // Sits 2 to the right of the remove button and 1 lower: x 84, y 5 in a 100 by 22 frame at the
    // origin.
    return QRectF(cellFrame.right() - imageSide - 2, (cellFrame.bottom() - imageSide) / 2 + 1,
        imageSide, imageSide);
}

QRectF SRRecorderCell::currentButtonRectForFrame(const QRectF &cellFrame) const
{
    return m_isRecording ? snapbackRectForFrame(cellFrame) : removeButtonRectForFrame(cellFrame);
}

// The text starts 6 in from the left. In a frame 100 wide an empty idle cell leaves 88 for it, a
// 14 wide button 74; a disabled cell has no button and gets 88 again.
QRectF SRRecorderCell::textRectForFrame(const QRectF &cellFrame) const
{
    double width = cellFrame.width() - 6;
    if (!m_isRecording && _isEmpty())
        width -= 6;
    else
        width -= currentButtonRectForFrame(cellFrame).width() + 6;
    return QRectF(cellFrame.x() + 6, cellFrame.y(), width, cellFrame.height());
}

QString SRRecorderCell::displayedText() const
{
    return m_isRecording ? recordingText() : idleText();
}

QString SRRecorderCell::recordingText() const
{
    // Flags can be valid and still have no name: none held while single keys are allowed, or
    // Function alone. The prompt stands in for them then.
    if (_validModifierFlags(m_recordingFlags)) {
        const QString glyphs = SRStringForCocoaModifierFlags(m_recordingFlags);
        return glyphs.isEmpty() ? SRLocalizedString(QStringLiteral("Type shortcut")) : glyphs;
    }
    return SRLocalizedString(m_mouseInsideTrackingArea ? QStringLiteral("Use old shortcut")
                                                       : QStringLiteral("Type shortcut"));
}

QString SRRecorderCell::idleText() const
{
    return _isEmpty() ? SRLocalizedString(QStringLiteral("Click to record shortcut"))
                      : keyComboString();
}

// With animation m_isRecording stays false until the last tick, although the keyboard is held from
// the start. Without it recording begins before this returns.
void SRRecorderCell::_startRecordingTransition()
{
    // Holding the keyboard keeps other programs' shortcuts from firing while
    // the user types the new one.
    takeKeyboard();
    if (!_effectiveIsAnimating()) {
        _startRecording();
        return;
    }
    m_isAnimatingTowardsRecording = true;
    m_isAnimatingNow = true;
    m_transitionProgress = 0;
    m_tickTimer.start(transitionTickInterval);
}

// The keyboard is released at once, but with animation m_isRecording remains true until the slide
// is over.
void SRRecorderCell::_endRecordingTransition()
{
    releaseKeyboard();
    if (!_effectiveIsAnimating()) {
        _endRecording();
        return;
    }
    m_isAnimatingTowardsRecording = false;
    m_isAnimatingNow = true;
    m_transitionProgress = 0;
    m_tickTimer.start(transitionTickInterval);
}

void SRRecorderCell::_transitionTick()
{
    m_transitionProgress += transitionStep;
    // Ten steps reach about 0.952 and the eleventh about 1.048, so a transition takes some 363 ms.
    // The progress above 1 is never drawn, as it is reset first.
    if (m_transitionProgress < 0.998) {
        redisplay();
        m_tickTimer.start(transitionTickInterval);
        return;
    }
    m_isAnimatingNow = false;
    m_transitionProgress = 0;
    if (m_isAnimatingTowardsRecording)
        _startRecording();
    else
        _endRecording();
}

void SRRecorderCell::_saveKeyCombo()
{
    if (m_autosaveName.isEmpty())
        return;
    // Both flag encodings are written; on reading, modifierFlags wins. The code is narrowed to 16
    // bits, the range that keyComboFromDefaultsEntry() accepts, and -1 survives this unchanged.
    QVariantMap entry {
        {QStringLiteral("keyCode"), qint64(qint16(m_keyCombo.code))},
        {QStringLiteral("modifierFlags"), qint64(m_keyCombo.flags)},
        {QStringLiteral("modifiers"), qint64(SRCocoaToCarbonFlags(m_keyCombo.flags))},
    };
    // Left out when the characters are merely derivable from the key, so their presence in the
    // entry tells _loadKeyCombo() that they were typed.
    if (m_hasKeyChars) {
        entry.insert(QStringLiteral("keyChars"), m_keyChars);
        entry.insert(QStringLiteral("keyCharsIgnoringModifiers"), m_keyCharsIgnoringModifiers);
    }
    ZTUserDefaults::standard().setValue(_defaultsKeyForAutosaveName(m_autosaveName), entry);
}

// Replaces the current combination, with the stored flags passed through the present filter. The
// filtered result is reported to the delegate but not written back.
void SRRecorderCell::_loadKeyCombo()
{
    if (m_autosaveName.isEmpty())
        return;
    const QVariant stored =
        ZTUserDefaults::standard().value(_defaultsKeyForAutosaveName(m_autosaveName));
    const KeyCombo combo = keyComboFromDefaultsEntry(stored);
    m_keyCombo = {_filteredCocoaFlags(combo.flags), combo.code};
    const QVariantMap entry = stored.toMap();
    m_hasKeyChars = entry.contains(QStringLiteral("keyChars"));
    if (m_hasKeyChars) {
        m_keyChars = entry.value(QStringLiteral("keyChars")).toString();
        m_keyCharsIgnoringModifiers =
            entry.value(QStringLiteral("keyCharsIgnoringModifiers")).toString();
    }
    tellDelegateKeyComboDidChange();
    redisplay();
}

QString SRRecorderCell::_defaultsKeyForAutosaveName(const QString &name)
{
    return defaultsKeyFormat.arg(name);
}

KeyCombo SRRecorderCell::keyComboFromDefaultsEntry(const QVariant &stored)
{
    const QVariantMap entry = stored.toMap();
    KeyCombo combo;
    // A missing key code is no key: 0 would be the A key.
    bool isNumber = false;
    const qint64 code = entry.value(QStringLiteral("keyCode")).toLongLong(&isNumber);
    // A code outside 16 bits, such as 40000, is treated like a missing one, and any negative code
    // becomes -1.
    if (isNumber && code >= std::numeric_limits<qint16>::min()
        && code <= std::numeric_limits<qint16>::max())
        combo.code = code < 0 ? -1 : code;
    if (entry.contains(QStringLiteral("modifierFlags")))
        combo.flags = entry.value(QStringLiteral("modifierFlags")).toULongLong();
    else if (entry.contains(QStringLiteral("modifiers")))
        combo.flags = SRCarbonToCocoaFlags(entry.value(QStringLiteral("modifiers")).toUInt());
    return combo;
}

// Applies the same conditions as keyComboFromDefaultsEntry(), so a change to one has to be made in
// both. A missing field is not reported, just one that is present and cannot be used.
std::optional<SRRecorderCell::UnreadablePart> SRRecorderCell::unreadablePartOfDefaultsEntry(
    const QVariant &stored)
{
    if (!stored.isValid())
        return std::nullopt;
    if (stored.typeId() != QMetaType::QVariantMap)
        return UnreadablePart {{}, QStringLiteral("a dictionary")};
    const QVariantMap entry = stored.toMap();
    bool readable = true;
    if (const auto code = entry.constFind(QStringLiteral("keyCode")); code != entry.cend()) {
        const qint64 value = code->toLongLong(&readable);
        if (!readable || value < std::numeric_limits<qint16>::min()
            || value > std::numeric_limits<qint16>::max())
            return UnreadablePart {
                code.key(), QStringLiteral("a whole number from -32768 to 32767")};
    }
    // The Cocoa flags win over the Carbon ones, which are then not read.
    if (const auto flags = entry.constFind(QStringLiteral("modifierFlags"));
        flags != entry.cend()) {
        // The number itself is of no interest here, just whether the conversion works.
        flags->toULongLong(&readable);
        if (!readable)
            return UnreadablePart {flags.key(), QStringLiteral("a whole number")};
    } else if (const auto carbon = entry.constFind(QStringLiteral("modifiers"));
               carbon != entry.cend()) {
        carbon->toUInt(&readable);
        if (!readable)
            return UnreadablePart {carbon.key(), QStringLiteral("a whole number")};
    }
    return std::nullopt;
}

// The delegate is asked first and supplies its own reason; the stored entries are searched if it
// has no objection.
bool SRRecorderCell::shortcutValidatorIsKeyCodeAndFlagsTaken(
    SRValidator &, qint64 keyCode, quint64 cocoaFlags, QString &reason)
{
    if (m_delegate
        && m_delegate->shortcutRecorderCellIsKeyCodeAndFlagsTaken(
            *this, keyCode, cocoaFlags, reason))
        return true;
    // A global hot key belongs to its keys: two shortcuts cannot share one.
    if (isStoredByAnotherRecorder(keyCode, cocoaFlags)) {
        reason = SRLocalizedString(QStringLiteral("it's already used by another shortcut"));
        return true;
    }
    return false;
}

// Allowed flags pass, required ones are added, and bits outside the five modifiers are dropped.
// With Command and Option allowed and Shift required, holding Command and Control gives 0x20000 |
// 0x100000 = 0x120000. Filtering the result again changes nothing.
quint64 SRRecorderCell::_filteredCocoaFlags(quint64 flags) const
{
    return (m_requiredFlags | (flags & m_allowedFlags)) & modifierBits;
}

// Function alone is enough to satisfy this, as it is one of the five modifier bits.
bool SRRecorderCell::_validModifierFlags(quint64 flags) const
{
    return m_allowsKeyOnly || (flags & modifierBits) != 0;
}

quint32 SRRecorderCell::_filteredCocoaToCarbonFlags(quint64 flags) const
{
    return SRCocoaToCarbonFlags(_filteredCocoaFlags(flags));
}

// Depends on the settings as well as on the combination: a key stored without modifiers counts as
// empty as long as single keys are not allowed.
bool SRRecorderCell::_isEmpty() const
{
    return !_validModifierFlags(m_keyCombo.flags) || SRStringForKeyCode(m_keyCombo.code).isEmpty();
}

bool SRRecorderCell::_effectiveIsAnimating() const
{
    return m_isAnimating && styleSupportsAnimation(m_style);
}

void SRRecorderCell::_startRecording()
{
    m_isRecording = true;
    // Filtering 0 yields the required flags, so these show from the start, before any modifier key
    // is reported.
    m_recordingFlags = _filteredCocoaFlags(0);
    takeKeyboard();
    redisplay();
}

void SRRecorderCell::_endRecording()
{
    m_isRecording = false;
    m_comboJustChanged = false;
    releaseKeyboard();
    redisplay();
}

// Mixes the selection colour a fifth towards black for the bottom of the gradient and a fifth
// towards white for its top. The constructor runs this before a control is set, so the
// application's palette is used then.
void SRRecorderCell::_createGradient()
{
    const QColor selection = m_controlView ? m_controlView->palette().color(QPalette::Highlight)
                                           : QApplication::palette().color(QPalette::Highlight);
    m_gradientStart = blended(selection, Qt::black, 0.2, 0.9);
    m_gradientEnd = blended(selection, Qt::white, 0.2, 0.9);
}

void SRRecorderCell::systemColorsDidChange()
{
    _createGradient();
    redisplay();
}

// The regular way out after a key press, with a transition if the style has one; abortRecording()
// is the way without.
void SRRecorderCell::stopRecording()
{
    m_recordingFlags = 0;
    _endRecordingTransition();
    resetTrackingRects();
    redisplay();
}

// The delegate is a plain pointer that is not reset when its object dies, so its owner has to
// clear it in time.
void SRRecorderCell::tellDelegateKeyComboDidChange()
{
    if (m_delegate)
        m_delegate->shortcutRecorderCellKeyComboDidChange(*this, m_keyCombo);
}

void SRRecorderCell::redisplay() const
{
    if (m_controlView)
        m_controlView->update();
}

// m_holdsKeyboard pairs one grab with one release, so the transitions and _startRecording() can
// both ask for the keyboard.
void SRRecorderCell::takeKeyboard()
{
    if (m_holdsKeyboard || !m_controlView)
        return;
    m_controlView->grabKeyboard();
    m_holdsKeyboard = true;
}

void SRRecorderCell::releaseKeyboard()
{
    if (!m_holdsKeyboard)
        return;
    m_holdsKeyboard = false;
    if (m_controlView)
        m_controlView->releaseKeyboard();
}

bool SRRecorderCell::isStoredByAnotherRecorder(qint64 keyCode, quint64 cocoaFlags) const
{
    // Formatting the key without a name leaves the beginning that the entries of all recorders
    // share.
    const QString prefix = _defaultsKeyForAutosaveName(QString());
    const QString ownKey = _defaultsKeyForAutosaveName(m_autosaveName);
    const QVariantMap defaults = ZTUserDefaults::standard().dictionaryRepresentation();
    // Comparing in the Carbon encoding makes entries that hold either kind of flags comparable.
    // The stored flags are taken unfiltered, since the other recorder's settings are not known
    // here.
    const quint32 carbonFlags = SRCocoaToCarbonFlags(cocoaFlags) & comparedCarbonFlags;
    for (auto entry = defaults.constBegin(); entry != defaults.constEnd(); ++entry) {
        if (!entry.key().startsWith(prefix) || entry.key() == ownKey)
            continue;
        const KeyCombo stored = keyComboFromDefaultsEntry(entry.value());
        if (stored.code == keyCode
            && (SRCocoaToCarbonFlags(stored.flags) & comparedCarbonFlags) == carbonFlags)
            return true;
    }
    return false;
}

// Both conditions give the pressed image, one alone the rollover image. A button pressed and then
// dragged off therefore shows rollover until the mouse is released.
QString SRRecorderCell::removeImageName() const
{
    QString suffix;
    if (m_mouseDown && m_mouseInsideTrackingArea)
        suffix = QStringLiteral("Pressed");
    else if (m_mouseDown || m_mouseInsideTrackingArea)
        suffix = QStringLiteral("Rollover");
    return QStringLiteral("SRRemoveShortcut") + suffix;
}

void SRRecorderCell::drawWithFrame(
    QPainter &painter, const QRectF &cellFrame, bool showsFirstResponder)
{
    // The drawing methods change pen, brush and font freely; the pair of save and restore keeps
    // that from the caller.
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    if (m_style == 0) {
        drawStyle0(painter, cellFrame);
        if (showsFirstResponder)
            drawFocusRing(painter, cellFrame);
    } else {
        const QRectF inset = cellFrame.adjusted(0.5, 0.5, -0.5, -0.5);
        drawStyle1(painter, cellFrame);
        if (showsFirstResponder)
            drawFocusRing(painter, inset);
    }
    painter.restore();
}

QColor SRRecorderCell::placeholderTextColor()
{
    // The disabled text grey reads at 1.8:1 on the white field; this one at
    // 5.3:1, above what legible text needs (4.5:1).
    return QColor(0x6b, 0x6b, 0x6b);
}

void SRRecorderCell::drawStyle0(QPainter &painter, const QRectF &frame)
{
    const QPalette palette = m_controlView ? m_controlView->palette() : QApplication::palette();
    QRectF whiteArea = frame;
    if (m_isRecording) {
        painter.save();
        painter.setClipPath(capsule(frame));
        QLinearGradient gradient(frame.bottomLeft(), frame.topLeft());
        gradient.setColorAt(0, m_gradientStart);
        gradient.setColorAt(1, m_gradientEnd);
        painter.fillRect(frame, gradient);
        painter.restore();
        // Darkens the background under the pointer by 20 percent (51 of 255), or by 40 percent
        // (102) while the button is pressed.
        if (m_mouseInsideTrackingArea)
            painter.fillPath(capsule(frame), QColor(0, 0, 0, m_mouseDown ? 102 : 51));
        painter.drawPixmap(snapbackRectForFrame(frame).topLeft(),
            SRSharedImageProvider::supportingImageWithName(QStringLiteral("SRSnapback")));
        // Leaves a coloured rim of 2 and room for the snapback button: in a frame 100 wide the
        // white ends at 83, and the button begins at 84.
        whiteArea = QRectF(frame.x() + 2, frame.y() + 2, frame.width() - 19, frame.height() - 4);
    }
    painter.save();
    painter.setClipPath(capsule(whiteArea));
    painter.fillRect(whiteArea, Qt::white);
    painter.restore();
    if (!m_isRecording) {
        painter.setPen(QPen(palette.color(QPalette::Mid), 1));
        // Half a pixel inwards puts the 1 wide line on whole pixels, where it stays sharp.
        painter.drawPath(capsule(frame.adjusted(0.5, 0.5, -0.5, -0.5)));
        if (!_isEmpty() && isEnabled()) {
            painter.drawPixmap(removeButtonRectForFrame(frame).topLeft(),
                SRSharedImageProvider::supportingImageWithName(removeImageName()));
        }
    }

    const bool dimmed = m_isRecording || _isEmpty();
    QFont font = QApplication::font();
    font.setPixelSize(dimmed ? 10 : 11);
    painter.setFont(font);
    painter.setPen(dimmed ? placeholderTextColor() : QColor(Qt::black));
    const QRectF textRect = textRectForFrame(frame);
    // Shortens the text with an ellipsis if it is too wide; rounding the width down keeps it from
    // exceeding the rectangle.
    const QString text = QFontMetrics(font).elidedText(
        displayedText(), Qt::ElideRight, int(std::floor(textRect.width())));
    painter.drawText(textRect, Qt::AlignCenter, text);
}

// Paints two faces stacked one height apart and clips them to the capsule, so that moving both by
// the slide brings one in as the other leaves.
void SRRecorderCell::drawStyle1(QPainter &painter, const QRectF &frame)
{
    const QPalette palette = m_controlView ? m_controlView->palette() : QApplication::palette();
    const QRectF rect = frame.adjusted(0.5, 0.5, -0.5, -0.5);
    const double height = rect.height();

    double recordingAlpha = 1;
    double idleAlpha = 1;
    double slide = m_isRecording ? height : 0;
    // m_isRecording is still false during the slide into recording, so the animation flag is
    // needed to get the recording face drawn.
    const bool sliding = m_isRecording || m_isAnimatingNow;
    if (m_isAnimatingNow) {
        // Halfway, with t at 0.5 and a height of 21, the slide is 10.5 and both faces are half
        // transparent. On the way out the same curve runs backwards through 1 - t.
        const double t = easeInOut(m_transitionProgress);
        recordingAlpha = m_isAnimatingTowardsRecording ? t : 1 - t;
        idleAlpha = 1 - recordingAlpha;
        slide = height * recordingAlpha;
    }
    if (m_comboJustChanged) {
        idleAlpha = 1;
        recordingAlpha = 0;
    }
    // The recording face sits one height below the idle face; both slide up together.
    const QPointF offset(0, -slide);

    painter.setPen(QPen(palette.color(QPalette::Mid), 1));
    painter.setBrush(Qt::white);
    painter.drawPath(capsule(rect));
    painter.save();
    painter.setClipPath(capsule(rect));

    if (sliding) {
        // Moved down one height to its place on the recording face; at full slide the offset takes
        // that back, and the button lands where snapbackRectForFrame() puts it for clicks.
        const QRectF snapback = snapbackRectForFrame(rect).translated(0, height);
        const QRectF box(QPointF(snapback.x() - 1.5, snapback.y() - 5.0) + offset,
            QSizeF(1.3 * snapback.width(), height));
        const bool pressed = m_mouseDown && m_mouseInsideTrackingArea;
        QLinearGradient gradient(box.bottomLeft(), box.topLeft());
        gradient.setColorAt(0,
            QColor::fromRgbF(pressed ? 0.6f : 0.75f, pressed ? 0.6f : 0.75f, pressed ? 0.6f : 0.75f,
                float(recordingAlpha)));
        gradient.setColorAt(1,
            QColor::fromRgbF(pressed ? 0.75f : 0.9f, pressed ? 0.75f : 0.9f, pressed ? 0.75f : 0.9f,
                float(recordingAlpha)));
        painter.setPen(QPen(
            withAlpha(blended(palette.color(QPalette::Mid), Qt::black, 0.2, 1), recordingAlpha),
            1));
        painter.setBrush(gradient);
        painter.drawRect(box);
        painter.setOpacity(recordingAlpha);
        painter.drawPixmap(snapback.topLeft() + offset + QPointF(-0.5, 0),
            SRSharedImageProvider::supportingImageWithName(QStringLiteral("SRSnapback")));
        // Opacity applies to everything painted later, so it is put back before the next part.
        painter.setOpacity(1);
    }
    // While recording at rest, the offset puts this button a full height above the capsule, where
    // the clip hides it.
    if (!_isEmpty() && isEnabled()) {
        painter.setOpacity(idleAlpha);
        painter.drawPixmap(removeButtonRectForFrame(rect).topLeft() + offset,
            SRSharedImageProvider::supportingImageWithName(removeImageName()));
        painter.setOpacity(1);
    }

    QFont font = QApplication::font();
    const QColor dimmedColor = placeholderTextColor();
    if (sliding) {
        font.setPixelSize(10);
        painter.setFont(font);
        painter.setPen(withAlpha(dimmedColor, recordingAlpha));
        painter.drawText(
            rect.translated(offset + QPointF(0, height)), Qt::AlignCenter, recordingText());
    }
    const bool empty = _isEmpty();
    font.setPixelSize(empty ? 10 : 11);
    painter.setFont(font);
    painter.setPen(withAlpha(empty ? dimmedColor : QColor(Qt::black), idleAlpha));
    // A combination just recorded shows at once, without sliding back.
    painter.drawText(
        m_comboJustChanged ? rect : rect.translated(offset), Qt::AlignCenter, idleText());
    painter.restore();
}

void SRRecorderCell::drawFocusRing(QPainter &painter, const QRectF &frame) const
{
    const QPalette palette = m_controlView ? m_controlView->palette() : QApplication::palette();
    painter.setPen(QPen(withAlpha(palette.color(QPalette::Highlight), 0.8), 2));
    painter.setBrush(Qt::NoBrush);
    // The pen is 2 wide and centred on its path, so an inset of 1 puts the ring's outer edge
    // exactly on the frame.
    painter.drawPath(capsule(frame.adjusted(1, 1, -1, -1)));
}
