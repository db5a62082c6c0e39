#pragma once

#include "KeyCombo.h"
#include "SRValidator.h"
#include "SRValidatorDelegate.h"

#include <QColor>
#include <QObject>
#include <QPointer>
#include <QRectF>
#include <QSet>
#include <QString>
#include <QTimer>
#include <QVariantMap>
#include <QWidget>

#include <optional>

class QKeyEvent;
class QPainter;
class SRRecorderCellDelegate;

// The recording logic and look behind a shortcut recorder control: holds one
// key combination, records a new one from the keyboard, filters its modifiers
// by the allowed and required sets, keeps it in the user defaults under
// "ShortcutRecorder <autosave name>", and draws itself in one of two styles.
//
// It works without a control too (the hot-key manager only loads stored
// combinations with it). Main thread only.
class SRRecorderCell : public QObject, public SRValidatorDelegate {
    Q_OBJECT

public:
    // The grey of the placeholder ("Click to record shortcut") and of the
    // recording hint: legible on the white field.
    static QColor placeholderTextColor();
    explicit SRRecorderCell(QObject *parent = nullptr);
    ~SRRecorderCell() override;

    // The view the cell draws in and takes the keyboard with; may be none.
    QWidget *controlView() const { return m_controlView; }
    void setControlView(QWidget *view) { m_controlView = view; }

    // Enabled when its control is, or on its own without one.
    bool isEnabled() const;
    void setEnabled(bool enabled);

    KeyCombo keyCombo() const { return m_keyCombo; }
    // Stores the combination with filtered flags, forgets the typed characters,
    // tells the delegate and saves.
    void setKeyCombo(const KeyCombo &combo);

    quint64 allowedFlags() const { return m_allowedFlags; }
    void setAllowedFlags(quint64 flags);
    quint64 requiredFlags() const { return m_requiredFlags; }
    void setRequiredFlags(quint64 flags);
    bool allowsKeyOnly() const { return m_allowsKeyOnly; }
    bool escapeKeysRecord() const { return m_escapeKeysRecord; }
    void setAllowsKeyOnly(bool allowsKeyOnly, bool escapeKeysRecord);
    bool canCaptureGlobalHotKeys() const { return m_globalHotKeys; }
    void setCanCaptureGlobalHotKeys(bool can) { m_globalHotKeys = can; }

    // Neither loads nor saves; call _loadKeyCombo() after setting it.
    QString autosaveName() const { return m_autosaveName; }
    void setAutosaveName(const QString &name) { m_autosaveName = name; }

    SRRecorderCellDelegate *delegate() const { return m_delegate; }
    void setDelegate(SRRecorderCellDelegate *delegate) { m_delegate = delegate; }

    // Style 1 slides between the idle and the recording face when animating.
    bool animates() const { return m_isAnimating; }
    void setAnimates(bool animates) { m_isAnimating = animates; }
    int style() const { return m_style; }
    void setStyle(int style);
    static bool styleSupportsAnimation(int style) { return style == 1; }

    // Empty when there is no combination; else modifier names and key name ("Shift+Meta+K").
    QString keyComboString() const;
    QString keyChars() const;
    QString keyCharsIgnoringModifiers() const;

    bool isRecording() const { return m_isRecording; }
    bool isAnimatingNow() const { return m_isAnimatingNow; }
    double transitionProgress() const { return m_transitionProgress; }
    quint64 recordingFlags() const { return m_recordingFlags; }
    bool comboJustChanged() const { return m_comboJustChanged; }
    bool mouseInsideTrackingArea() const { return m_mouseInsideTrackingArea; }
    bool isMouseDown() const { return m_mouseDown; }
    SRValidator &validator() { return m_validator; }

    // Key events from the control. Returns whether the cell used the event.
    bool performKeyEquivalent(const QKeyEvent &event);
    // The modifier keys held now.
    void flagsChanged(Qt::KeyboardModifiers modifiers);
    bool becomeFirstResponder();
    bool resignFirstResponder();
    // Ends recording at once, without a transition (the control is hidden,
    // disabled or going away).
    void abortRecording();

    // The mouse, in the control's coordinates, over the cell frame.
    void mousePressed(const QPointF &location, const QRectF &cellFrame);
    void mouseDragged(const QPointF &location, const QRectF &cellFrame);
    void mouseReleased(const QPointF &location, const QRectF &cellFrame);
    // Hover over the current button follows the pointer.
    void mouseMoved(const QPointF &location, const QRectF &cellFrame);
    void mouseExited();
    void resetTrackingRects();

    // Where the buttons are; the remove button is an empty rectangle when the
    // cell is empty or disabled.
    QRectF removeButtonRectForFrame(const QRectF &cellFrame) const;
    QRectF snapbackRectForFrame(const QRectF &cellFrame) const;
    QRectF currentButtonRectForFrame(const QRectF &cellFrame) const;
    // Where the text of style 0 goes.
    QRectF textRectForFrame(const QRectF &cellFrame) const;
    // The text shown now, and those of the two faces.
    QString displayedText() const;
    QString recordingText() const;
    QString idleText() const;

    void drawWithFrame(QPainter &painter, const QRectF &cellFrame, bool showsFirstResponder);
    // Rebuilds the recording background from the palette.
    void systemColorsDidChange();

    // The transitions between idle and recording.
    void _startRecordingTransition();
    void _endRecordingTransition();
    void _transitionTick();

    void _saveKeyCombo();
    void _loadKeyCombo();
    static QString _defaultsKeyForAutosaveName(const QString &name);
    // A stored entry read as _loadKeyCombo reads it, flags unfiltered.
    static KeyCombo keyComboFromDefaultsEntry(const QVariant &entry);
    // What of a stored entry that read cannot use, so that the combination
    // would be lost: the key inside the entry (empty for the entry itself) and
    // what it should hold, in plain words. Nothing when the entry is usable or
    // there is none.
    struct UnreadablePart {
        QString field;
        QString expected;
    };
    static std::optional<UnreadablePart> unreadablePartOfDefaultsEntry(const QVariant &entry);

    bool shortcutValidatorIsKeyCodeAndFlagsTaken(
        SRValidator &validator, qint64 keyCode, quint64 cocoaFlags, QString &reason) override;

private:
    quint64 _filteredCocoaFlags(quint64 flags) const;
    bool _validModifierFlags(quint64 flags) const;
    quint32 _filteredCocoaToCarbonFlags(quint64 flags) const;
    bool _isEmpty() const;
    bool _effectiveIsAnimating() const;
    void _startRecording();
    void _endRecording();
    void _createGradient();
    void stopRecording();
    void tellDelegateKeyComboDidChange();
    void redisplay() const;
    void takeKeyboard();
    void releaseKeyboard();
    bool isStoredByAnotherRecorder(qint64 keyCode, quint64 cocoaFlags) const;
    QString removeImageName() const;
    void drawStyle0(QPainter &painter, const QRectF &frame);
    void drawStyle1(QPainter &painter, const QRectF &frame);
    void drawFocusRing(QPainter &painter, const QRectF &frame) const;

    QPointer<QWidget> m_controlView;
    bool m_isEnabled = true;
    QColor m_gradientStart;
    QColor m_gradientEnd;
    QString m_autosaveName;
    bool m_isRecording = false;
    bool m_mouseInsideTrackingArea = false;
    bool m_mouseDown = false;
    int m_style = 0;
    bool m_isAnimating = false;
    double m_transitionProgress = 0;
    bool m_isAnimatingNow = false;
    bool m_isAnimatingTowardsRecording = false;
    bool m_comboJustChanged = false;
    KeyCombo m_keyCombo;
    bool m_hasKeyChars = false;
    QString m_keyChars;
    QString m_keyCharsIgnoringModifiers;
    quint64 m_allowedFlags;
    quint64 m_requiredFlags = 0;
    quint64 m_recordingFlags = 0;
    bool m_allowsKeyOnly = false;
    bool m_escapeKeysRecord = false;
    QSet<qint64> m_cancelCharacterSet;
    SRValidator m_validator;
    SRRecorderCellDelegate *m_delegate = nullptr;
    bool m_globalHotKeys = false;
    bool m_holdsKeyboard = false;
    bool m_isShowingAlert = false;
    QTimer m_tickTimer;
};
