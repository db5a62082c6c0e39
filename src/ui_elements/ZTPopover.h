#pragma once

#include <QColor>
#include <QPointer>
#include <QWidget>

#include <functional>

// A panel that hangs from what opened it, with a painted arrow pointing there:
// a frameless tool window, not a Qt popup, so it survives an alert or a trip to
// the browser. Escape, a click into another of the program's windows and (when
// transient) the program losing the focus close it, each only when
// shouldClose agrees.
class ZTPopover : public QWidget {
    Q_OBJECT

public:
    enum class Behavior { applicationDefined, transient };

    static constexpr int arrowHeight = 10;
    static constexpr int arrowWidth = 20;
    static constexpr int cornerRadius = 6;

    explicit ZTPopover(QWidget *parent = nullptr);
    ~ZTPopover() override;

    // The view shown, owned by the popover.
    QWidget *contentViewController() const { return m_content; }
    void setContentViewController(QWidget *content);
    void setContentSize(const QSize &size);

    Behavior behavior() const { return m_behavior; }
    void setBehavior(Behavior behavior) { m_behavior = behavior; }

    // Asked before closing on Escape or an outside click; none means yes.
    void setShouldClose(std::function<bool()> shouldClose)
    {
        m_shouldClose = std::move(shouldClose);
    }

    // The colour of the panel and its arrow; the window colour unless set.
    void setBackgroundColor(const QColor &color);

    bool isShown() const { return isVisible(); }
    // Shows the popover below the rectangle (global coordinates) with its arrow
    // at the rectangle's centre, or above it when the screen has no room below.
    void showRelativeToRect(const QRect &globalRect);
    // Asks shouldClose, then closes.
    void performClose();
    // Where the arrow points, after the last showing: up (hanging below) or down.
    bool arrowPointsUp() const { return m_arrowUp; }
    int arrowX() const { return m_arrowX; }

signals:
    void didClose();

protected:
    bool event(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    QPainterPath outline() const;
    void layoutContent();

    QPointer<QWidget> m_content;
    QColor m_backgroundColor;
    Behavior m_behavior = Behavior::applicationDefined;
    std::function<bool()> m_shouldClose;
    bool m_arrowUp = true;
    int m_arrowX = 0;
};
