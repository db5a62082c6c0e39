/*
 * Feeds a Qt widget's keyboard, mouse, focus and paint events to the recorder cell it owns, and
 * passes the cell's question and change notice on to the delegate with itself as sender. The
 * constructor installs a first cell because the other methods use m_cell without a null check.
 * Modifier keys travel to the cell as flag changes, other keys as key equivalents. During a
 * recording, event() and focusNextPrevChild() keep shortcuts and Tab from being consumed first.
 * Hiding or disabling the control, swapping the cell or destroying the control aborts the
 * recording.
 */
#include "SRRecorderControl.h"

#include "SRModifierFlags.h"
#include "SRRecorderCell.h"
#include "SRRecorderControlDelegate.h"

#include <QKeyEvent>
#include <QPainter>

namespace {

// The modifier a modifier key stands for; none for other keys.
Qt::KeyboardModifiers modifierOfKey(int key)
{
    // Both Super keys count as Meta. A key not listed, AltGr included, gives no modifier and is
    // handled as an ordinary key.
    switch (key) {
    case Qt::Key_Shift:
        return Qt::ShiftModifier;
    case Qt::Key_Control:
        return Qt::ControlModifier;
    case Qt::Key_Alt:
        return Qt::AltModifier;
    case Qt::Key_Meta:
    case Qt::Key_Super_L:
    case Qt::Key_Super_R:
        return Qt::MetaModifier;
    default:
        return Qt::NoModifier;
    }
}

} // namespace

SRRecorderControl::SRRecorderControl(QWidget *parent)
    : QWidget(parent)
{
    setFocusPolicy(Qt::StrongFocus);
    // Without tracking, Qt sends moves only while a button is down, and the cell would get no
    // mouseMoved().
    setMouseTracking(true);
    setMinimumWidth(minimumWidth);
    setFixedHeight(height);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    auto cell = std::make_unique<SRRecorderCell>();
    // setCell() does not touch the delegate, so it is set here before the cell is installed.
    cell->setDelegate(this);
    setCell(std::move(cell));
}

SRRecorderControl::~SRRecorderControl()
{
    // Done while the members still exist: the cell's delegate is this control, so a notice sent
    // during the abort would come back through it.
    m_cell->abortRecording();
}

void SRRecorderControl::setCell(std::unique_ptr<SRRecorderCell> cell)
{
    // There is no cell yet on the constructor's call; later, the old cell ends its recording
    // before it is replaced.
    if (m_cell)
        m_cell->abortRecording();
    // The old cell is destroyed here, so references obtained from cell() end with it. The new one
    // must not be null, as it is used at once.
    m_cell = std::move(cell);
    m_cell->setControlView(this);
    m_cell->systemColorsDidChange();
}

bool SRRecorderControl::performKeyEquivalent(QKeyEvent *event)
{
    if (!hasFocus())
        return false;
    return m_cell->performKeyEquivalent(*event);
}

quint32 SRRecorderControl::cocoaToCarbonFlags(quint64 cocoaFlags)
{
    return SRCocoaToCarbonFlags(cocoaFlags);
}

quint64 SRRecorderControl::carbonToCocoaFlags(quint32 carbonFlags)
{
    return SRCarbonToCocoaFlags(carbonFlags);
}

bool SRRecorderControl::animates() const
{
    return m_cell->animates();
}
void SRRecorderControl::setAnimates(bool animates)
{
    m_cell->setAnimates(animates);
}
int SRRecorderControl::style() const
{
    return m_cell->style();
}
void SRRecorderControl::setStyle(int style)
{
    m_cell->setStyle(style);
}
QString SRRecorderControl::keyChars() const
{
    return m_cell->keyChars();
}
QString SRRecorderControl::keyCharsIgnoringModifiers() const
{
    return m_cell->keyCharsIgnoringModifiers();
}
quint64 SRRecorderControl::allowedFlags() const
{
    return m_cell->allowedFlags();
}
void SRRecorderControl::setAllowedFlags(quint64 flags)
{
    m_cell->setAllowedFlags(flags);
}
quint64 SRRecorderControl::requiredFlags() const
{
    return m_cell->requiredFlags();
}
void SRRecorderControl::setRequiredFlags(quint64 flags)
{
    m_cell->setRequiredFlags(flags);
}
bool SRRecorderControl::allowsKeyOnly() const
{
    return m_cell->allowsKeyOnly();
}
bool SRRecorderControl::escapeKeysRecord() const
{
    return m_cell->escapeKeysRecord();
}
void SRRecorderControl::setAllowsKeyOnly(bool allowsKeyOnly, bool escapeKeysRecord)
{
    m_cell->setAllowsKeyOnly(allowsKeyOnly, escapeKeysRecord);
}
bool SRRecorderControl::canCaptureGlobalHotKeys() const
{
    return m_cell->canCaptureGlobalHotKeys();
}
void SRRecorderControl::setCanCaptureGlobalHotKeys(bool can)
{
    m_cell->setCanCaptureGlobalHotKeys(can);
}
KeyCombo SRRecorderControl::keyCombo() const
{
    return m_cell->keyCombo();
}
void SRRecorderControl::setKeyCombo(const KeyCombo &combo)
{
    m_cell->setKeyCombo(combo);
}
QString SRRecorderControl::autosaveName() const
{
    return m_cell->autosaveName();
}
void SRRecorderControl::setAutosaveName(const QString &name)
{
    m_cell->setAutosaveName(name);
}
QString SRRecorderControl::keyComboString() const
{
    return m_cell->keyComboString();
}
void SRRecorderControl::resetTrackingRects()
{
    m_cell->resetTrackingRects();
}

QSize SRRecorderControl::sizeHint() const
{
    // height is the class's own constant, which hides QWidget::height(), so the hint does not
    // depend on the current geometry.
    return QSize(160, height);
}

bool SRRecorderControl::shortcutRecorderCellIsKeyCodeAndFlagsTaken(
    SRRecorderCell &, qint64 keyCode, quint64 cocoaFlags, QString &reason)
{
    // Without a delegate nothing is refused. The delegate may fill the reason, which goes straight
    // back to the cell.
    return m_delegate
        && m_delegate->shortcutRecorderIsKeyCodeAndFlagsTaken(*this, keyCode, cocoaFlags, reason);
}

void SRRecorderControl::shortcutRecorderCellKeyComboDidChange(
    SRRecorderCell &, const KeyCombo &combo)
{
    if (m_delegate)
        m_delegate->shortcutRecorderKeyComboDidChange(*this, combo);
}

bool SRRecorderControl::event(QEvent *event)
{
    // While recording every key is the shortcut's: no menu shortcut, no Tab
    // focus change takes it first.
    if (event->type() == QEvent::ShortcutOverride && m_cell->isRecording()) {
        // Accepting the override makes Qt deliver the key as an ordinary key press, which reaches
        // keyPressEvent(), instead of firing a matching shortcut.
        event->accept();
        return true;
    }
    return QWidget::event(event);
}

void SRRecorderControl::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    m_cell->drawWithFrame(painter, QRectF(rect()), hasFocus());
}

void SRRecorderControl::keyPressEvent(QKeyEvent *event)
{
    // A modifier key updates the cell's flags and stops here. With Control held, pressing Shift
    // hands the cell Control and Shift together.
    const Qt::KeyboardModifiers modifier = modifierOfKey(event->key());
    if (modifier != Qt::NoModifier) {
        // Key events carry the modifiers held before the key went down.
        m_cell->flagsChanged(event->modifiers() | modifier);
        return;
    }
    // A key the cell declines goes to QWidget, which by default ignores the event so that it can
    // travel on to the parent.
    if (!m_cell->performKeyEquivalent(*event))
        QWidget::keyPressEvent(event);
}

void SRRecorderControl::keyReleaseEvent(QKeyEvent *event)
{
    const Qt::KeyboardModifiers modifier = modifierOfKey(event->key());
    if (modifier != Qt::NoModifier) {
        // The released key may still be among the event's modifiers, so it is masked out: with
        // Control and Shift down, letting go of Shift leaves Control.
        m_cell->flagsChanged(event->modifiers() & ~modifier);
        return;
    }
    QWidget::keyReleaseEvent(event);
}

void SRRecorderControl::focusInEvent(QFocusEvent *event)
{
    QWidget::focusInEvent(event);
    m_cell->becomeFirstResponder();
}

void SRRecorderControl::focusOutEvent(QFocusEvent *event)
{
    QWidget::focusOutEvent(event);
    m_cell->resignFirstResponder();
}

void SRRecorderControl::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    m_cell->mousePressed(event->position(), QRectF(rect()));
}

void SRRecorderControl::mouseMoveEvent(QMouseEvent *event)
{
    // A move event has no button() of its own; the held buttons() tell a drag from a hover.
    if (event->buttons() & Qt::LeftButton)
        m_cell->mouseDragged(event->position(), QRectF(rect()));
    else
        m_cell->mouseMoved(event->position(), QRectF(rect()));
}

void SRRecorderControl::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton) {
        QWidget::mouseReleaseEvent(event);
        return;
    }
    m_cell->mouseReleased(event->position(), QRectF(rect()));
}

void SRRecorderControl::leaveEvent(QEvent *event)
{
    QWidget::leaveEvent(event);
    m_cell->mouseExited();
}

void SRRecorderControl::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    m_cell->resetTrackingRects();
}

void SRRecorderControl::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    // A hidden control receives no more keys, so a recording left open could not be finished.
    m_cell->abortRecording();
}

void SRRecorderControl::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    // The event comes for enabling as well, hence the isEnabled() check. The tracking reset below
    // runs in both directions.
    if (event->type() == QEvent::EnabledChange && !isEnabled())
        m_cell->abortRecording();
    if (event->type() == QEvent::PaletteChange)
        m_cell->systemColorsDidChange();
    if (event->type() == QEvent::EnabledChange || event->type() == QEvent::ParentChange)
        m_cell->resetTrackingRects();
}

bool SRRecorderControl::focusNextPrevChild(bool next)
{
    // False tells QWidget that the focus did not move, so Tab goes on to keyPressEvent() and can
    // be recorded.
    if (m_cell->isRecording())
        return false;
    return QWidget::focusNextPrevChild(next);
}
