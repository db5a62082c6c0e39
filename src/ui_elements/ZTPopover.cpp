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
    resize(size.width(), size.height() + arrowHeight);
    layoutContent();
}

void ZTPopover::layoutContent()
{
    if (!m_content)
        return;
    const int top = m_arrowUp ? arrowHeight : 0;
    m_content->setGeometry(0, top, width(), height() - arrowHeight);
}

void ZTPopover::showRelativeToRect(const QRect &globalRect)
{
    QScreen *screen = QGuiApplication::screenAt(globalRect.center());
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    const QRect available = screen ? screen->availableGeometry() : QRect(0, 0, 1 << 16, 1 << 16);

    const int anchorX = globalRect.center().x();
    int x = anchorX - width() / 2;
    x = qBound(available.left(), x, qMax(available.left(), available.right() + 1 - width()));
    // A tray at the bottom of the screen: open upwards.
    m_arrowUp = globalRect.bottom() + 1 + height() <= available.bottom() + 1
        || globalRect.top() - height() < available.top();
    const int y = m_arrowUp ? globalRect.bottom() + 1 : globalRect.top() - height();
    const int margin = cornerRadius + arrowWidth / 2;
    m_arrowX = qBound(margin, anchorX - x, qMax(margin, width() - margin));

    layoutContent();
    setMask(QRegion(outline().toFillPolygon().toPolygon()));
    move(x, y);
    show();
    raise();
    activateWindow();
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

QPainterPath ZTPopover::outline() const
{
    const int top = m_arrowUp ? arrowHeight : 0;
    const QRectF body(0, top, width(), height() - arrowHeight);
    QPainterPath path;
    path.addRoundedRect(body, cornerRadius, cornerRadius);
    QPainterPath arrow;
    const qreal tipY = m_arrowUp ? 0 : height();
    const qreal baseY = m_arrowUp ? arrowHeight + 1 : height() - arrowHeight - 1;
    arrow.moveTo(m_arrowX - arrowWidth / 2.0, baseY);
    arrow.lineTo(m_arrowX, tipY);
    arrow.lineTo(m_arrowX + arrowWidth / 2.0, baseY);
    arrow.closeSubpath();
    return path.united(arrow);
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
    if (event->type() == QEvent::MouseButtonPress && isVisible() && watched->isWidgetType()) {
        auto *widget = static_cast<QWidget *>(watched);
        // An alert keeps the popover; so does anything opened from it.
        if (!belongsTo(widget, this) && !QApplication::activeModalWidget())
            performClose();
    }
    return QWidget::eventFilter(watched, event);
}
