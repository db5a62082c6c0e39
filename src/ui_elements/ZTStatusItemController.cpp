/*
 * Ties the tray item, its badge view and the timer popover together. The constructor makes the
 * tray item at once and leaves the view to showStatusItem, which a delayed block calls and others
 * may call sooner. The popover is built at its first request and then reused; the quick search
 * opens it by the same path as a click on the badge. Until the view exists, a request to open the
 * popover opens nothing.
 */
#include "ZTStatusItemController.h"

#include "ZTPopover.h"
#include "ZTStatusItemView.h"

#include "ui/ZTApplicationSingleton.h"
#include "ui/ZTTimerViewController.h"
#include "ui_elements/ZTVisualEffectView.h"

#include "ztcore/ZTBlocks.h"
#include "ztcore/ZTLog.h"

#include <QApplication>
#include <QCursor>
#include <QSystemTrayIcon>

ZTStatusItemController &ZTStatusItemController::sharedController()
{
    return ZTApplicationSingleton<ZTStatusItemController>();
}

ZTStatusItemController::ZTStatusItemController()
    : m_statusItem(new QSystemTrayIcon(this))
{
    // The badge comes once the constructor has returned, as its view reaches
    // back to this controller.
    QPointer<ZTStatusItemController> self(this);
    ZT_PERFORM_DELAYED_BLOCK(0.01, ZTQueue::main, [self] {
        if (self)
            self->showStatusItem();
    });
    connect(qApp, &QCoreApplication::aboutToQuit, this,
        &ZTStatusItemController::_applicationWillTerminate);
}

ZTStatusItemController::~ZTStatusItemController()
{
    // Deleted here and not left to QObject: the view's destructor takes its menu off the tray
    // item, which goes only later, with the children.
    delete m_view.data();
    delete m_popover.data();
}

bool ZTStatusItemController::isSystemTrayAvailable() const
{
    if (m_trayAvailableForTesting)
        return *m_trayAvailableForTesting;
    return QSystemTrayIcon::isSystemTrayAvailable();
}

void ZTStatusItemController::showStatusItem()
{
    // The delayed block and a direct call may both come, in either order; the second finds the
    // view and returns.
    if (m_view)
        return;
    m_view = new ZTStatusItemView(m_statusItem, this);
    m_statusItem->show();
    if (!isSystemTrayAvailable())
        ZT_LOG(QStringLiteral("No system tray yet: the item shows once a tray appears."));
}

void ZTStatusItemController::_applicationWillTerminate()
{
    m_statusItem->hide();
}

ZTPopover *ZTStatusItemController::popover()
{
    if (!m_popover) {
        m_popover = new ZTPopover;
        m_popover->setBehavior(ZTPopover::Behavior::transient);
        auto *timerView = new ZTTimerViewController;
        m_popover->setContentViewController(timerView);
        m_popover->setContentSize(timerView->size());
    }
    return m_popover;
}

ZTTimerViewController *ZTStatusItemController::timerViewController()
{
    return qobject_cast<ZTTimerViewController *>(popover()->contentViewController());
}

void ZTStatusItemController::showStatusItemPopover()
{
    if (!m_view)
        return;
    QRect anchor = m_statusItem->geometry();
    // StatusNotifier hosts do not say where the item is: the pointer is there.
    if (!anchor.isValid() || anchor.isEmpty())
        anchor = QRect(QCursor::pos(), QSize(1, 1));
    popover()->showRelativeToRect(anchor);
    // The arrow in the timer view's own colour, known once it is shown.
    popover()->setBackgroundColor(timerViewController()->backgroundView()->materialColor());
}

void ZTStatusItemController::showQuickSearch()
{
    if (!popover()->isShown())
        showStatusItemPopover();
    // Showing may have done nothing, as without a view the popover stays closed, so its state is
    // asked again before the focus moves.
    ZTTimerViewController *timerView = timerViewController();
    if (timerView && popover()->isShown())
        timerView->makeSearchFieldFirstResponder();
}

void ZTStatusItemController::updateItemWidth()
{
    if (m_view)
        m_view->refresh();
}
