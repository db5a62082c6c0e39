/*
 * Builds a tree of projects, task lists and tasks from JSON replies and sends tracked time back as
 * a JSON time entry. A load makes one request for the projects, then one for the task lists of
 * each project that is not archived, and drops lists and projects left without a task. A task node
 * carries the IDs of its project, its task list and the task; posting needs the last. Posting
 * first asks who the user is, since the entry must name the user's ID, then sends the entry.
 */
#include "ZTApolloIntegration.h"

#include "core/integrations/ZTAPITokenAuthentication.h"
#include "core/integrations/ZTIntegrationError.h"
#include "core/integrations/ZTListReader.h"
#include "core/integrations/ZTServiceReply.h"
#include "core/integrations/helper/ZTPostedTime.h"

#include "ztcore/ZTClock.h"
#include "ztcore/ZTDictionary.h"
#include "ztcore/ZTLog.h"
#include "ztcore/ZTPOSIXFormat.h"

// The address already ends in the version, so the request paths below start right at "/projects",
// "/tasks/" and "/me".
ZT_REGISTER_INTEGRATION(ZTApolloIntegration, .authenticationType = ZTAuthenticationType::apiToken,
    .SSLSupport = ZTSSLSupport::mandatory,
    .hardcodedAddress = "api.apollohq.com/v1", // the documented host, with its version
    .addressPlaceholder = "yourcompany.apollohq.com",
    .unlistedProjectsNote = ZTServiceTraits::projectsWithoutTasksNote);

namespace {

// The service reads only the token; a Basic header needs a password all the same.
const QString kFillerPassword = QStringLiteral("X");

ZTServiceReply::MessageReader errorMessage()
{
    return ZTServiceReply::jsonMessage({QStringLiteral("[error]"), QStringLiteral("[message]")});
}

// Only the exact text "archived" counts. An item with no status, or with one that is not a text,
// stays in the listing.
bool isArchived(const QVariantMap &item)
{
    const QVariant status = item.value(QStringLiteral("status"));
    return status.typeId() == QMetaType::QString && status.toString() == QLatin1String("archived");
}

// The answer is a JSON object, whatever it holds.
bool isJSONObject(const ZTHTTPResponse &reply)
{
    // The body "{}" passes, while "[]" or a page that is not JSON does not. The result is tested
    // before it is read because the parser may return nothing.
    const auto root = ZTDownloadCenter::parseJSON(reply.body());
    return root && root->typeId() == QMetaType::QVariantMap;
}

} // namespace

void ZTApolloIntegration::authenticate(ZTURLRequest &request) const
{
    // The token takes the place of the user name. Without a credential the name is empty and the
    // request is still built.
    const auto credential = APITokenAuthentication();
    request.setUsername(credential ? credential->APIToken() : QString(), kFillerPassword);
    request.addJSONContentToHeader();
}

QList<ZTIntegrationProjectPtr> ZTApolloIntegration::loadRemoteProjects()
{
    const QVariantMap reply = ZTServiceReply::jsonDictionary(
        *downloadCenter(), requestURL(QStringLiteral("/projects")),
        [this](ZTURLRequest &request) { authenticate(request); }, ZTIntegrationNoConnectionError(),
        ZTServiceReply::Required::listAt(
            QStringLiteral("[projects]"), ZTIntegrationGenericSyncError()),
        errorMessage());

    return ZTListReader::projects(ZTListReader::jsonItems(reply.value(QStringLiteral("projects")),
                                      QStringLiteral("[id]"), QStringLiteral("[name]")),
        shared_from_this(), [this](const auto &item, const auto &project) {
            // Checked before the task lists are loaded, which spares a request for each archived
            // project.
            if (isArchived(item.element)) {
                ZT_LOG(QLatin1String("Skipping project ") + item.name
                    + QLatin1String(" as its status is archived."));
                return false;
            }
            // Must run before the test below: the project has no children until its task lists are
            // added.
            addTaskLists(*project);
            return project->hasSubprojects();
        });
}

// Adds a node for each task list and, under it, one for each task. Task 7 of list 5 in project 3
// becomes a node with project ID 3, subproject ID 5 and additional ID 7.
void ZTApolloIntegration::addTaskLists(ZTIntegrationProject &project)
{
    // A reply without its lists fails the load: skipping the project would drop
    // its tasks from the stored tree.
    const QVariantMap reply = ZTServiceReply::jsonDictionary(
        *downloadCenter(),
        requestURL(QLatin1String("/projects/") + pathSegment(project.projectID())
            + QLatin1String("/taskLists")),
        [this](ZTURLRequest &request) { authenticate(request); }, ZTIntegrationNoConnectionError(),
        ZTServiceReply::Required::listAt(
            QStringLiteral("[task-lists]"), ZTIntegrationGenericSyncError()),
        errorMessage());

    const auto self = shared_from_this();
    for (const QVariant &element : reply.value(QStringLiteral("task-lists")).toList()) {
        const QVariantMap object = element.toMap();
        if (isArchived(object)) {
            ZT_LOG(QLatin1String("Skipping task list ")
                + ZTDictionary::descriptionWithDefaultValue(
                    ZTDictionary::valueForKeyPath(object, QStringLiteral("[name]")))
                + QLatin1String(" as its status is archived."));
            continue;
        }
        // The single element is wrapped in a list so that it is read by the same rules as other
        // items; an empty result means it gave no usable ID and name.
        const auto lists = ZTListReader::jsonItems(
            QVariantList {element}, QStringLiteral("[id]"), QStringLiteral("[name]"));
        if (lists.isEmpty())
            continue;
        const auto tasks =
            ZTDictionary::arrayOfDictionariesForKeyPath(object, QStringLiteral("[tasks]"));
        // This lookup only decides whether the list is usable; the loop below reads the tasks from
        // the object itself.
        if (!tasks) {
            ZT_LOG(QLatin1String("Task list dictionary doesn't contain tasks ")
                + ZTDictionary::description(object));
            continue;
        }
        auto list = ZTIntegrationProject::create(
            lists.first().name, project.projectID(), lists.first().identifier);
        list->setIntegration(self);
        for (const auto &task : ZTListReader::jsonItems(object.value(QStringLiteral("tasks")),
                 QStringLiteral("[id]"), QStringLiteral("[subject]"))) {
            auto node = ZTIntegrationProject::create(
                task.name, project.projectID(), lists.first().identifier);
            // The subproject ID is taken by the task list, so the task's own ID goes here, where
            // postTime() looks for it.
            node->setAdditionalID(task.identifier);
            node->setIntegration(self);
            list->addSubproject(node);
        }
        // Asked after the task loop, so a list whose tasks were all unusable is left out as well.
        if (list->hasSubprojects())
            project.addSubproject(list);
    }
}

void ZTApolloIntegration::postTime(ZTIntegrationProject &project)
{
    const QString task = project.additionalID().value_or(QString());
    const auto center = downloadCenter();
    // The path "[user][id]" is passed as required, so a reply without it fails here and the lookup
    // below can be dereferenced without a test.
    const QVariantMap me = ZTServiceReply::jsonDictionary(
        *center, requestURL(QStringLiteral("/me")),
        [this](ZTURLRequest &request) { authenticate(request); },
        ZTIntegrationErrorWithFailureReason(QStringLiteral("Cannot load user ID.")),
        QStringLiteral("[user][id]"), errorMessage());
    // Sent back as it came, a number or a text.
    const QVariant userID = *ZTDictionary::valueForKeyPath(me, QStringLiteral("[user][id]"));

    // The entry is dated with the day of posting, and the time goes out in whole seconds,
    // unrounded: an hour and a half is 5400.
    const QVariantMap entry {{QStringLiteral("notes"), ZTPostedTime::text(project)},
        {QStringLiteral("date"),
            ZTPOSIXFormat::formatDate(ZTClock::now(), QStringLiteral("yyyy-MM-dd"))},
        {QStringLiteral("seconds"), ZTPOSIXFormat::unsignedInteger(project.time())},
        {QStringLiteral("user-id"), userID}};
    const QVariantMap body {{QStringLiteral("time-entry"), entry}};
    const auto url =
        requestURL(QLatin1String("/tasks/") + pathSegment(task) + QLatin1String("/timeEntries"));
    ZT_LOG(QLatin1String("Will be posting ") + ZTDictionary::description(body)
        + QLatin1String(" to URL ") + (url ? ZTDownloadCenter::loggableURL(*url) : QString()));

    ZTServiceReply::send(*center, url,
        [&](ZTURLRequest &request) {
            authenticate(request);
            request.addJSONAcceptToHeader();
            request.setHTTPMethod(QStringLiteral("POST"));
            request.setJSONBody(body);
        },
        ZTIntegrationGenericTimePostingError(), errorMessage(),
        // Any 2xx carrying a JSON object is taken; the content is not read. Another 2xx is
        // uncertain.
        {.confirms = isJSONObject});
}

ZTPostableNodes ZTApolloIntegration::postableNodes() const
{
    // Project and task list nodes get no additional ID in the load, so this leaves the tasks.
    return {.required = {ZTPostableNodes::ID::additional},
        .reason = QStringLiteral("Time can only be posted to a task.")};
}
