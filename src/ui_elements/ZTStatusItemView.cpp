/*
 * Draws the tray badge and keeps its tool tip and context menu in step with the timer, the current
 * project and synchronization. Ticks pass through setTimeString and touch the tool tip alone;
 * notifications and spinner steps go through refresh, which updates icon and tool tip. Both
 * updates compare with what was last handed to the tray item and skip equal values. The icon is a
 * lazy engine that calls back into badgeImage for the size asked. The spinner timer doubles as the
 * sign that a synchronization is running.
 */
#include "ZTStatusItemView.h"

#include "ZTStatusItemController.h"
#include "ZTTextFitter.h"

#include "core/ZTLocalized.h"
#include "core/ZTMenuManager.h"
#include "core/ZTPreferenceKeys.h"
#include "core/integrations/center/ZTIntegrationCenter.h"
#include "core/integrations/helper/ZTIntegrationProject.h"
#include "ui/ZTMainThreadObserver.h"
#include "ui/ZTQtMenuBuilder.h"
#include "ui/ZTTimerMenuItems.h"

#include "ztcore/ZTMenu.h"
#include "ztcore/ZTPreferences.h"

#include <QApplication>
#include <QGuiApplication>
#include <QHash>
#include <QHelpEvent>
#include <QIcon>
#include <QIconEngine>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>
#include <QTimer>

namespace {

bool showsSeconds()
{
    // The stored preference is the negative one, so a true value means no seconds.
    return !ZTPreferences::shared().boolean(ZTPreferenceKeys::DontShowSecondsInMenuBar());
}

// Left clicks mean nothing while an alert or another modal window is up.
bool isRunningModal()
{
    return QApplication::activeModalWidget() != nullptr;
}

// The badge drawn at the sizes the tray asks for, when it asks: a tray shows
// one size, and drawing all of them held up the item at start-up.
class BadgeIconEngine : public QIconEngine {
public:
    explicit BadgeIconEngine(const ZTStatusItemView *view)
        : m_view(view)
    {
    }

    void paint(QPainter *painter, const QRect &rect, QIcon::Mode mode, QIcon::State state) override
    {
        painter->drawPixmap(rect, pixmap(rect.size(), mode, state));
    }

    QPixmap pixmap(const QSize &size, QIcon::Mode, QIcon::State) override
    {
        // The badge is square and fits the shorter side: a request for 24 by 22 gives 22. An empty
        // size, or a view that is gone, gives a null pixmap.
        const int side = qMin(size.width(), size.height());
        if (side <= 0 || !m_view)
            return QPixmap();
        // Each side is drawn once per engine. The cache needs no clearing, because updateIcon
        // installs a new engine whenever the picture changes.
        auto cached = m_pixmaps.constFind(side);
        if (cached == m_pixmaps.constEnd())
            cached = m_pixmaps.insert(side, QPixmap::fromImage(m_view->badgeImage(side)));
        return *cached;
    }

    QSize actualSize(const QSize &size, QIcon::Mode, QIcon::State) override
    {
        const int side = qMin(size.width(), size.height());
        return QSize(side, side);
    }

    QList<QSize> availableSizes(QIcon::Mode, QIcon::State) override
    {
        QList<QSize> sizes;
        for (const int size : ZTStatusItemView::iconSizes())
            sizes.append(QSize(size, size));
        return sizes;
    }

    QIconEngine *clone() const override { return new BadgeIconEngine(*this); }
    QString key() const override { return QStringLiteral("ZTStatusItemBadge"); }

private:
    QPointer<const ZTStatusItemView> m_view;
    QHash<int, QPixmap> m_pixmaps;
};

} // namespace

ZTStatusItemView::ZTStatusItemView(QSystemTrayIcon *statusItem, QObject *parent)
    : QObject(parent)
    , m_statusItem(statusItem)
{
    ZTHeartBeat &heartBeat = ZTHeartBeat::sharedHeartBeat();
    heartBeat.addVein(this);
    // Taken over at once, so that the first tool tip has the time even if the timer is stopped and
    // sends no tick.
    m_timeString = heartBeat.currentTimeString();

    m_observers.push_back(
        ZTMainThreadObserver::observe(this, ZTIntegrationCenterSynchronizationDidStartNotification,
            [this] { placeSyncingIndicator(); }));
    m_observers.push_back(
        ZTMainThreadObserver::observe(this, ZTIntegrationCenterSynchronizationDidEndNotification,
            [this] { removeSyncingIndicator(); }));
    // The badge's colour and sign follow the timer even when no tick comes.
    m_observers.push_back(ZTMainThreadObserver::observe(
        this, ZTHeartBeatStateDidChangeNotification, [this] { refresh(); }));
    m_observers.push_back(ZTMainThreadObserver::observe(
        this, ZTIntegrationCenterCurrentProjectDidChangeNotification, [this] { refresh(); }));

    if (m_statusItem) {
        // Has no parent, as this object is no widget; the destructor deletes it.
        m_contextMenu = new QMenu;
        // These two are made once and put into the menu again each time it is filled.
        m_toggleTimerItem = new ZTToggleTimerMenuItem(this);
        m_postTimeItem = new ZTPostTimeMenuItem(this);
        m_postTimeItem->setText(ZTLocalized(QStringLiteral("Post time of current project")));
        // Built when it opens, from the state of that moment; start-up builds none.
        connect(m_contextMenu, &QMenu::aboutToShow, this, &ZTStatusItemView::populateContextMenu);
        m_statusItem->setContextMenu(m_contextMenu);
        connect(m_statusItem, &QSystemTrayIcon::activated, this, &ZTStatusItemView::activated);
        // The tray's icon hands its tool tip requests to the tray item.
        m_statusItem->installEventFilter(this);
    }
    // Comes last, as it needs the time string; it gives the tray item its icon before the
    // controller shows it.
    refresh();
}

ZTStatusItemView::~ZTStatusItemView()
{
    m_observers.clear();
    ZTHeartBeat::sharedHeartBeat().removeVein(this);
    // The tray item does not own its context menu, so it must let go of it before the menu is
    // deleted.
    if (m_statusItem)
        m_statusItem->setContextMenu(nullptr);
    delete m_contextMenu;
}

QColor ZTStatusItemView::runningColor()
{
    return QColor::fromRgbF(0.8971f, 0.0f, 0.1816f, 1.0f);
}

QColor ZTStatusItemView::stoppedColor()
{
    return QColor::fromRgbF(0.35f, 0.35f, 0.35f, 1.0f);
}

QList<int> ZTStatusItemView::iconSizes()
{
    return {16, 22, 24, 32, 48, 64};
}

void ZTStatusItemView::setTimeString(const QString &timeString)
{
    // Without seconds the shown text changes once a minute; nothing to redo
    // before. The badge has no time in it: a tick changes the tool tip alone.
    const bool seconds = showsSeconds();
    // Compares what the user would see: without seconds, 01:02:03 and 01:02:04 both read 01:02 and
    // the tool tip stays. The new time is stored either way, so a later refresh shows the current
    // one.
    const bool same = displayedTime(timeString, seconds) == displayedTime(m_timeString, seconds);
    m_timeString = timeString;
    if (!same)
        updateToolTip();
}

void ZTStatusItemView::heartBeatDidUpdateTime(ZTHeartBeat &, const QString &time)
{
    setTimeString(time);
}

QString ZTStatusItemView::displayedTime(const QString &timeString, bool showSeconds)
{
    if (timeString.isEmpty())
        return showSeconds ? QStringLiteral("00:00:00") : QStringLiteral("00:00");
    if (showSeconds)
        return timeString;
    // From 100 hours on the hours have three digits: cut at the last colon, not
    // after five characters.
    const qsizetype lastColon = timeString.lastIndexOf(QLatin1Char(':'));
    // For 101:02:03 the last colon is at index 6, which leaves 101:02. A text without a colon
    // comes back whole.
    return lastColon > 0 ? timeString.left(lastColon) : timeString;
}

QString ZTStatusItemView::displayedTime() const
{
    return displayedTime(m_timeString, showsSeconds());
}

QString ZTStatusItemView::toolTip() const
{
    const auto project = ZTIntegrationCenter::shared().currentProject();
    const QString path =
        project ? project->shownProjectPath() : ZTLocalized(QStringLiteral("No Project"));
    return displayedTime() + QLatin1Char('\n') + path;
}

QColor ZTStatusItemView::badgeColor() const
{
    // The monochrome preference matters only while the timer runs.
    if (ZTHeartBeat::sharedHeartBeat().isBeating()
        && !ZTPreferences::shared().boolean(ZTPreferenceKeys::UseMonochromeColors()))
        return runningColor();
    return stoppedColor();
}

QImage ZTStatusItemView::badgeImage(int size) const
{
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);

    const qreal s = size;
    // One pixel at least, then a sixteenth of the size: 1 at size 16, 4 at size 64.
    const qreal outlineWidth = qMax<qreal>(1.0, s / 16.0);
    const QRectF badge(0.5, s * 0.1, s - 1.0, s * 0.8);
    QPainterPath path;
    path.addRoundedRect(badge, s * 0.16, s * 0.16);
    painter.fillPath(path, badgeColor());
    // The outline stays inside the badge, as a stroke inside its path.
    painter.save();
    painter.setClipPath(path);
    // A stroke is centred on its path and the clip takes away the outer half, hence the double
    // width: at size 32 the pen is 4 wide and 2 of it show.
    painter.strokePath(path, QPen(QColor::fromRgbF(0, 0, 0, 0.4f), outlineWidth * 2));
    painter.restore();

    painter.setPen(Qt::NoPen);
    painter.setBrush(Qt::white);
    const qreal glyph = s * 0.42;
    const QPointF centre = badge.center();
    if (ZTHeartBeat::sharedHeartBeat().isBeating()) {
        // While the timer runs, two bars stand at the left and right edges of a square. At size 50
        // the square is 21 wide and each bar 6.72, which leaves a gap of 7.56.
        const qreal bar = glyph * 0.32;
        painter.drawRect(QRectF(centre.x() - glyph / 2, centre.y() - glyph / 2, bar, glyph));
        painter.drawRect(QRectF(centre.x() + glyph / 2 - bar, centre.y() - glyph / 2, bar, glyph));
    } else {
        const QPointF triangle[] = {{centre.x() - glyph * 0.4, centre.y() - glyph / 2},
            {centre.x() + glyph * 0.5, centre.y()},
            {centre.x() - glyph * 0.4, centre.y() + glyph / 2}};
        painter.drawPolygon(triangle, 3);
    }

    if (m_progressIndicator) {
        // A small turning arc in the lower right corner.
        const qreal d = s * 0.5;
        const QRectF spinner(s - d, s - d, d, d);
        painter.setBrush(QColor::fromRgbF(0, 0, 0, 0.75f));
        painter.drawEllipse(spinner);
        QPen pen(Qt::white, qMax<qreal>(1.0, d / 6.0));
        pen.setCapStyle(Qt::RoundCap);
        painter.setPen(pen);
        painter.setBrush(Qt::NoBrush);
        // QPainter counts angles in sixteenths of a degree, anticlockwise, so the minus sign turns
        // the arc clockwise. The division is in whole numbers: a frame count that does not divide
        // 360 would make the step back to frame 0 uneven. The arc itself spans 270 degrees.
        const int start = -m_frame * (360 / spinnerFrameCount) * 16;
        painter.drawArc(spinner.adjusted(d / 4, d / 4, -d / 4, -d / 4), start, 270 * 16);
    }
    return image;
}

std::shared_ptr<ZTMenu> ZTStatusItemView::menu() const
{
    return ZTMenuManager::shared().mainMenu();
}

void ZTStatusItemView::populateContextMenu()
{
    if (!m_contextMenu)
        return;
    ZTQtMenuBuilder::populate(m_contextMenu, menu());
    // One start/stop and one post-time command: the items that follow the
    // timer and the current project by themselves stand in for the built ones.
    if (QAction *built =
            ZTQtMenuBuilder::actionWithTag(m_contextMenu, ZTMenuManager::startStopItemTag)) {
        // Inserted before the built item is removed, because that item marks the place.
        m_contextMenu->insertAction(built, m_toggleTimerItem);
        m_contextMenu->removeAction(built);
        built->deleteLater();
    }
    if (QAction *built = ZTQtMenuBuilder::actionWithTag(
            m_contextMenu, ZTMenuManager::postCurrentProjectTimeItemTag)) {
        m_contextMenu->removeAction(built);
        built->deleteLater();
    }
    if (QAction *line =
            ZTQtMenuBuilder::actionWithTag(m_contextMenu, ZTMenuManager::currentProjectItemTag)) {
        // Read after the removals above, so that the index fits the menu as it now is. If the line
        // is the last action, value gives null and insertAction appends.
        const QList<QAction *> actions = m_contextMenu->actions();
        const qsizetype next = actions.indexOf(line) + 1;
        m_contextMenu->insertAction(actions.value(next), m_postTimeItem);
    }
}

void ZTStatusItemView::placeSyncingIndicator()
{
    // A second start while the spinner turns changes nothing; starts are not counted, so the first
    // end removes it.
    if (m_progressIndicator)
        return;
    m_frame = 0;
    m_progressIndicator = new QTimer(this);
    // In milliseconds, so the arc makes eight steps a second.
    m_progressIndicator->setInterval(125);
    connect(m_progressIndicator, &QTimer::timeout, this, &ZTStatusItemView::advanceSpinner);
    m_progressIndicator->start();
    refresh();
}

void ZTStatusItemView::removeSyncingIndicator()
{
    if (!m_progressIndicator)
        return;
    delete m_progressIndicator;
    // Must be null before refresh, since both the icon key and the badge drawing read this pointer
    // to decide whether to show the spinner.
    m_progressIndicator = nullptr;
    refresh();
}

void ZTStatusItemView::advanceSpinner()
{
    // The frame number is part of the icon key, so each step leads to a newly drawn icon.
    m_frame = (m_frame + 1) % spinnerFrameCount;
    refresh();
}

void ZTStatusItemView::activated(QSystemTrayIcon::ActivationReason reason)
{
    // This holds for the middle click as well as for the left one.
    if (isRunningModal())
        return;
    switch (reason) {
    case QSystemTrayIcon::Trigger:
        ZTStatusItemController::sharedController().showStatusItemPopover();
        break;
    case QSystemTrayIcon::MiddleClick: {
        ZTHeartBeat &heartBeat = ZTHeartBeat::sharedHeartBeat();
        // Nothing is redrawn here; the badge follows through the state notification observed in
        // the constructor.
        if (heartBeat.isBeating())
            heartBeat.stop();
        else
            heartBeat.start();
        break;
    }
    default:
        break;
    }
}

void ZTStatusItemView::refresh()
{
    if (!m_statusItem)
        return;
    updateIcon();
    updateToolTip();
}

void ZTStatusItemView::updateIcon()
{
    // Names what the picture depends on: colour, running state and spinner frame, or a dash
    // without a spinner. A stopped timer at rest gives "#595959 0 -". The running state is needed
    // beside the colour, as with monochrome colours both states share the grey but not the glyph.
    // Anything new that badgeImage draws from must go in here too, or the old icon stays.
    const QString iconKey = badgeColor().name() + QLatin1Char(' ')
        + QString::number(ZTHeartBeat::sharedHeartBeat().isBeating()) + QLatin1Char(' ')
        + (m_progressIndicator ? QString::number(m_frame) : QStringLiteral("-"));
    if (iconKey != m_shownIconKey) {
        // A new engine starts with an empty cache; the icon owns it.
        m_statusItem->setIcon(QIcon(new BadgeIconEngine(this)));
        m_shownIconKey = iconKey;
    }
}

QScreen *ZTStatusItemView::toolTipScreen() const
{
    // The primary screen serves until a tool tip has been asked for on another one.
    return m_toolTipScreen ? m_toolTipScreen.data() : QGuiApplication::primaryScreen();
}

bool ZTStatusItemView::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_statusItem && event->type() == QEvent::ToolTip) {
        // Fitted again, before it shows, when it shows on another screen.
        QScreen *screen = QGuiApplication::screenAt(static_cast<QHelpEvent *>(event)->globalPos());
        if (screen && screen != toolTipScreen()) {
            m_toolTipScreen = screen;
            // The text itself has not changed, so without this updateToolTip would find it equal
            // and skip the new fitting.
            m_shownToolTip.clear();
            updateToolTip();
        }
    }
    // The event is not swallowed: the tray icon still gets it and shows the text just fitted.
    return QObject::eventFilter(watched, event);
}

void ZTStatusItemView::updateToolTip()
{
    if (!m_statusItem)
        return;
    const QString text = toolTip();
    if (text != m_shownToolTip) {
        m_statusItem->setToolTip(ZTTextFitter::fittedToolTip(text, toolTipScreen()));
        // Keeps the text as it was before fitting, since that is what the next call compares with.
        m_shownToolTip = text;
    }
}
