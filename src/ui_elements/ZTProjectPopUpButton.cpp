/*
 * Draws the current project's name as a pop-up button and carries out the actions of the project
 * menus. Nothing about the selection is kept here: title, tool tip and menu are read from the
 * integration center when needed, so a change there calls for no more than a repaint or a fresh
 * lazy menu. A chosen item comes back through performAction as an action string plus the item, and
 * the handler takes the project or account from that item. Handlers must allow for items older
 * than the model, since accounts and projects can change while a menu is held.
 */
#include "ZTProjectPopUpButton.h"

#include "ZTDrawing.h"
#include "ZTFont.h"
#include "ZTTextFitter.h"

#include "core/ZTHeartBeat.h"
#include "core/ZTLocalized.h"
#include "core/integrations/ZTIntegration.h"
#include "core/integrations/ZTVekIntegration.h"
#include "core/integrations/center/ZTIntegrationCenter.h"
#include "core/integrations/helper/ZTProjectMenuItem.h"
#include "ui/ZTMainThreadObserver.h"
#include "ui/ZTVekAppDelegate.h"
#include "ui/ZTVekMainWindow.h"

#include "ztcore/ZTAlert.h"
#include "ztcore/ZTLog.h"
#include "ztcore/ZTMenu.h"
#include "ztcore/ZTMenuItem.h"

#include <QApplication>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QHelpEvent>
#include <QPainter>
#include <QPointer>
#include <QToolTip>

namespace {

// Menu items carry these strings as their actions. A new one needs a branch in both
// respondsToAction and performAction.
const QString kSelectProject = QStringLiteral("selectProject:");
const QString kPostTimeForProject = QStringLiteral("_postTimeForProject:");
const QString kRemoveProject = QStringLiteral("_removeProject:");
const QString kRemoveAccount = QStringLiteral("_removeAccount:");
const QString kAddAccount = QStringLiteral("_addAccount");
const QString kEditAccount = QStringLiteral("_editAccount:");
const QString kManageVekProjects = QStringLiteral("manageVekProjects:");

// Fails fatally when the item holds another type or a null project. The returned pointer shares
// ownership, so the project stays valid even if the item goes away during the action.
ZTIntegrationProjectPtr representedProject(const ZTMenuItem &item)
{
    const auto *project = item.representedObjectAs<ZTIntegrationProjectPtr>();
    if (!project || !*project)
        ZT_FATAL_ERROR(QLatin1String("The menu item \"") + item.title()
            + QLatin1String("\" does not stand for a project"));
    return *project;
}

ZTIntegrationPtr accountOf(ZTMenuItem &item)
{
    const auto *represented = item.representedObjectAs<ZTIntegrationPtr>();
    if (!represented || !*represented)
        ZT_FATAL_ERROR(QLatin1String("The menu item \"") + item.title()
            + QLatin1String("\" does not stand for an account"));
    return *represented;
}

// For actions that go by the item's own project() and integration(), not its represented object.
// Either may still be null, so callers check them.
ZTProjectMenuItem &projectMenuItem(ZTMenuItem &item)
{
    auto *projectItem = dynamic_cast<ZTProjectMenuItem *>(&item);
    if (!projectItem)
        ZT_FATAL_ERROR(QLatin1String("The menu item \"") + item.title()
            + QLatin1String("\" is not a project menu item"));
    return *projectItem;
}

// Blocks until the alert is answered. Only the value addButton gave for Remove counts as a yes;
// every other result leaves things as they are.
bool confirmRemoval(const QString &message, const QString &information)
{
    ZTAlert alert;
    alert.setMessageText(message);
    alert.setInformativeText(information);
    alert.addButton(ZTLocalized(QStringLiteral("Cancel")));
    const int remove = alert.addButton(ZTLocalized(QStringLiteral("Remove")));
    return alert.runModal() == remove;
}

} // namespace

ZTProjectPopUpButton::ZTProjectPopUpButton(QWidget *parent)
    : ZTPopUpButton(parent)
    // Menu items hold this handle weakly; it never owns the button.
    , m_menuTarget(static_cast<ZTMenuItemTarget *>(this), [](ZTMenuItemTarget *) {})
{
    // Reached with Tab; a click leaves the keys where they were.
    setFocusPolicy(Qt::TabFocus);
    setFont(ZTFont::named(QStringLiteral("Helvetica Neue Medium"), 18));
    setMenuFont(QApplication::font());
    setMinimumHeight(32);
    setMenuModel(projectMenu());
    // The model is replaced just before each opening, so the menu shows the projects and the
    // selection of that moment.
    connect(this, &ZTPopUpButton::menuWillOpen, this, &ZTProjectPopUpButton::refillProjectMenu);
    m_projectsObserver = ZTMainThreadObserver::observe(
        this, ZTIntegrationAvailableProjectsDidChangeNotification, [this] { refillProjectMenu(); });
    // A repaint is enough here: paintEvent asks title() again, and the menu is renewed at its next
    // opening.
    m_currentProjectObserver = ZTMainThreadObserver::observe(
        this, ZTIntegrationCenterCurrentProjectDidChangeNotification, [this] { update(); });
}

ZTProjectPopUpButton::~ZTProjectPopUpButton()
{
    // Dropping the handle first makes the items' weak references expire before the members and the
    // base class are torn down.
    m_menuTarget.reset();
}

QString ZTProjectPopUpButton::title() const
{
    const auto project = ZTIntegrationCenter::shared().currentProject();
    return project ? project->shownName() : ZTLocalized(QStringLiteral("No project selected"));
}

QString ZTProjectPopUpButton::toolTipText() const
{
    const auto project = ZTIntegrationCenter::shared().currentProject();
    return project ? project->shownProjectPath() : QString();
}

// Builds the whole menu at once: local projects, then one submenu per account, then the entry for
// adding one. Each submenu gets the same target, so its actions arrive in performAction.
std::shared_ptr<ZTMenu> ZTProjectPopUpButton::recreatedMenu()
{
    ZTIntegrationCenter &center = ZTIntegrationCenter::shared();
    const auto current = center.currentProject();
    auto menu = std::make_shared<ZTMenu>();

    auto local = std::make_shared<ZTMenuItem>(ZTLocalized(QStringLiteral("Projects")));
    local->setSubmenu(
        ZTVekIntegration::sharedIntegration()->integrationMenu(m_menuTarget, current, true));
    menu->addItem(local);
    menu->addItem(ZTMenuItem::separatorItem());

    const QList<ZTIntegrationPtr> accounts = center.integrations();
    if (accounts.isEmpty()) {
        // respondsToAction refuses this action and performAction has no branch for it, so the item
        // is only a notice.
        auto none = std::make_shared<ZTMenuItem>(
            ZTLocalized(QStringLiteral("No Accounts")), QStringLiteral("absurdium"), QString());
        none->setTarget(m_menuTarget);
        menu->addItem(none);
    }
    for (const auto &integration : accounts) {
        auto item = std::make_shared<ZTMenuItem>(integration->shownName());
        item->setSubmenu(integration->integrationMenu(m_menuTarget, current, true));
        menu->addItem(item);
    }
    menu->addItem(ZTMenuItem::separatorItem());

    auto add = std::make_shared<ZTMenuItem>(
        ZTLocalized(QStringLiteral("Add Account...")), kAddAccount, QString());
    add->setTarget(m_menuTarget);
    menu->addItem(add);
    return menu;
}

// Cheap enough to call on every change, because the new model stays empty until a menu is built
// from it. The repaint picks up a changed project name.
void ZTProjectPopUpButton::refillProjectMenu()
{
    setMenuModel(projectMenu());
    update();
}

std::shared_ptr<ZTMenu> ZTProjectPopUpButton::projectMenu()
{
    // Its items come when a menu is built from it: a refill before the first
    // opening (the launch, a synchronization) builds nothing.
    const QPointer<ZTProjectPopUpButton> self(this);
    // The model may outlive the button, in which case it yields no items. The temporary menu is
    // dropped, while the returned list keeps its items alive.
    return ZTMenu::lazy(QString(), [self] {
        return self ? self->recreatedMenu()->items() : QList<std::shared_ptr<ZTMenuItem>>();
    });
}

// Climbs from the project to its root, checking every link downwards too. For C under B under A, B
// must list C, A must list B, A must be among its integration's available projects, and that
// integration must be the local one or a present account. A null project is in no tree.
bool ZTProjectPopUpButton::isInProjectTree(const ZTIntegrationProjectPtr &project)
{
    if (!project)
        return false;
    ZTIntegrationProjectPtr node = project;
    // A parent link alone proves nothing, as a dropped project can still hold one; the parent must
    // also list the node.
    while (const auto parent = node->parentProject()) {
        if (!parent->subprojects().contains(node))
            return false;
        node = parent;
    }
    const auto integration = node->integration();
    if (!integration || !integration->availableProjects().contains(node))
        return false;
    return integration == ZTIntegrationCenter::localIntegration()
        || ZTIntegrationCenter::shared().integrations().contains(integration);
}

void ZTProjectPopUpButton::selectProject(ZTMenuItem &item)
{
    // Taken before any refill, which may release the menu the item belongs to. The item is not
    // touched afterwards.
    const ZTIntegrationProjectPtr project = representedProject(item);
    // A stale item leaves the current project unchanged, and the refill makes its entry disappear.
    if (!isInProjectTree(project)) {
        ZT_LOG(QLatin1String("Not selecting ") + project->description()
            + QLatin1String(": it is no longer in its account's projects."));
        refillProjectMenu();
        return;
    }
    ZTIntegrationCenter::shared().setCurrentProject(project);
    refillProjectMenu();
    const auto integration = project->integration();
    ZT_LOG(QLatin1String("Selecting project ") + project->description() + QLatin1String(" of ")
        + (integration ? integration->description() : QStringLiteral("nil"))
        + QLatin1String(" integration."));
}

void ZTProjectPopUpButton::postTimeForProject(ZTMenuItem &item)
{
    if (const auto project = projectMenuItem(item).project())
        project->postTime();
}

void ZTProjectPopUpButton::removeProject(ZTMenuItem &item)
{
    ZTProjectMenuItem &projectItem = projectMenuItem(item);
    // Both are fetched before the modal alert, during which a synchronization may replace the
    // menu. The item is not used after it.
    const auto project = projectItem.project();
    const auto integration = projectItem.integration();
    if (!project || !integration)
        return;
    if (!confirmRemoval(
            ZTLocalized(QStringLiteral("Do you really want to remove the project '%@'?"),
                {project->shownName()}),
            ZTLocalized(QStringLiteral("This action cannot be undone. The time associated with "
                                       "this project will be lost as well."))))
        return;
    ZTIntegrationCenter &center = ZTIntegrationCenter::shared();
    // The timer is stopped and zeroed and the selection cleared before the project is removed, so
    // the center never has a removed project as its current one. Removing any other project leaves
    // the timer running.
    if (center.currentProject() == project) {
        ZTHeartBeat &heartBeat = ZTHeartBeat::sharedHeartBeat();
        // Its time goes with it: there is nothing to post.
        heartBeat.stopWithoutAutomaticPosting();
        heartBeat.setCurrentTime(0);
        center.setCurrentProject(nullptr);
    }
    integration->removeProject(project);
    // A removed project must not stay choosable among the recent projects.
    center.forgetProjects([&](const ZTIntegrationProjectPtr &recent) { return recent == project; });
}

void ZTProjectPopUpButton::editAccount(ZTMenuItem &item)
{
    if (auto *delegate = ZTVekAppDelegate::sharedDelegate())
        delegate->editIntegration(accountOf(item));
}

void ZTProjectPopUpButton::removeAccount(ZTMenuItem &item)
{
    // Held across the alert for the same reason as in removeProject.
    const ZTIntegrationPtr integration = accountOf(item);
    if (!confirmRemoval(ZTLocalized(QStringLiteral("Do you really want to remove account '%@'?"),
                            {integration->shownName()}),
            ZTLocalized(QStringLiteral(
                "All recorded times will be discarded. This action cannot be undone."))))
        return;
    ZTIntegrationCenter::shared().removeIntegration(integration);
}

// The first four actions need only the item and the integration center. The other three depend on
// the delegate, and an unknown action gets false.
bool ZTProjectPopUpButton::respondsToAction(const QString &action) const
{
    if (action == kSelectProject || action == kPostTimeForProject || action == kRemoveProject
        || action == kRemoveAccount)
        return true;
    // The popovers belong to the application; without it these stay disabled.
    return ZTVekAppDelegate::sharedDelegate()
        && (action == kAddAccount || action == kEditAccount || action == kManageVekProjects);
}

// Actions that need the sender come first. The last two concern no particular item and go straight
// to the delegate; an unknown action does nothing.
void ZTProjectPopUpButton::performAction(const QString &action, ZTMenuItem &sender)
{
    if (action == kSelectProject)
        selectProject(sender);
    else if (action == kPostTimeForProject)
        postTimeForProject(sender);
    else if (action == kRemoveProject)
        removeProject(sender);
    else if (action == kRemoveAccount)
        removeAccount(sender);
    else if (action == kEditAccount)
        editAccount(sender);
    else if (auto *delegate = ZTVekAppDelegate::sharedDelegate()) {
        if (action == kAddAccount)
            delegate->addIntegration();
        else if (action == kManageVekProjects)
            delegate->manageVekProjects();
    }
}

// The 11 and 34 pixels leave room for the left inset and the arrows of paintEvent. A title 200
// wide gives 245, of which paintEvent offers the text 208, so it is not cut; one 100 wide gives
// 145, raised to 160.
QSize ZTProjectPopUpButton::sizeHint() const
{
    const QFontMetrics metrics(font());
    return {
        qMax(160, 11 + metrics.horizontalAdvance(title()) + 34), qMax(32, metrics.height() + 8)};
}

bool ZTProjectPopUpButton::event(QEvent *event)
{
    // The text is looked up at each request, so it follows the current project. Without a project
    // it is empty, and a tool tip still showing is hidden.
    if (event->type() == QEvent::ToolTip) {
        const QString text = toolTipText();
        const QPoint at = static_cast<QHelpEvent *>(event)->globalPos();
        if (text.isEmpty())
            QToolTip::hideText();
        else
            QToolTip::showText(
                at, ZTTextFitter::fittedToolTip(text, QGuiApplication::screenAt(at)), this);
        return true;
    }
    return ZTPopUpButton::event(event);
}

void ZTProjectPopUpButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF bounds = rect();
    const QPainterPath shape = ZTDrawing::roundedRect(bounds, 4, 4);
    painter.fillPath(shape, ZTDrawing::white(isDown() ? 1.0 : 0.7, 0.1));
    ZTDrawing::strokeInside(painter, shape, ZTDrawing::white(1.0, 0.1));

    const QFontMetricsF metrics(font());
    const qreal textLeft = 11;
    const qreal arrowsLeft = bounds.width() - 22;
    // At a width of 160 the arrows start at 138 and the text gets 123 pixels, 4 short of them. The
    // lower bound of 0 keeps a very narrow button from asking for a negative width.
    const QString text =
        metrics.elidedText(title(), Qt::ElideRight, qMax<qreal>(0, arrowsLeft - textLeft - 4));
    // The line is centred and then raised by one pixel. drawText takes a baseline, hence the
    // ascent added below.
    const qreal textTop = (bounds.height() - metrics.height()) * 0.5 - 1;
    painter.setFont(font());
    painter.setPen(Qt::white);
    painter.drawText(QPointF(textLeft, textTop + metrics.ascent()), text);

    // The double arrow of a pop-up: up above the middle, down below it.
    const qreal middle = bounds.height() * 0.5;
    painter.setPen(Qt::NoPen);
    painter.setBrush(ZTDrawing::white(1.0, 0.2));
    // At a height of 32 the middle is 16: this triangle spans 9 to 14 and the lower one 18 to 23,
    // equally far from the middle.
    painter.drawPath(
        ZTDrawing::triangleInRect(QRectF(arrowsLeft, middle - 7, 8, 5), ZTDirection::up));
    painter.drawPath(
        ZTDrawing::triangleInRect(QRectF(arrowsLeft, middle + 2, 8, 5), ZTDirection::down));
}
