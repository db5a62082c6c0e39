#pragma once

#include <QColor>
#include <QPointer>
#include <QWidget>

#include <functional>

// A panel that hangs from what opened it, with a painted arrow pointing there:
// a frameless tool window, not a Qt popup, so it survives an alert or a trip to
// the browser. Escape, a click into another of the program's windows and (when
// transient) the program losing the focus or an Escape in another of its
// windows close it, each only when shouldClose agrees. Shown, it takes the keys.
class ZTPopover : public QWidget {
    Q_OBJECT

public:
    enum class Behavior { applicationDefined, transient };
    // The side of the anchor the popover opens on.
    enum class Edge { below, right };
    // The side of the popover its arrow sits on.
    enum class ArrowSide { top, bottom, left, right };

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

    // A press on the widget (the button that opens and closes the popover) is
    // not a click outside: the widget's own action decides.
    void setAnchor(QWidget *anchor) { m_anchor = anchor; }

    // The colour of the panel and its arrow; the window colour unless set.
    void setBackgroundColor(const QColor &color);

    bool isShown() const { return isVisible(); }
    // Shows the popover below the rectangle (global coordinates) with its arrow
    // at the rectangle's centre, or above it when the screen has no room below;
    // to its right, or left when there is no room, for Edge::right. Where
    // neither above nor below has room, it opens beside the rectangle, its arrow
    // still at the centre. A new content size places it afresh by the same rule.
    void showRelativeToRect(const QRect &globalRect, Edge edge = Edge::below);
    // The same for a widget, followed when its window moves.
    void showRelativeToWidget(QWidget *view, Edge edge = Edge::below);
    // Asks shouldClose, then closes.
    void performClose();
    // Gives up what the popover holds and closes it, as Escape does, without
    // asking: the program quits.
    void cancel();
    // Where the arrow points, after the last showing: up (hanging below) or down.
    bool arrowPointsUp() const { return m_arrowSide == ArrowSide::top; }
    ArrowSide arrowSide() const { return m_arrowSide; }
    // The arrow's tip along its side: x on the top or bottom, y on the left or right.
    int arrowX() const { return m_arrowOffset; }
    int arrowY() const { return m_arrowOffset; }

signals:
    void didClose();
    // Escape was pressed: what the popover holds is given up, not kept.
    void cancelRequested();

protected:
    bool event(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    QPainterPath outline() const;
    // The panel without the arrow's strip.
    QRect bodyRect() const;
    void layoutContent();
    // Sizes and moves the popover for the rectangle or widget it was last shown at.
    void place();
    void showPlaced();
    QRect anchorRect();

    QPointer<QWidget> m_content;
    QPointer<QWidget> m_anchor;
    // What the popover was last shown at: a widget, or else a rectangle; for a
    // widget, its global rectangle when last placed.
    QPointer<QWidget> m_positioningView;
    QRect m_positioningRect;
    Edge m_edge = Edge::below;
    QColor m_backgroundColor;
    Behavior m_behavior = Behavior::applicationDefined;
    std::function<bool()> m_shouldClose;
    QSize m_contentSize;
    ArrowSide m_arrowSide = ArrowSide::top;
    int m_arrowOffset = 0;
};
