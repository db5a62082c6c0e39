/*
 * Builds a tree of workspaces, projects and open tasks, and tracks time on a task. Listing fetches
 * the workspaces, then makes two more requests for each, one for projects and one for tasks, and
 * joins the two by project id in memory. The ids needed for posting are stored in the nodes on the
 * way: the workspace's in projectID, the project's in subprojectID, the task's in additionalID.
 * Posting first has the user choose an activity of the task's workspace and then sends the entry.
 */
#include "ZTLiquidPlannerIntegration.h"

#include "core/ZTLocalized.h"
#include "core/integrations/ZTIntegrationError.h"
#include "core/integrations/ZTListReader.h"
#include "core/integrations/ZTServiceReply.h"
#include "core/integrations/ZTUsernamePasswordAuthentication.h"
#include "core/integrations/helper/ZTPostedTime.h"

#include "ztcore/ZTAlert.h"
#include "ztcore/ZTAlertPopUp.h"
#include "ztcore/ZTDictionary.h"
#include "ztcore/ZTLog.h"
#include "ztcore/ZTMenuItem.h"

// The address already ends in "/api", so the paths given to requestURL below start at
// "/workspaces".
ZT_REGISTER_INTEGRATION(ZTLiquidPlannerIntegration,
    .authenticationType = ZTAuthenticationType::usernamePassword,
    .SSLSupport = ZTSSLSupport::mandatory, .hardcodedAddress = "app.liquidplanner.com/api",
    .usernameLabel = "Email", .unlistedProjectsNote = "Projects without open tasks are not listed.",
    .canPostEmptyTitle = false);

namespace {

ZTServiceReply::MessageReader errorMessage()
{
    return ZTServiceReply::jsonMessage({QStringLiteral("[message]"), QStringLiteral("[error]")});
}

// Workspaces and projects are numbered; an id of another kind names neither.
bool isNumber(const QVariant &value)
{
    // The stored type is tested, not whether a conversion would work: QVariant could turn the text
    // "42" into a number, yet it is turned down here, as are null and booleans.
    switch (value.typeId()) {
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::UInt:
    case QMetaType::ULongLong:
    case QMetaType::Double:
        return true;
    default:
        return false;
    }
}

// The numbered items of a listing.
QList<ZTListReader::JSONItem> numberedItems(const QVariantList &list, const QString &kind)
{
    QList<ZTListReader::JSONItem> items;
    for (const auto &item :
        ZTListReader::jsonItems(list, QStringLiteral("[id]"), QStringLiteral("[name]"))) {
        // The identifier in the item is already text, so the test has to go back to the raw
        // element. An id of 42 is kept, an id of "42" in quotes is logged and dropped.
        if (isNumber(item.element.value(QStringLiteral("id"))))
            items.append(item);
        else
            ZT_LOG(QLatin1String("No name or ID in ") + kind + QLatin1Char(' ')
                + ZTDictionary::description(item.element));
    }
    return items;
}

} // namespace

std::shared_ptr<ZTUsernamePasswordAuthentication> ZTLiquidPlannerIntegration::credential() const
{
    auto credential = usernamePasswordAuthentication();
    // Throwing here lets the callers dereference the result without a test of their own.
    if (!credential)
        throw ZTIntegrationAuthenticationError();
    return credential;
}

QVariantList ZTLiquidPlannerIntegration::loadList(
    const QString &path, const ZTUsernamePasswordAuthentication &credential)
{
    return ZTServiceReply::jsonArray(
        *downloadCenter(), requestURL(path),
        [&](ZTURLRequest &request) {
            request.setUsername(credential.username(), credential.password());
        },
        ZTIntegrationNoConnectionError(), errorMessage());
}

QList<ZTIntegrationProjectPtr> ZTLiquidPlannerIntegration::loadRemoteProjects()
{
    // Held until the listing ends, because loadWorkspace and loadList take plain references into
    // this shared object.
    const auto account = credential();
    // The callback makes the requests for one workspace's projects and tasks and reports whether
    // the workspace gained any project.
    return ZTListReader::projects(
        numberedItems(loadList(QStringLiteral("/workspaces.json"), *account),
            QStringLiteral("workspaceDict")),
        shared_from_this(),
        [&](const auto &, const auto &workspace) { return loadWorkspace(*workspace, *account); });
}

// Works in three passes: make a node for each numbered project, hang each open task under its
// project, then hand over the projects that gained a task. The order matters, since a task is
// placed by searching the project nodes already made. The workspace node is filled at the very
// end, so an exception from either request leaves it without children.
bool ZTLiquidPlannerIntegration::loadWorkspace(
    ZTIntegrationProject &workspace, const ZTUsernamePasswordAuthentication &credential)
{
    const auto self = shared_from_this();
    const QString workspaceID = workspace.projectID();
    const QString name = workspace.name();
    ZT_LOG(QLatin1String("=== PROCESSING WORKSPACE ") + name + QLatin1String(" (ID: ") + workspaceID
        + QLatin1String(") ==="));
    const QString base = QLatin1String("/workspaces/") + pathSegment(workspaceID);

    QList<ZTIntegrationProjectPtr> projects;
    for (const auto &item :
        numberedItems(loadList(base + QLatin1String("/projects.json"), credential),
            QStringLiteral("projectDict"))) {
        // The second argument becomes projectID and the third subprojectID; the search for a
        // task's parent below relies on the latter.
        auto project = ZTIntegrationProject::create(item.name, workspaceID, item.identifier);
        project->setIntegration(self);
        projects.append(project);
    }

    // One request brings the tasks of the whole workspace, so each task has to be sorted to its
    // project here.
    for (const QVariant &element : loadList(base + QLatin1String("/tasks.json"), credential)) {
        const QVariantMap task = element.toMap();
        const auto projectID = ZTDictionary::stringForKeyPath(task, QStringLiteral("[project_id]"));
        const auto taskID = ZTDictionary::stringForKeyPath(task, QStringLiteral("[id]"));
        const QVariant nameValue = task.value(QStringLiteral("name"));
        // Without a project id the task cannot be placed, without its own id it cannot be posted
        // to, and without a text name it cannot be shown. Such a task is skipped and the others go
        // on.
        if (!projectID || !taskID || nameValue.typeId() != QMetaType::QString) {
            ZT_LOG(QLatin1String("Task ") + ZTDictionary::description(nameValue)
                + QLatin1String(" has no project ID ") + ZTDictionary::description(task));
            continue;
        }
        const QString taskName = nameValue.toString();
        if (ZTDictionary::booleanForKey(task, QStringLiteral("is_done"))) {
            ZT_LOG(QLatin1String("Skipping task ") + taskName + QLatin1String(" as it's done."));
            continue;
        }
        // A linear search where the first match wins. With 200 open tasks and 50 projects it makes
        // at most 10,000 comparisons.
        const auto parent = std::find_if(
            projects.cbegin(), projects.cend(), [&](const ZTIntegrationProjectPtr &project) {
                return project->subprojectID() == *projectID;
            });
        // This is also where tasks end up whose project was dropped by numberedItems.
        if (parent == projects.cend()) {
            ZT_LOG(QLatin1String("Skipping task ") + taskName
                + QLatin1String(" as the parent project cannot be found ")
                + ZTDictionary::description(task));
            continue;
        }
        // The task node repeats the ids of its workspace and project and adds its own as
        // additionalID. Project nodes have no such id, which is how postableNodes tells the two
        // apart.
        auto node = ZTIntegrationProject::create(taskName, workspaceID, (*parent)->subprojectID());
        node->setAdditionalID(*taskID);
        (*parent)->addSubproject(node);
    }

    // A project can be judged empty only after all tasks are placed. One whose tasks are all done
    // has no children by now and is logged instead of listed.
    QList<ZTIntegrationProjectPtr> kept;
    for (const auto &project : projects) {
        if (project->hasSubprojects())
            kept.append(project);
        else
            ZT_LOG(QLatin1String("Project ") + project->name() + QLatin1String(" (ID: ")
                + project->subprojectID().value_or(QString())
                + QLatin1String(") has no subprojects."));
    }
    workspace.addSubprojectsFromArray(kept);
    return workspace.hasSubprojects();
}

// The activities are fetched anew for each posting and the choice is not remembered, so the user
// is asked every time. The dialog is modal: posting waits until it is answered.
QString ZTLiquidPlannerIntegration::selectActivityForWorkspaceWithID(
    const QString &workspaceID, const ZTUsernamePasswordAuthentication &credential)
{
    const QVariantList activities = loadList(
        QLatin1String("/workspaces/") + pathSegment(workspaceID) + QLatin1String("/activities"),
        credential);
    QList<std::shared_ptr<ZTMenuItem>> items;
    // Read with jsonItems directly, not through numberedItems, so an activity's id is not required
    // to be a number.
    for (const auto &activity :
        ZTListReader::jsonItems(activities, QStringLiteral("[id]"), QStringLiteral("[name]"))) {
        auto item = std::make_shared<ZTMenuItem>(activity.name, QString(), QString());
        // Stored as a QString, the type that representedObjectAs must name below to get it back.
        item->setRepresentedObject(activity.identifier);
        items.append(item);
    }
    // Has to come before the dialog is built, because items.first() is not allowed on an empty
    // list.
    if (items.isEmpty())
        throw ZTIntegrationErrorWithFailureReason(
            QLatin1String("No activities for workspace ") + workspaceID + QLatin1String(" found."));

    // Runs on the main thread whichever thread posts.
    ZTAlert alert;
    alert.setMessageText(ZTLocalized(QStringLiteral("Please, select activity:")));
    // The returned value is what runModal gives for this button; any other answer counts as a
    // cancellation.
    const int ok = alert.addButton(ZTLocalized(QStringLiteral("OK")));
    alert.addButton(ZTLocalized(QStringLiteral("Cancel")));
    const auto popUp = alert.createAccessoryPopUpButtonWithMenuItems(items);
    popUp->selectItem(items.first());
    // Shared by both ways of ending without a choice: the dialog was not confirmed, or the
    // selected item yields no identifier.
    const auto cancelled = [] {
        return ZTIntegrationError(ZTIntegrationErrorDomain, ZTIntegrationUserCancelledErrorCode,
            QStringLiteral("User cancelled."));
    };
    if (alert.runModal() != ok)
        throw cancelled();
    const auto selected = popUp->selectedItem();
    const QString *identifier = selected ? selected->representedObjectAs<QString>() : nullptr;
    if (!identifier)
        throw cancelled();
    return *identifier;
}

void ZTLiquidPlannerIntegration::postTime(ZTIntegrationProject &project)
{
    const QString taskID = project.additionalID().value_or(QString());
    const auto account = credential();
    // Asked before the entry is built: a cancellation or an empty activity list throws here, when
    // no time has been sent yet.
    const QString activity = selectActivityForWorkspaceWithID(project.projectID(), *account);

    QVariantMap entry;
    // The hours go into the JSON as a number, 1.5 for an hour and a half, while the activity's id
    // goes in as a string.
    entry.insert(QStringLiteral("work"), ZTPostedTime::hours(project));
    entry.insert(QStringLiteral("activity_id"), activity);
    entry.insert(QStringLiteral("comment"), ZTPostedTime::text(project));

    ZTServiceReply::send(
        *downloadCenter(),
        requestURL(QLatin1String("/workspaces/") + pathSegment(project.projectID())
            + QLatin1String("/tasks/") + pathSegment(taskID) + QLatin1String("/track_time")),
        [&](ZTURLRequest &request) {
            request.setUsername(account->username(), account->password());
            request.setJSONBody(entry);
            request.setHTTPMethod(QStringLiteral("POST"));
            request.addJSONContentToHeader();
        },
        ZTIntegrationGenericTimePostingError(), errorMessage(),
        // Taken with an "id" (null too, but not under an error status); refused on an error
        // status without it; any other 2xx is uncertain.
        ZTServiceReply::jsonEntry(QStringLiteral("[id]")));
}

ZTPostableNodes ZTLiquidPlannerIntegration::postableNodes() const
{
    // Time is tracked on tasks only: nothing is asked or sent for another node.
    return {.required = {ZTPostableNodes::ID::additional},
        .reason = ZTLocalized(QStringLiteral("Time can only be posted to a task."))};
}
