#pragma once

#include "KeyCombo.h"
#include "SRRecorderCellDelegate.h"

#include <QWidget>

#include <memory>

class SRRecorderCell;
class SRRecorderControlDelegate;

// The control that lets the user record one keyboard shortcut: click it (or
// press Space while it has the focus) and type the combination. A thin view
// around its cell: it routes keyboard, mouse and focus to the cell, forwards
// the cell's properties, and relays the cell's notices to its own delegate with
// itself as the sender. At least 50 pixels wide, always 22 high.
class SRRecorderControl : public QWidget, public SRRecorderCellDelegate {
    Q_OBJECT

public:
    static constexpr int minimumWidth = 50;
    static constexpr int height = 22;

    explicit SRRecorderControl(QWidget *parent = nullptr);
    ~SRRecorderControl() override;

    SRRecorderCell &cell() const { return *m_cell; }
    // Installs another cell; whoever installs it makes the control its delegate.
    void setCell(std::unique_ptr<SRRecorderCell> cell);

    SRRecorderControlDelegate *delegate() const { return m_delegate; }
    void setDelegate(SRRecorderControlDelegate *delegate) { m_delegate = delegate; }

    // Key events while another widget has the focus are not the cell's.
    bool performKeyEquivalent(QKeyEvent *event);

    static quint32 cocoaToCarbonFlags(quint64 cocoaFlags);
    static quint64 carbonToCocoaFlags(quint32 carbonFlags);

    // Forwarded to the cell.
    bool animates() const;
    void setAnimates(bool animates);
    int style() const;
    void setStyle(int style);
    QString keyChars() const;
    QString keyCharsIgnoringModifiers() const;
    quint64 allowedFlags() const;
    void setAllowedFlags(quint64 flags);
    quint64 requiredFlags() const;
    void setRequiredFlags(quint64 flags);
    bool allowsKeyOnly() const;
    bool escapeKeysRecord() const;
    void setAllowsKeyOnly(bool allowsKeyOnly, bool escapeKeysRecord);
    bool canCaptureGlobalHotKeys() const;
    void setCanCaptureGlobalHotKeys(bool can);
    KeyCombo keyCombo() const;
    void setKeyCombo(const KeyCombo &combo);
    QString autosaveName() const;
    void setAutosaveName(const QString &name);
    QString keyComboString() const;
    void resetTrackingRects();

    QSize sizeHint() const override;

    bool shortcutRecorderCellIsKeyCodeAndFlagsTaken(
        SRRecorderCell &cell, qint64 keyCode, quint64 cocoaFlags, QString &reason) override;
    void shortcutRecorderCellKeyComboDidChange(
        SRRecorderCell &cell, const KeyCombo &combo) override;

protected:
    bool event(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void keyReleaseEvent(QKeyEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void changeEvent(QEvent *event) override;
    bool focusNextPrevChild(bool next) override;

private:
    std::unique_ptr<SRRecorderCell> m_cell;
    SRRecorderControlDelegate *m_delegate = nullptr;
};
