#include "ZTPopover.h"

#include <QApplication>
#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>
#include <QTimer>

namespace {

// Whether the widget lives in the window or in a window opened from it (the
// search field's results, a menu of one of its buttons).
bool belongsTo(const QWidget *widget, const QWidget *window)
{
    for (const QWidget *w = widget; w; w = w->parentWidget()) {
        if (w == window)
            return true;
    }
    return false;
}

} // namespace

ZTPopover::ZTPopover(QWidget *parent)
    : QWidget(parent, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint)
{
    setAttribute(Qt::WA_TranslucentBackground);
    setObjectName(QStringLiteral("ZTPopover"));
    qApp->installEventFilter(this);
}

ZTPopover::~ZTPopover()
{
    if (qApp)
        qApp->removeEventFilter(this);
}

void ZTPopover::setContentViewController(QWidget *content)
{
    if (m_content == content)
        return;
    delete m_content.data();
    m_content = content;
    if (content) {
        content->setParent(this);
        content->show();
        setContentSize(content->size());
    }
}

void ZTPopover::setBackgroundColor(const QColor &color)
{
    m_backgroundColor = color;
    update();
}

void ZTPopover::setContentSize(const QSize &size)
{
    m_contentSize = size;
    // A form of another height still hangs from what opened the popover.
    if (isVisible()) {
        place();
        return;
    }
    const bool beside = m_arrowSide == ArrowSide::left || m_arrowSide == ArrowSide::right;
    resize(size + (beside ? QSize(arrowHeight, 0) : QSize(0, arrowHeight)));
    layoutContent();
}

QRect ZTPopover::bodyRect() const
{
    switch (m_arrowSide) {
    case ArrowSide::top:
        return QRect(0, arrowHeight, width(), height() - arrowHeight);
    case ArrowSide::bottom:
        return QRect(0, 0, width(), height() - arrowHeight);
    case ArrowSide::left:
        return QRect(arrowHeight, 0, width() - arrowHeight, height());
    case ArrowSide::right:
        break;
    }
    return QRect(0, 0, width() - arrowHeight, height());
}

void ZTPopover::layoutContent()
{
    if (m_content)
        m_content->setGeometry(bodyRect());
}

namespace {

struct Placement {
    QRect frame;
    ZTPopover::ArrowSide side = ZTPopover::ArrowSide::top;
    int arrowOffset = 0;
    // Clear of the anchor: neither covers it nor leaves its arrow off it.
    bool clear = false;
};

// The popover of that content size on one edge of the anchor: after it (below,
// right), or before it when there is no room after. Beside the anchor is below
// it with x and y swapped.
Placement placementOn(
    ZTPopover::Edge edge, const QRect &globalRect, const QRect &available, const QSize &content)
{
    const bool beside = edge == ZTPopover::Edge::right;
    const auto swapped = [beside](const QRect &r) {
        return beside ? QRect(r.y(), r.x(), r.height(), r.width()) : r;
    };
    const QRect anchor = swapped(globalRect);
    const QRect room = swapped(available);
    QSize extent = swapped(QRect(QPoint(), content)).size();
    extent.rheight() += ZTPopover::arrowHeight;
    // Never taller (or, beside, wider) than the screen it opens on.
    extent.setHeight(qMin(extent.height(), room.height()));

    const int margin = ZTPopover::cornerRadius + ZTPopover::arrowWidth / 2;
    const int anchorMiddle = anchor.center().x();
    int across = anchorMiddle - extent.width() / 2;
    across = qBound(room.left(), across, qMax(room.left(), room.right() + 1 - extent.width()));
    const bool roomAfter = anchor.bottom() + 1 + extent.height() <= room.bottom() + 1;
    const bool roomBefore = anchor.top() - extent.height() >= room.top();
    // No room after the anchor (a tray at the bottom, a button at the right
    // edge of the screen): open before it.
    const bool after = roomAfter || !roomBefore;
    // Where neither side has room, it covers part of the anchor rather than
    // leaving its bottom off the screen.
    const int along =
        qBound(room.top(), after ? anchor.bottom() + 1 : anchor.top() - extent.height(),
            qMax(room.top(), room.bottom() + 1 - extent.height()));
    const int tip = anchorMiddle - across;

    Placement placement;
    placement.arrowOffset = qBound(margin, tip, qMax(margin, extent.width() - margin));
    placement.clear =
        (roomAfter || roomBefore) && extent.width() <= room.width() && placement.arrowOffset == tip;
    if (beside)
        placement.side = after ? ZTPopover::ArrowSide::left : ZTPopover::ArrowSide::right;
    else
        placement.side = after ? ZTPopover::ArrowSide::top : ZTPopover::ArrowSide::bottom;
    placement.frame = swapped(QRect(QPoint(across, along), extent));
    return placement;
}

} // namespace

void ZTPopover::showRelativeToRect(const QRect &globalRect, Edge edge)
{
    m_positioningView = nullptr;
    m_positioningRect = globalRect;
    m_edge = edge;
    showPlaced();
}

void ZTPopover::showRelativeToWidget(QWidget *view, Edge edge)
{
    m_positioningView = view;
    m_edge = edge;
    showPlaced();
}

void ZTPopover::showPlaced()
{
    place();
    show();
    raise();
    activateWindow();
    // The keys come here at once, also where the content names no control
    // to take them.
    if (!m_content || m_content->isAncestorOf(focusWidget()))
        return;
    for (QWidget *control = m_content->nextInFocusChain();
         control != m_content && m_content->isAncestorOf(control);
         control = control->nextInFocusChain()) {
        if ((control->focusPolicy() & Qt::TabFocus) && control->isVisibleTo(this)
            && control->isEnabled()) {
            control->setFocus(Qt::PopupFocusReason);
            return;
        }
    }
}

QRect ZTPopover::anchorRect()
{
    // Kept at each placing: a widget that goes while the popover is shown
    // leaves it pointing where the widget was.
    if (m_positioningView)
        m_positioningRect =
            QRect(m_positioningView->mapToGlobal(QPoint(0, 0)), m_positioningView->size());
    return m_positioningRect;
}

void ZTPopover::place()
{
    const QRect globalRect = anchorRect();
    QScreen *screen = QGuiApplication::screenAt(globalRect.center());
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    const QRect available = screen ? screen->availableGeometry() : QRect(0, 0, 1 << 16, 1 << 16);
    const QSize content = m_contentSize.isValid() ? m_contentSize : bodyRect().size();
    Placement placement = placementOn(m_edge, globalRect, available, content);
    // Too tall for either side of a button: beside it, the popover slides
    // along the screen while its arrow stays on the button.
    if (!placement.clear && m_edge == Edge::below) {
        const Placement beside = placementOn(Edge::right, globalRect, available, content);
        if (beside.clear)
            placement = beside;
    }
    m_arrowSide = placement.side;
    m_arrowOffset = placement.arrowOffset;
    setGeometry(placement.frame);
    layoutContent();
    setMask(QRegion(outline().toFillPolygon().toPolygon()));
    update();
}

void ZTPopover::performClose()
{
    if (!isVisible())
        return;
    if (m_shouldClose && !m_shouldClose())
        return;
    hide();
}

void ZTPopover::cancel()
{
    if (!isVisible())
        return;
    emit cancelRequested();
    hide();
}

QPainterPath ZTPopover::outline() const
{
    QPainterPath path;
    path.addRoundedRect(QRectF(bodyRect()), cornerRadius, cornerRadius);
    // The tip on the popover's edge, the base a pixel into the body so the two join.
    const qreal tip = m_arrowOffset;
    const qreal half = arrowWidth / 2.0;
    QPolygonF arrow;
    switch (m_arrowSide) {
    case ArrowSide::top:
        arrow << QPointF(tip - half, arrowHeight + 1) << QPointF(tip, 0)
              << QPointF(tip + half, arrowHeight + 1);
        break;
    case ArrowSide::bottom:
        arrow << QPointF(tip - half, height() - arrowHeight - 1) << QPointF(tip, height())
              << QPointF(tip + half, height() - arrowHeight - 1);
        break;
    case ArrowSide::left:
        arrow << QPointF(arrowHeight + 1, tip - half) << QPointF(0, tip)
              << QPointF(arrowHeight + 1, tip + half);
        break;
    case ArrowSide::right:
        arrow << QPointF(width() - arrowHeight - 1, tip - half) << QPointF(width(), tip)
              << QPointF(width() - arrowHeight - 1, tip + half);
        break;
    }
    QPainterPath arrowPath;
    arrowPath.addPolygon(arrow);
    arrowPath.closeSubpath();
    return path.united(arrowPath);
}

void ZTPopover::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillPath(outline(),
        m_backgroundColor.isValid() ? m_backgroundColor : palette().color(QPalette::Window));
}

void ZTPopover::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    layoutContent();
    if (isVisible())
        setMask(QRegion(outline().toFillPolygon().toPolygon()));
}

void ZTPopover::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    emit didClose();
}

void ZTPopover::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Escape) {
        // Escape gives up what the popover holds; its controller hears it first.
        emit cancelRequested();
        performClose();
        return;
    }
    QWidget::keyPressEvent(event);
}

bool ZTPopover::event(QEvent *event)
{
    if (event->type() == QEvent::WindowDeactivate && m_behavior == Behavior::transient) {
        // Decided once the focus has settled: gone to another program, or to
        // none of the windows of this one.
        QTimer::singleShot(0, this, [this] {
            if (QApplication::activeModalWidget())
                return;
            if (!QApplication::activeWindow())
                performClose();
        });
    }
    return QWidget::event(event);
}

bool ZTPopover::eventFilter(QObject *watched, QEvent *event)
{
    // A transient popover also goes on an Escape meant for the window it
    // hangs from: the keys may stay there when the desktop keeps the focus.
    if (event->type() == QEvent::KeyPress && isVisible() && m_behavior == Behavior::transient
        && watched->isWidgetType() && static_cast<QKeyEvent *>(event)->key() == Qt::Key_Escape
        && !QApplication::activeModalWidget()) {
        const QWidget *window = static_cast<QWidget *>(watched)->window();
        if (window != this && window->windowType() != Qt::Popup) {
            emit cancelRequested();
            performClose();
            return true;
        }
    }
    // The window of the widget it hangs from moved (the user, or the window
    // manager placing a window just shown): the popover goes with it.
    if (event->type() == QEvent::Move && isVisible() && m_positioningView
        && watched == m_positioningView->window())
        place();
    if (event->type() == QEvent::MouseButtonPress && isVisible() && watched->isWidgetType()) {
        auto *widget = static_cast<QWidget *>(watched);
        // An alert keeps the popover; so does anything opened from it, and a
        // menu: the item chosen there decides.
        const bool outside = !belongsTo(widget, this) && !(m_anchor && belongsTo(widget, m_anchor))
            && widget->window()->windowType() != Qt::Popup;
        if (outside && !QApplication::activeModalWidget())
            performClose();
    }
    return QWidget::eventFilter(watched, event);
}
