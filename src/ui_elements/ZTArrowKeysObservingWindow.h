#pragma once

#include <QPointer>
#include <QWidget>

class ZTArrowKeysObservingWindow;

// Told about the arrow keys pressed anywhere in the window, before the focused
// control sees them. Answers whether it used the key; a used key goes no further.
class ZTArrowKeysObserver {
public:
    virtual ~ZTArrowKeysObserver() = default;
    virtual bool arrowKeyUpPressed(ZTArrowKeysObservingWindow &window) = 0;
    virtual bool arrowKeyDownPressed(ZTArrowKeysObservingWindow &window) = 0;
    virtual bool arrowKeyLeftPressed(ZTArrowKeysObservingWindow &window) = 0;
    virtual bool arrowKeyRightPressed(ZTArrowKeysObservingWindow &window) = 0;
};

// A window that reports the arrow keys to its observer, whichever of its controls
// has the focus (a time field stepped with the arrows while the user types).
class ZTArrowKeysObservingWindow : public QWidget {
    Q_OBJECT

public:
    explicit ZTArrowKeysObservingWindow(QWidget *parent = nullptr, Qt::WindowFlags flags = {});
    ~ZTArrowKeysObservingWindow() override;

    // Not owned; the observer clears itself before it goes.
    ZTArrowKeysObserver *arrowKeysObserver() const { return m_observer; }
    void setArrowKeysObserver(ZTArrowKeysObserver *observer) { m_observer = observer; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    ZTArrowKeysObserver *m_observer = nullptr;
};
