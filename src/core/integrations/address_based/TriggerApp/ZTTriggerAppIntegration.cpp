/*
 * Fetches everything in one request, shows the user's assigned tasks as a group of their own ahead
 * of the projects, and posts time to a task as a form. Tasks of both kinds keep their own id as
 * the second id, so postTime() handles them alike. Nothing compares the group with the projects,
 * so a task that the service names in both places appears twice, and either node posts to the same
 * task. The API key and the user token go along as parameters, in the query for the listing and in
 * the form for the posting.
 */
#include "ZTTriggerAppIntegration.h"

#include "core/integrations/ZTIntegrationError.h"
#include "core/integrations/ZTListReader.h"
#include "core/integrations/ZTServiceReply.h"
#include "core/integrations/ZTUsernameAPITokenAuthentication.h"
#include "core/integrations/helper/ZTIntegrationProject.h"

#include "ztcore/ZTClock.h"
#include "ztcore/ZTDictionary.h"
#include "ztcore/ZTLog.h"
#include "ztcore/ZTPOSIXFormat.h"

// The user token is kept in the credential's user name, hence the label. The resolution of
// hundredths of an hour matches the two decimals that postTime() sends, so change the two
// together.
ZT_REGISTER_INTEGRATION(ZTTriggerAppIntegration,
    .authenticationType = ZTAuthenticationType::usernameAPIToken,
    .SSLSupport = ZTSSLSupport::mandatory, .hardcodedAddress = "www.triggerapp.com",
    .usernameLabel = "User Token",
    .unlistedProjectsNote = ZTServiceTraits::projectsWithoutTasksNote,
    .postedTimeResolution = ZTTimeResolution::hundredthsOfAnHour());

namespace {

// The project id of the group of tasks assigned to the user.
const QString kAssignedTasksID = QStringLiteral("----InternalID----");

ZTServiceReply::MessageReader errorMessage()
{
    return ZTServiceReply::jsonMessage({QStringLiteral("[error]"), QStringLiteral("[message]")});
}

// "projects" groups its projects in lists: a list of lists of objects.
std::optional<QList<QVariantMap>> groupedProjects(const QVariantMap &reply)
{
    // Flattens the groups in order: [[A, B], [C]] becomes A, B, C. One group that isn't a list of
    // objects spoils the whole result, whereas an outer list without groups is valid and gives an
    // empty one.
    const QVariant groups = reply.value(QStringLiteral("projects"));
    if (groups.typeId() != QMetaType::QVariantList)
        return std::nullopt;
    QList<QVariantMap> projects;
    for (const QVariant &group : groups.toList()) {
        const auto members = ZTListReader::jsonObjects(group);
        if (!members)
            return std::nullopt;
        projects += *members;
    }
    return projects;
}

} // namespace

QList<ZTIntegrationProjectPtr> ZTTriggerAppIntegration::loadRemoteProjects()
{
    // Mind the names: the credential's API token goes out as "api_key", and its user name as
    // "token".
    const auto credential = usernameAPITokenAuthentication();
    const auto url = requestURL(QStringLiteral("/api/v1/vek/sync"),
        {{QStringLiteral("api_key"), credential->APIToken()},
            {QStringLiteral("token"), credential->username()}});
    const QVariantMap reply = ZTServiceReply::jsonDictionary(
        *downloadCenter(), url, {}, ZTIntegrationNoConnectionError(), {}, errorMessage());

    const auto projects = groupedProjects(reply);
    if (!projects) {
        ZT_LOG(QLatin1String("No projects in ") + ZTDictionary::description(reply));
        throw ZTIntegrationErrorWithFailureReason(
            QStringLiteral("No projects in server response."));
    }
    // Both lists must be in the reply, even if empty. A reply lacking one fails the whole load, so
    // that it can't pass for an account without tasks.
    const auto assigned =
        ZTDictionary::arrayOfDictionariesForKeyPath(reply, QStringLiteral("[assigned_tasks]"));
    if (!assigned) {
        ZT_LOG(QLatin1String("No assigned tasks in ") + ZTDictionary::description(reply));
        throw ZTIntegrationErrorWithFailureReason(
            QStringLiteral("No assigned tasks in server response."));
    }

    const auto self = shared_from_this();
    const QString identifier = QStringLiteral("[id]");
    const QString title = QStringLiteral("[title]");
    QList<ZTIntegrationProjectPtr> result;

    // The group is created without a second id, so time can't be posted to the group itself. It
    // comes first in the result and is left out when no task is assigned.
    auto assignedNode =
        ZTIntegrationProject::create(QStringLiteral("Assigned Tasks"), kAssignedTasksID);
    assignedNode->setIntegration(self);
    for (const auto &task : ZTListReader::jsonItems(
             QVariantList(assigned->cbegin(), assigned->cend()), identifier, title)) {
        // The first id is the group's marker, as the tasks' own projects aren't looked up here;
        // posting doesn't use it.
        auto node = ZTIntegrationProject::create(task.name, kAssignedTasksID, task.identifier);
        node->setIntegration(self);
        assignedNode->addSubproject(node);
    }
    if (assignedNode->hasSubprojects())
        result.append(assignedNode);

    // A project's id is text; its tasks name it in "project_id", as text or number.
    result.append(ZTListReader::projects(
        ZTListReader::jsonItems(QVariantList(projects->cbegin(), projects->cend()), identifier,
            QStringLiteral("[name_with_company]"), ZTListReader::Identifier::text),
        self, [&](const auto &project, const auto &node) {
            // A project without a task list is dropped by itself, unlike the missing top-level
            // lists above, which end the load.
            const auto tasks = ZTDictionary::arrayOfDictionariesForKeyPath(
                project.element, QStringLiteral("[tasks]"));
            if (!tasks) {
                ZT_LOG(QLatin1String("Missing project name or ID or tasks in ")
                    + ZTDictionary::description(project.element));
                return false;
            }
            for (const auto &task : ZTListReader::jsonItems(
                     QVariantList(tasks->cbegin(), tasks->cend()), identifier, title)) {
                // Both sides are compared as text, so a "project_id" of 12 matches the project id
                // "12". Tasks that name another project are passed over.
                const QString owner = ZTDictionary::descriptionWithDefaultValue(
                    ZTDictionary::valueForKeyPath(task.element, QStringLiteral("[project_id]")));
                if (owner != project.identifier)
                    continue;
                auto taskNode =
                    ZTIntegrationProject::create(task.name, project.identifier, task.identifier);
                taskNode->setIntegration(self);
                node->addSubproject(taskNode);
            }
            // A project left without tasks after this filter is dropped, since it would offer
            // nothing to post to.
            return node->hasSubprojects();
        }));
    return result;
}

void ZTTriggerAppIntegration::postTime(ZTIntegrationProject &project)
{
    const QString taskID = project.subprojectID().value_or(QString());
    // The division is done in floating point to keep the fraction: 5400 seconds give "1.50" and
    // 5000 seconds give "1.39".
    const QString hours = ZTPOSIXFormat::fixed(double(project.time()) / 3600.0, 2);
    QString notes = project.lastEntryTitle();
    // A "%@" in the title stands for the time and gets the same text that is sent as the duration,
    // so the two can't differ: "Review, %@ h" becomes "Review, 1.50 h" for 5400 seconds. A title
    // without it is sent unchanged.
    notes.replace(QLatin1String("%@"), hours);
    // This pattern writes no offset from UTC, so the text alone doesn't tell its time zone.
    const QString endAt =
        ZTPOSIXFormat::formatDate(ZTClock::now(), QStringLiteral("yyyy-MM-dd HH:mm:ss"));

    const auto credential = usernameAPITokenAuthentication();
    const QString key = credential->APIToken();
    const QString token = credential->username();
    // The task is named in the path and not in the form, so its id is passed through pathSegment()
    // first.
    const auto url =
        requestURL(QLatin1String("/api/v1/tasks/") + pathSegment(taskID) + QLatin1String("/time"));
    ZTServiceReply::send(
        *downloadCenter(), url,
        [&](ZTURLRequest &request) {
            request.setHTTPMethod(QStringLiteral("POST"));
            // The user token stands in the user name, which the log shows elsewhere.
            request.addSecret(token);
            request.setFormBody({{QStringLiteral("api_key"), key}, {QStringLiteral("token"), token},
                {QStringLiteral("task_activity[duration]"), hours},
                {QStringLiteral("task_activity[end_at]"), endAt},
                {QStringLiteral("task_activity[notes]"), notes}});
        },
        ZTIntegrationGenericTimePostingError(), errorMessage(),
        // Taken with "task_activity" (null too, but not under an error status); without it,
        // refused on an error status or an "error"; any other 2xx is uncertain.
        ZTServiceReply::jsonEntry(
            QStringLiteral("[task_activity]"), ZTServiceReply::jsonHas(QStringLiteral("[error]"))));
}

ZTPostableNodes ZTTriggerAppIntegration::postableNodes() const
{
    // The first id isn't asked for, because for an assigned task it is just the group's marker and
    // no project of the service.
    return {.required = {ZTPostableNodes::ID::subproject},
        .reason = QStringLiteral("Time can only be posted to a task.")};
}
