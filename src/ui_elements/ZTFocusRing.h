#pragma once

#include <QPointer>
#include <QWidget>

// A ring drawn around whichever control of its window has the keyboard focus,
// so moving through the window with Tab shows where the keys go. It lies over
// the window's content and takes no mouse events. The custom-drawn controls
// draw no focus of their own.
class ZTFocusRing : public QWidget {
    Q_OBJECT

public:
    // Follows the focus among the descendants of the window.
    explicit ZTFocusRing(QWidget *window);

    // The control the ring surrounds, or none while it is hidden.
    QWidget *target() const { return m_target; }
    static QColor ringColor();

protected:
    void paintEvent(QPaintEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void focusChanged(QWidget *now);
    void place();

    QPointer<QWidget> m_target;
};
