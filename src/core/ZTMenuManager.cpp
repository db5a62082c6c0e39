/*
 * Turns the state of the timer, the current project and the accounts into menus whose items carry
 * closures to run when chosen. Small helpers make the items; the public methods read the shared
 * heart beat and integration center, collect items in a list and hand them to a new menu. Which
 * items appear, and under which wording, is settled while building, so a menu kept after a change
 * of state shows the old picture. The closures look up the hooks and singletons again when they
 * run. The hooks for the debug menu and for Brixa are the exception: they are called during the
 * build.
 */
#include "ZTMenuManager.h"

#include "core/ZTActionCenter.h"
#include "core/ZTHeartBeat.h"
#include "core/ZTLocalized.h"
#include "core/integrations/ZTIntegration.h"
#include "core/integrations/ZTVekIntegration.h"
#include "core/integrations/center/ZTIntegrationCenter.h"

#include "ztcore/ZTMenu.h"
#include "ztcore/ZTMenuItem.h"

#include <QCoreApplication>

namespace {

using ItemList = QList<std::shared_ptr<ZTMenuItem>>;

// Takes the English key and localizes it here, so callers pass the key itself. textItem and
// submenuItem take the final text instead, which lets them show account names as they are.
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

// The wording and the action are picked together from one reading of the timer, so an item always
// does what it says. If the timer changed since the build, the choice does no harm to the count:
// start() returns early when already beating, and stop() returns notSent when not.
std::shared_ptr<ZTMenuItem> startStopItem(const QString &startKey, const QString &stopKey)
{
    ZTHeartBeat &heartBeat = ZTHeartBeat::sharedHeartBeat();
    if (heartBeat.isBeating())
        return closureItem(stopKey, [] { ZTHeartBeat::sharedHeartBeat().stop(); });
    return closureItem(startKey, [] { ZTHeartBeat::sharedHeartBeat().start(); });
}

std::shared_ptr<ZTMenuItem> resetTimerItem()
{
    return closureItem(
        QStringLiteral("Reset Timer..."), [] { ZTActionCenter::shared().resetTimer(); });
}

// A project item acts on the project it was built for, and on nothing once a
// synchronization dropped it.
std::shared_ptr<ZTMenuItem> projectItem(const QString &key, const ZTIntegrationProjectPtr &project,
    std::function<void(const ZTIntegrationProjectPtr &)> action)
{
    // A strong pointer in the closure would keep a dropped project alive for as long as the menu
    // exists.
    const std::weak_ptr<ZTIntegrationProject> weakProject = project;
    return closureItem(key, [weakProject, action = std::move(action)] {
        // The locked pointer holds the project until the action returns, which matters for actions
        // that run a modal window.
        if (const auto project = weakProject.lock())
            action(project);
    });
}

// Counts over the center's integrations and leaves out those that cannot post. With 3 timed
// projects in an account that posts and 2 in one that does not, the result is 3.
int numberOfProjectsWithTimeToPost()
{
    int count = 0;
    for (const auto &integration : ZTIntegrationCenter::shared().integrations()) {
        if (integration->canPostTime())
            count += int(integration->projectsWithNonZeroTime().size());
    }
    return count;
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

// The pointer to member names the field of Hooks to call, so one helper serves all hooks that take
// no arguments.
std::shared_ptr<ZTMenuItem> ZTMenuManager::hookItem(
    const QString &key, std::function<void()> Hooks::*hook) const
{
    // Hooks are read when the item is chosen, so a menu built before the
    // application set them still works.
    return closureItem(key, [hook] {
        // Calling an empty std::function throws, hence the test before the call.
        if (const auto &action = ZTMenuManager::shared().hooks().*hook)
            action();
    });
}

std::shared_ptr<ZTMenuItem> ZTMenuManager::editTimeItem(
    const ZTIntegrationProjectPtr &project) const
{
    return projectItem(QStringLiteral("Edit Time..."), project, [](const auto &project) {
        if (const auto &editTime = ZTMenuManager::shared().hooks().editTime)
            editTime(project);
    });
}

// The key is a parameter because the action menu and the application menu word this item
// differently.
std::shared_ptr<ZTMenuItem> ZTMenuManager::postTimeItem(
    const QString &key, const ZTIntegrationProjectPtr &project) const
{
    return projectItem(key, project, [](const auto &project) {
        // The task field names the current project's work; the post writes it into
        // the log only when it goes ahead.
        const auto &typed = ZTMenuManager::shared().hooks().typedTimeEntryText;
        // Compared with the project that is current at the choice, not at the build. If the user
        // switched projects meanwhile, the field's text belongs to other work, so the post goes
        // ahead without it. A field that yields an empty text still counts as a text; only nullopt
        // leads to the plain postTime().
        const auto text = typed && project == ZTIntegrationCenter::shared().currentProject()
            ? typed()
            : std::nullopt;
        if (text)
            project->postTime(*text);
        else
            project->postTime();
    });
}

std::shared_ptr<ZTMenu> ZTMenuManager::actionMenu() const
{
    auto menu = std::make_shared<ZTMenu>();
    const auto project = ZTIntegrationCenter::shared().currentProject();
    if (!project) {
        menu->addItem(textItem(ZTLocalized(QStringLiteral("No Project Selected"))));
        return menu;
    }

    // Captures the action and direction by value, since the closure outlives this call. The hook
    // gets no project and finds the current one itself, so these items follow a later switch of
    // project, unlike the projectItem ones.
    const auto timeMoverItem = [](const QString &key, ZTTimeAction action,
                                   ZTTimeActionDirection direction, bool alternate) {
        auto item = closureItem(key, [action, direction] {
            if (const auto &changeTime = ZTMenuManager::shared().hooks().changeTime)
                changeTime(action, direction);
        });
        item->setAlternate(alternate);
        return item;
    };

    ItemList items;
    items.append(startStopItem(QStringLiteral("Start Timer"), QStringLiteral("Stop Timer")));
    items.append(resetTimerItem());
    items.append(ZTMenuItem::separatorItem());
    // The direction is told from the current project's side: "to Project" means
    // fromCurrentProject, and "From Project" means toCurrentProject.
    items.append(timeMoverItem(QStringLiteral("Move Time to Project..."), ZTTimeAction::move,
        ZTTimeActionDirection::fromCurrentProject, false));
    items.append(timeMoverItem(QStringLiteral("Move Time From Project..."), ZTTimeAction::move,
        ZTTimeActionDirection::toCurrentProject, true));
    items.append(timeMoverItem(QStringLiteral("Copy Time to Project..."), ZTTimeAction::copy,
        ZTTimeActionDirection::fromCurrentProject, false));
    items.append(timeMoverItem(QStringLiteral("Copy Time From Project..."), ZTTimeAction::copy,
        ZTTimeActionDirection::toCurrentProject, true));
    items.append(ZTMenuItem::separatorItem());
    items.append(projectItem(QStringLiteral("Round Time..."), project,
        [](const auto &project) { ZTActionCenter::shared().roundTime(project); }));
    items.append(editTimeItem(project));
    // The heart beat hands its count to the project in stop(), so during a first run this time can
    // still be 0 and the item is left out until a menu is built after the stop.
    if (project->canPostTime() && project->time() != 0)
        items.append(postTimeItem(QStringLiteral("Post Time..."), project));
    // Independent of the current project: it can appear when that one has no time, as long as
    // another has some to post.
    if (numberOfProjectsWithTimeToPost() > 0) {
        items.append(closureItem(
            QStringLiteral("Post All Times..."), [] { ZTActionCenter::shared().postAllTimes(); }));
    }
    if (m_hooks.isBrixaIntegrable && m_hooks.isBrixaIntegrable()) {
        items.append(ZTMenuItem::separatorItem());
        items.append(projectItem(QStringLiteral("Send Time to Brixa 2…"), project,
            [](const auto &project) { ZTActionCenter::shared().sendTimeToBrixa2(project); }));
    }
    menu->addItems(items);
    return menu;
}

std::shared_ptr<ZTMenu> ZTMenuManager::applicationMenu(
    const ApplicationMenuVisibility &visibility) const
{
    ZTIntegrationCenter &center = ZTIntegrationCenter::shared();
    const auto current = center.currentProject();
    ItemList items;

    if (visibility.showTimerActions) {
        auto startStop = startStopItem(QStringLiteral("Start"), QStringLiteral("Stop"));
        startStop->setTag(startStopItemTag);
        items.append(startStop);
        items.append(resetTimerItem());
        items.append(ZTMenuItem::separatorItem());
    }
    // The braces make a one-element list that fills the %@ placeholder. A project shown as
    // "Garden" gives "Current Project: Garden", and no project gives the localized "(none)".
    auto currentLine = textItem(ZTLocalized(QStringLiteral("Current Project: %@"),
        {current ? current->shownName() : ZTLocalized(QStringLiteral("(none)"))}));
    currentLine->setTag(currentProjectItemTag);
    items.append(currentLine);
    // Unlike the action menu, this asks nothing about the time, so the item is present at 0 too.
    if (visibility.showTimerActions && current && current->canPostTime()) {
        auto post = postTimeItem(QStringLiteral("Post time of current project"), current);
        post->setTag(postCurrentProjectTimeItemTag);
        items.append(post);
    }
    items.append(ZTMenuItem::separatorItem());

    if (visibility.showRecentProjects) {
        // Passes the function that makes the items, not the items. It may capture this because the
        // manager is a static that lives until the program exits.
        auto recent = ZTMenu::lazy(QString(), [this] { return recentProjectsMenuItems(); });
        items.append(submenuItem(ZTLocalized(QStringLiteral("Recent Projects")), recent));
        items.append(ZTMenuItem::separatorItem());
    }

    if (visibility.showAllProjects) {
        // The last argument is true here and false in projectChoiceMenuItems, whose menus must
        // hold no account commands.
        items.append(submenuItem(ZTLocalized(QStringLiteral("Projects")),
            ZTVekIntegration::sharedIntegration()->integrationMenu(
                m_projectMenuTarget, current, true)));
        items.append(ZTMenuItem::separatorItem());
        for (const auto &integration : center.integrations()) {
            items.append(submenuItem(integration->shownName(),
                integration->integrationMenu(m_projectMenuTarget, current, true)));
        }
        if (center.integrations().isEmpty())
            items.append(textItem(ZTLocalized(QStringLiteral("No Accounts"))));
        // Added with or without accounts, so a user who has none can still add the first from
        // here.
        items.append(hookItem(QStringLiteral("Add Account..."), &Hooks::addIntegration));
        items.append(ZTMenuItem::separatorItem());
    }

    if (visibility.showTimerActions) {
        if (current) {
            items.append(projectItem(QStringLiteral("Round Timer..."), current,
                [](const auto &project) { ZTActionCenter::shared().roundTime(project); }));
            items.append(editTimeItem(current));
        }
        items.append(ZTMenuItem::separatorItem());
    }

    items.append(hookItem(QStringLiteral("Show Main Window"), &Hooks::showTimerWindow));
    items.append(ZTMenuItem::separatorItem());
    items.append(hookItem(QStringLiteral("About Vek"), &Hooks::showAbout));
    if (m_hooks.debugMenu) {
        // Two cases leave the submenu out: no hook, or a hook that returns a null menu.
        if (auto debug = m_hooks.debugMenu())
            items.append(submenuItem(ZTLocalized(QStringLiteral("Debug")), std::move(debug)));
    }
    items.append(closureItem(
        QStringLiteral("Release Notes"), [] { ZTActionCenter::shared().showReleaseNotes(); }));
    items.append(hookItem(QStringLiteral("Vek Help"), &Hooks::showHelp));
    items.append(ZTMenuItem::separatorItem());
    auto preferences = hookItem(QStringLiteral("Preferences..."), &Hooks::showPreferences);
    preferences->setKeyEquivalent(QStringLiteral(","));
    items.append(preferences);

    if (visibility.showQuitItem) {
        items.append(ZTMenuItem::separatorItem());
        // Not a hookItem, because quitting must work even when no terminate hook is set; it then
        // falls back to Qt's own quit.
        auto quit = closureItem(QStringLiteral("Quit Vek"), [] {
            if (const auto &terminate = ZTMenuManager::shared().hooks().terminate)
                terminate();
            else
                QCoreApplication::quit();
        });
        quit->setKeyEquivalent(QStringLiteral("q"));
        items.append(quit);
    }

    auto menu = std::make_shared<ZTMenu>();
    menu->addItems(items);
    return menu;
}

std::shared_ptr<ZTMenu> ZTMenuManager::mainMenu() const
{
    // The flags default to false, so a group added to the struct must also be switched on here to
    // reach the main menu.
    ApplicationMenuVisibility all;
    all.showTimerActions = true;
    all.showRecentProjects = true;
    all.showAllProjects = true;
    all.showQuitItem = true;
    return applicationMenu(all);
}

// Uses the target the caller gives, not m_projectMenuTarget, so a choice made in another window
// does not reach the timer window's pop-up.
QList<std::shared_ptr<ZTMenuItem>> ZTMenuManager::projectChoiceMenuItems(
    const std::shared_ptr<ZTMenuItemTarget> &target,
    const ZTIntegrationProjectPtr &selectedProject) const
{
    ItemList items;
    auto projects = std::make_shared<ZTMenuItem>(ZTLocalized(QStringLiteral("Projects")));
    if (const auto local = ZTVekIntegration::sharedIntegration())
        projects->setSubmenu(local->integrationMenu(target, selectedProject, false));
    // Added even when there is no local integration, then without a submenu, so the accounts keep
    // their place after the separator.
    items.append(projects);
    items.append(ZTMenuItem::separatorItem());
    // A copy of the list: the center's lock is not held while the trees are built.
    const auto integrations = ZTIntegrationCenter::shared().integrations();
    for (const auto &integration : integrations) {
        auto item = std::make_shared<ZTMenuItem>(integration->shownName());
        item->setSubmenu(integration->integrationMenu(target, selectedProject, false));
        items.append(item);
    }
    if (integrations.isEmpty())
        items.append(textItem(ZTLocalized(QStringLiteral("No Accounts"))));
    return items;
}

QList<std::shared_ptr<ZTMenuItem>> ZTMenuManager::recentProjectsMenuItems() const
{
    ZTIntegrationCenter &center = ZTIntegrationCenter::shared();
    // Read when this function runs, which for the lazy submenu is apart from the reading
    // applicationMenu made for its own items.
    const auto current = center.currentProject();
    ItemList items;
    for (const auto &project : center.recentProjects())
        items.append(project->menuItem(m_projectMenuTarget, current));
    if (items.isEmpty())
        items.append(textItem(ZTLocalized(QStringLiteral("No Recent Projects"))));
    return items;
}
