#include "ZTMenuManager.h"

#include "core/ZTHeartBeat.h"
#include "core/ZTLocalized.h"
#include "core/integrations/ZTIntegration.h"
#include "core/integrations/ZTVekIntegration.h"
#include "core/integrations/center/ZTIntegrationCenter.h"

#include "ztcore/ZTMenu.h"
#include "ztcore/ZTMenuItem.h"

#include <QCoreApplication>

namespace {

std::shared_ptr<ZTMenuItem> closureItem(const QString &key, ZTMenuItem::ActionHandler handler)
{
    return std::make_shared<ZTMenuItem>(ZTLocalized(key), std::move(handler));
}

// An item that only shows a text.
std::shared_ptr<ZTMenuItem> textItem(const QString &title)
{
    auto item = std::make_shared<ZTMenuItem>(title);
    item->setEnabled(false);
    return item;
}

std::shared_ptr<ZTMenuItem> submenuItem(const QString &title, std::shared_ptr<ZTMenu> submenu)
{
    auto item = std::make_shared<ZTMenuItem>(title);
    item->setSubmenu(std::move(submenu));
    return item;
}

// Groups that are left out must not leave two separators in a row.
void addSeparator(QList<std::shared_ptr<ZTMenuItem>> &items)
{
    if (!items.isEmpty() && !items.last()->isSeparatorItem())
        items.append(ZTMenuItem::separatorItem());
}

std::shared_ptr<ZTMenuItem> startStopItem(const QString &startKey, const QString &stopKey)
{
    ZTHeartBeat &heartBeat = ZTHeartBeat::sharedHeartBeat();
    if (heartBeat.isBeating())
        return closureItem(stopKey, [] { ZTHeartBeat::sharedHeartBeat().stop(); });
    return closureItem(startKey, [] { ZTHeartBeat::sharedHeartBeat().start(); });
}

bool canPostTime(const ZTIntegrationProjectPtr &project)
{
    const auto integration = project->integration();
    return integration && integration->canPostTime();
}

std::shared_ptr<ZTMenuItem> postTimeItem(const QString &key, const ZTIntegrationProjectPtr &project)
{
    const std::weak_ptr<ZTIntegrationProject> weakProject = project;
    return closureItem(key, [weakProject] {
        if (const auto project = weakProject.lock())
            project->postTime();
    });
}

} // namespace

ZTMenuManager &ZTMenuManager::shared()
{
    static ZTMenuManager manager;
    return manager;
}

void ZTMenuManager::setProjectMenuTarget(const std::weak_ptr<ZTMenuItemTarget> &target)
{
    m_projectMenuTarget = target;
}

std::shared_ptr<ZTMenu> ZTMenuManager::actionMenu() const
{
    auto menu = std::make_shared<ZTMenu>();
    const auto project = ZTIntegrationCenter::shared().currentProject();
    if (!project) {
        menu->addItem(textItem(ZTLocalized(QStringLiteral("No Project Selected"))));
        return menu;
    }
    QList<std::shared_ptr<ZTMenuItem>> items;
    items.append(startStopItem(QStringLiteral("Start Timer"), QStringLiteral("Stop Timer")));
    if (canPostTime(project) && project->time() != 0) {
        addSeparator(items);
        items.append(postTimeItem(QStringLiteral("Post Time..."), project));
    }
    menu->addItems(items);
    return menu;
}

std::shared_ptr<ZTMenu> ZTMenuManager::applicationMenu(
    const ApplicationMenuVisibility &visibility) const
{
    ZTIntegrationCenter &center = ZTIntegrationCenter::shared();
    const auto current = center.currentProject();
    QList<std::shared_ptr<ZTMenuItem>> items;

    if (visibility.showTimerActions) {
        items.append(startStopItem(QStringLiteral("Start"), QStringLiteral("Stop")));
        addSeparator(items);
    }
    items.append(textItem(ZTLocalized(QStringLiteral("Current Project: %@"),
        {current ? current->name() : ZTLocalized(QStringLiteral("(none)"))})));
    if (visibility.showTimerActions && current && canPostTime(current))
        items.append(postTimeItem(QStringLiteral("Post time of current project"), current));
    addSeparator(items);

    if (visibility.showRecentProjects) {
        auto recent = std::make_shared<ZTMenu>();
        recent->addItems(recentProjectsMenuItems());
        items.append(submenuItem(ZTLocalized(QStringLiteral("Recent Projects")), recent));
        addSeparator(items);
    }

    if (visibility.showAllProjects) {
        items.append(submenuItem(ZTLocalized(QStringLiteral("Projects")),
            ZTVekIntegration::sharedIntegration()->integrationMenu(
                m_projectMenuTarget, current, true)));
        addSeparator(items);
        const QList<ZTIntegrationPtr> accounts = center.integrations();
        for (const auto &integration : accounts)
            items.append(submenuItem(integration->name(),
                integration->integrationMenu(m_projectMenuTarget, current, true)));
        if (accounts.isEmpty())
            items.append(textItem(ZTLocalized(QStringLiteral("No Accounts"))));
        addSeparator(items);
    }

    if (visibility.showQuitItem) {
        addSeparator(items);
        auto quit = closureItem(QStringLiteral("Quit Vek"), [] { QCoreApplication::quit(); });
        quit->setKeyEquivalent(QStringLiteral("q"));
        items.append(quit);
    }
    while (!items.isEmpty() && items.last()->isSeparatorItem())
        items.removeLast();

    auto menu = std::make_shared<ZTMenu>();
    menu->addItems(items);
    return menu;
}

QList<std::shared_ptr<ZTMenuItem>> ZTMenuManager::recentProjectsMenuItems() const
{
    ZTIntegrationCenter &center = ZTIntegrationCenter::shared();
    const auto current = center.currentProject();
    QList<std::shared_ptr<ZTMenuItem>> items;
    for (const auto &project : center.recentProjects())
        items.append(project->menuItem(m_projectMenuTarget, current));
    if (items.isEmpty())
        items.append(textItem(ZTLocalized(QStringLiteral("No Recent Projects"))));
    return items;
}
