/*
 * Keeps the user's local projects, which have no service behind them. The first call of
 * sharedIntegration() loads them from the user defaults, and save() writes the whole list back.
 * Data that cannot be read is protected: single elements are carried along and saved again, and a
 * value that is no list is copied aside or, failing that, blocks saving. The menu built here sends
 * its add and remove actions back to performAction(), which asks the user before changing the
 * list.
 */
#include "ZTVekIntegration.h"

#include "core/ZTHeartBeat.h"
#include "core/ZTLocalized.h"
#include "core/ZTUUID.h"
#include "core/integrations/center/ZTIntegrationCenter.h"
#include "core/integrations/helper/ZTProjectMenuItem.h"

#include "ztcore/ZTAlert.h"
#include "ztcore/ZTLog.h"
#include "ztcore/ZTMenu.h"
#include "ztcore/ZTPendingNotice.h"
#include "ztcore/ZTSequence.h"
#include "ztcore/ZTUserDefaults.h"

ZT_REGISTER_ABSTRACT_INTEGRATION(ZTVekIntegration);
// There is nowhere to post time to or load projects from. The traits left out keep their defaults,
// so no authentication is asked for.
ZT_INTEGRATION_TRAITS(ZTVekIntegration, .canPostTime = false, .canSynchronize = false);

namespace {
// Set by sharedIntegration() and only looked at by sharedIfCreated(). After
// resetSharedForTesting() the next sharedIntegration() reads the defaults again.
std::shared_ptr<ZTVekIntegration> g_sharedIntegration;

// These names link the menu items to respondsToAction() and performAction(); a new action handled
// here must be added to both.
const QString kAddProjectAction = QStringLiteral("_addVekProject:");
const QString kRemoveProjectAction = QStringLiteral("_removeProject:");

void showNameProblem(const QString &message)
{
    ZTAlert alert;
    alert.setMessageText(message);
    alert.setInformativeText(ZTLocalized(QStringLiteral("Please, choose a different name.")));
    alert.addButton(ZTLocalized(QStringLiteral("OK")));
    alert.runModalOnMainThread();
}
} // namespace

ZTVekIntegration::ZTVekIntegration() = default;

ZTVekIntegration::ZTVekIntegration(const QVariantMap &) { }

std::shared_ptr<ZTVekIntegration> ZTVekIntegration::sharedIntegration()
{
    if (g_sharedIntegration)
        return g_sharedIntegration;
    // Stored globally before the projects are built: they are given this pointer, and a nested
    // call gets the same object rather than starting a second load.
    g_sharedIntegration = ZTIntegration::create<ZTVekIntegration>();
    const QVariant stored = ZTUserDefaults::standard().value(ZTVekIntegrationDefaultsKey);
    // An absent value is invalid and just means no projects yet; only a present value of another
    // type is set aside.
    if (stored.isValid() && stored.typeId() != QMetaType::QVariantList)
        g_sharedIntegration->setAsideUnreadableProjects();
    QList<ZTIntegrationProjectPtr> projects;
    QVariantList unread;
    // One unreadable element must not cost the other projects: it is skipped and kept.
    for (const QVariant &element : stored.toList()) {
        if (element.typeId() == QMetaType::QVariantMap)
            projects.append(
                ZTIntegrationProject::projectWithDictionary(element.toMap(), g_sharedIntegration));
        else
            unread.append(element);
    }
    g_sharedIntegration->setAvailableProjects(projects);
    // Set under the lock because save() reads these elements under it.
    g_sharedIntegration->lock().perform(
        [&] { g_sharedIntegration->m_unreadProjectElements = unread; });
    return g_sharedIntegration;
}

std::shared_ptr<ZTVekIntegration> ZTVekIntegration::sharedIfCreated()
{
    return g_sharedIntegration;
}

void ZTVekIntegration::setAsideUnreadableProjects()
{
    const std::optional<QString> copy = ZTUserDefaults::standard().setAsideUnreadableValue(
        ZTVekIntegrationDefaultsKey, QStringLiteral("a list of projects"));
    // Without a copy, the value in the settings is the only one left, so this flag makes save()
    // leave it there.
    lock().perform([&] { m_keepsUnreadableValue = !copy; });
    const QString lost = ZTLocalized(QStringLiteral("Vek could not read your local projects."));
    ZTPendingNotice::tell(ZTLocalized(QStringLiteral("Vek could not use some of its settings.")),
        copy ? ZTUserDefaults::droppedValueNotice(lost,
            ZTLocalized(QStringLiteral("The copy of the settings below holds them with "
                                       "their time. Add them again with Add Project... "
                                       "in the Projects menu.")),
            copy)
             : lost + QLatin1String("\n\n")
                + ZTLocalized(QStringLiteral("They stay in the settings as they are, and Vek "
                                             "saves no local project over them until it can "
                                             "keep a copy of them.")));
}

void ZTVekIntegration::resetSharedForTesting()
{
    g_sharedIntegration.reset();
}

QString ZTVekIntegration::integrationID() const
{
    return ZTLocalIntegrationID;
}

QString ZTVekIntegration::name() const
{
    return ZTLocalized(QStringLiteral("Projects"));
}

// The name is fixed by name(), so a given one is dropped.
void ZTVekIntegration::setName(const QString &) { }

void ZTVekIntegration::save()
{
    if (saveIsHeld())
        return;
    ZT_LOG(description() + QLatin1String(" - saving."));
    // The list is built and written under one lock, so that two saves cannot interleave and leave
    // the older list in the settings.
    lock().perform([&] {
        if (m_keepsUnreadableValue) {
            ZT_LOG_WARNING(QStringLiteral("The local projects are not saved: the settings hold "
                                          "a value that could not be read nor copied aside."));
            return;
        }
        QVariantList projects;
        for (const auto &project : availableProjects())
            projects.append(project->dictionaryRepresentation());
        // Unread elements go after the projects, whatever their place was: a stored list of
        // project, 7, project is saved as project, project, 7. Leaving them out would erase them
        // at the first save.
        projects.append(m_unreadProjectElements);
        auto &defaults = ZTUserDefaults::standard();
        defaults.setValue(ZTVekIntegrationDefaultsKey, projects);
        defaults.synchronize();
    });
}

QList<std::shared_ptr<ZTMenuItem>> ZTVekIntegration::integrationMenuItems(
    const std::weak_ptr<ZTMenuItemTarget> &target, const ZTIntegrationProjectPtr &selectedProject,
    bool includeUtilityMenuItems)
{
    QList<std::shared_ptr<ZTMenuItem>> items;
    // Requires that a shared pointer owns this object, as create() provides; otherwise
    // shared_from_this() throws.
    const auto self = std::static_pointer_cast<ZTVekIntegration>(shared_from_this());
    const std::weak_ptr<ZTMenuItemTarget> selfTarget = self;
    // One level is shared by all project items. It carries the caller's target, while the add and
    // remove items get this object as theirs.
    const auto level = std::make_shared<const ZTIntegrationProject::MenuLevel>(
        ZTIntegrationProject::MenuLevel {target, selectedProject, shownName()});
    lock().perform([&] {
        const auto projects = availableProjects();
        // With the utility items each project takes two places, and the separator, Add and Manage
        // take three more: 4 projects reserve 4 * 2 + 3 = 11.
        items.reserve(projects.size() * (includeUtilityMenuItems ? 2 : 1) + 3);
        for (const auto &project : projects) {
            auto item = project->levelMenuItem(level);
            if (project == selectedProject)
                item->setState(ZTMenuItem::State::on);
            items.append(std::move(item));
            if (includeUtilityMenuItems) {
                auto remove = std::make_shared<ZTProjectMenuItem>(
                    ZTLocalized(QStringLiteral("Remove '%@'..."), {project->shownName()}),
                    kRemoveProjectAction, self, project);
                remove->setTarget(selfTarget);
                // As in an AppKit menu, an alternate stands in for the item before it while Option
                // is held, so it must directly follow its own project's item.
                remove->setAlternate(true);
                remove->setKeyEquivalentModifierMask(ZTMenuItem::Modifier::option);
                items.append(remove);
            }
        }
    });
    if (items.isEmpty()) {
        // An action nobody answers: the item shows disabled.
        auto empty = std::make_shared<ZTMenuItem>(
            ZTLocalized(QStringLiteral("No Projects")), QStringLiteral("absurdium"), QString());
        // This object's respondsToAction() returns false for that action, which is what keeps the
        // item disabled.
        empty->setTarget(selfTarget);
        items.append(empty);
    }
    if (includeUtilityMenuItems) {
        items.append(ZTMenuItem::separatorItem());
        auto add = std::make_shared<ZTMenuItem>(
            ZTLocalized(QStringLiteral("Add Project...")), kAddProjectAction, QString());
        add->setTarget(selfTarget);
        items.append(add);
        auto manage =
            std::make_shared<ZTMenuItem>(ZTLocalized(QStringLiteral("Manage Projects...")),
                QStringLiteral("manageVekProjects:"), QString());
        // Managing is left to the caller's target, since respondsToAction() does not accept this
        // action here.
        manage->setTarget(target);
        items.append(manage);
    }
    return items;
}

bool ZTVekIntegration::respondsToAction(const QString &action) const
{
    return action == kAddProjectAction || action == kRemoveProjectAction;
}

void ZTVekIntegration::performAction(const QString &action, ZTMenuItem &sender)
{
    if (action == kAddProjectAction) {
        addProjectAction();
    } else if (action == kRemoveProjectAction) {
        // The project to remove travels in the menu item. A sender of another kind, or one without
        // a project, does nothing.
        if (auto *item = dynamic_cast<ZTProjectMenuItem *>(&sender)) {
            if (const auto project = item->project())
                removeProjectAfterConfirmation(project);
        }
    }
}

void ZTVekIntegration::addProjectAction()
{
    ZTAlert prompt;
    prompt.setMessageText(ZTLocalized(QStringLiteral("Enter the project name:")));
    prompt.addButton(ZTLocalized(QStringLiteral("OK")));
    prompt.addButton(ZTLocalized(QStringLiteral("Cancel")));
    const std::optional<QString> name = prompt.runModalWithTextField();
    // No value means the prompt was cancelled, which ends quietly; confirming an empty name gets a
    // message instead.
    if (!name)
        return;
    if (name->isEmpty()) {
        showNameProblem(ZTLocalized(QStringLiteral("The project name cannot be empty.")));
        return;
    }
    // Names are compared exactly, so "Work" and "work" can both exist. Only the result leaves the
    // locked block, so the alert below does not hold the lock while it waits for the user.
    const bool taken = lock().perform([&] {
        for (const auto &project : availableProjects()) {
            if (project->name() == *name)
                return true;
        }
        return false;
    });
    if (taken) {
        showNameProblem(ZTLocalized(QStringLiteral("A project with this name already exists.")));
        return;
    }
    auto project = ZTIntegrationProject::create(*name, ZTNewUUIDString());
    // Set before the center and the list receive the project, so neither sees it without its
    // integration.
    project->setIntegration(shared_from_this());
    ZTIntegrationCenter::shared().setCurrentProject(project);
    addProject(project);
}

void ZTVekIntegration::removeProjectAfterConfirmation(const ZTIntegrationProjectPtr &project)
{
    ZTAlert alert;
    alert.setMessageText(ZTLocalized(
        QStringLiteral("Do you really want to remove the project '%@'?"), {project->shownName()}));
    alert.setInformativeText(
        ZTLocalized(QStringLiteral("This action cannot be undone. The time associated with this "
                                   "project will be lost as well.")));
    alert.addButton(ZTLocalized(QStringLiteral("Cancel")));
    // The code returned here is what runModal() gives for this button; any other answer keeps the
    // project.
    const int remove = alert.addButton(ZTLocalized(QStringLiteral("Remove")));
    if (alert.runModal() != remove)
        return;
    ZTIntegrationCenter &center = ZTIntegrationCenter::shared();
    // Only the current project's clock is touched; for another project the running time belongs
    // elsewhere and must go on. The clock is stopped and zeroed before the current project is
    // cleared, so its time cannot pass to the next one.
    if (center.currentProject() == project) {
        ZTHeartBeat &heartBeat = ZTHeartBeat::sharedHeartBeat();
        // Its time goes with it: there is nothing to post.
        heartBeat.stopWithoutAutomaticPosting();
        heartBeat.setCurrentTime(0);
        center.setCurrentProject(nullptr);
    }
    removeProject(project);
    // Compared by pointer, so only this very object is forgotten, not another project with an
    // equal name.
    center.forgetProjects(
        [&](const ZTIntegrationProjectPtr &candidate) { return candidate == project; });
}

void ZTVekIntegration::moveProjectAtIndex(int from, int to)
{
    // Reading, moving and setting back happen under one lock, so a change made by another thread
    // in between is not overwritten. The list is a copy and is set back only when move() returns
    // true.
    lock().perform([&] {
        auto projects = availableProjects();
        if (ZTSequence::move(projects, from, to))
            setAvailableProjects(projects);
    });
}
