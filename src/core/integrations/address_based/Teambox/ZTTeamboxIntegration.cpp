/*
 * Loads a tree of projects, task lists and tasks by nested requests, and posts time as a comment
 * on a task. Each level asks for its children before it is kept, so a task list without tasks is
 * dropped, and then a project without task lists. All three listings go through objectsAtURL,
 * which evens out the two shapes of reply. An unusable listing at any depth throws and ends the
 * whole load. A task's own id travels in the additional ID, where postTime finds it.
 */
#include "ZTTeamboxIntegration.h"

#include "core/integrations/ZTIntegrationError.h"
#include "core/integrations/ZTListReader.h"
#include "core/integrations/ZTServiceReply.h"
#include "core/integrations/helper/ZTIntegrationProject.h"
#include "core/integrations/helper/ZTPostedTime.h"

#include "ztcore/ZTDictionary.h"
#include "ztcore/ZTLog.h"

ZT_REGISTER_INTEGRATION(ZTTeamboxIntegration, .addressPlaceholder = "redbooth.com",
    .unlistedProjectsNote = ZTServiceTraits::projectsWithoutTasksNote);

namespace {

// Serves the two OAuth2 addresses and is the address given to a new account.
const QString kHost = QStringLiteral("redbooth.com");
// No page loop: each list is its first hundred.
const QString kPageSize = QStringLiteral("100");

ZTServiceReply::MessageReader errorMessage()
{
    return ZTServiceReply::jsonMessage({QStringLiteral("[message]"), QStringLiteral("[error]")});
}

} // namespace

// Both the authorization page and the token request use kHost, not the address stored in the
// account.
ZTOAuth2Configuration ZTTeamboxIntegration::authenticationConfiguration() const
{
    return ZTOAuth2Configuration(
        QUrl(QLatin1String("https://") + kHost + QLatin1String("/oauth2/authorize")),
        QStringLiteral("a1c3e5f70b2d4f689e7c5a31f0d2b4c618e6a4c27d9b3f51c0e2a4b693f7d5b1"),
        authenticationIdentifier(), QStringLiteral("vekredbooth"),
        QStringLiteral("5d7f9b1c3e0a2c4e6f8b0d2a4c6e8a0c2b4d6f8e0a1c3e5b7d9f1a3c5e7b9d0f"),
        QUrl(QLatin1String("https://") + kHost + QLatin1String("/oauth2/token")));
}

ZTIntegrationError ZTTeamboxIntegration::notAuthorizedError() const
{
    return ZTIntegrationErrorWithFailureReason(
        QStringLiteral("You haven't authorized this account with Redbooth. Edit this account and "
                       "press the Authorize button."));
}

void ZTTeamboxIntegration::initNewAccount()
{
    // Set first, so the address is already in place when the base class does its own set-up.
    setAddress(kHost);
    ZTOAuth2BasedIntegration::initNewAccount();
}

// The reply is tried as a bare list, then as an object with the list under "objects". Anything
// else is logged and raised as an error, so callers never mistake a bad reply for an empty
// listing.
QList<QVariantMap> ZTTeamboxIntegration::objectsAtURL(const std::optional<QUrl> &url)
{
    const QVariant reply = ZTServiceReply::json(
        *downloadCenter(), url, {}, ZTIntegrationNoConnectionError(), errorMessage());
    if (const auto objects = ZTListReader::jsonObjects(reply))
        return *objects;
    if (reply.typeId() == QMetaType::QVariantMap) {
        if (const auto objects =
                ZTListReader::jsonObjects(reply.toMap().value(QStringLiteral("objects"))))
            return *objects;
    }
    ZT_LOG(QLatin1String("No items in ") + ZTDictionary::description(reply));
    throw ZTIntegrationErrorWithFailureReason(
        QStringLiteral("Can't load items, probably wrong credentials."));
}

QList<ZTIntegrationProjectPtr> ZTTeamboxIntegration::loadRemoteProjects()
{
    const auto objects = objectsAtURL(
        requestURL(QStringLiteral("/api/3/projects"), {{QStringLiteral("per_page"), kPageSize}}));
    QList<QVariantMap> current;
    // Archived projects are removed only after the page has arrived, so they use up places in it:
    // 100 projects with 30 archived leave 70.
    for (const QVariantMap &object : objects) {
        if (!ZTDictionary::booleanForKey(object, QStringLiteral("archived")))
            current.append(object);
    }
    // The callback fills each project and decides whether it stays. The requests add up: 10
    // current projects with 3 task lists each take 1 + 10 + 30 = 41.
    return ZTListReader::projects(
        ZTListReader::jsonItems(QVariantList(current.cbegin(), current.cend()),
            QStringLiteral("[id]"), QStringLiteral("[name]")),
        shared_from_this(), [this](const auto &, const auto &project) {
            addTaskListsToProject(project);
            return project->hasSubprojects();
        });
}

void ZTTeamboxIntegration::addTaskListsToProject(const ZTIntegrationProjectPtr &project)
{
    const auto objects = objectsAtURL(requestURL(QStringLiteral("/api/3/task_lists"),
        {{QStringLiteral("project_id"), project->projectID()},
            {QStringLiteral("per_page"), kPageSize}}));
    for (const auto &item : ZTListReader::jsonItems(QVariantList(objects.cbegin(), objects.cend()),
             QStringLiteral("[id]"), QStringLiteral("[name]"))) {
        auto taskList =
            ZTIntegrationProject::create(item.name, project->projectID(), item.identifier);
        taskList->setIntegration(shared_from_this());
        // Must run before the check below, which would otherwise find every new task list empty.
        addTasksToTaskList(taskList);
        if (taskList->hasSubprojects())
            project->addSubproject(taskList);
    }
}

void ZTTeamboxIntegration::addTasksToTaskList(const ZTIntegrationProjectPtr &taskList)
{
    // Here the server is asked to leave out archived tasks, so they take no places in the page,
    // unlike archived projects.
    const auto objects = objectsAtURL(requestURL(QStringLiteral("/api/3/tasks"),
        {{QStringLiteral("task_list_id"), taskList->subprojectID().value_or(QString())},
            {QStringLiteral("per_page"), kPageSize},
            {QStringLiteral("archived"), QStringLiteral("false")}}));
    for (const auto &item : ZTListReader::jsonItems(QVariantList(objects.cbegin(), objects.cend()),
             QStringLiteral("[id]"), QStringLiteral("[name]"))) {
        // A task repeats the project and list IDs of its parent; only the additional ID set next
        // tells it from its task list.
        auto task = ZTIntegrationProject::create(
            item.name, taskList->projectID(), taskList->subprojectID());
        task->setAdditionalID(item.identifier);
        task->setIntegration(shared_from_this());
        taskList->addSubproject(task);
    }
}

void ZTTeamboxIntegration::postTime(ZTIntegrationProject &project)
{
    // The time is held in seconds and sent as fractional minutes: 5400 gives 90.0 and 90 gives
    // 1.5. Dividing by 60.0 rather than 60 keeps the fraction.
    const QVariantMap body {{QStringLiteral("body"), ZTPostedTime::text(project)},
        {QStringLiteral("minutes"), double(project.time()) / 60.0},
        {QStringLiteral("target_type"), QStringLiteral("task")},
        {QStringLiteral("target_id"), project.additionalID().value_or(QString())}};
    ZTServiceReply::send(*downloadCenter(), requestURL(QStringLiteral("/api/3/comments")),
        [&](ZTURLRequest &request) {
            request.addJSONContentToHeader();
            request.setJSONBody(body);
            request.setHTTPMethod(QStringLiteral("POST"));
        },
        ZTIntegrationGenericTimePostingError(), errorMessage(),
        // Taken: status 201 with JSON. Another 2xx may still have made the comment: it is
        // uncertain, never sent again blindly.
        {.confirms = [](const ZTHTTPResponse &reply) {
            // Both conditions are needed: a 200 with valid JSON is not a confirmation, nor is a
            // 201 whose body does not parse.
            return reply.statusCode() == 201 && ZTDownloadCenter::parseJSON(reply.body());
        }});
}

// Only addTasksToTaskList sets an additional ID, so this requirement excludes projects and task
// lists.
ZTPostableNodes ZTTeamboxIntegration::postableNodes() const
{
    return {.required = {ZTPostableNodes::ID::additional},
        .reason = QStringLiteral("Time can only be posted to a task.")};
}
