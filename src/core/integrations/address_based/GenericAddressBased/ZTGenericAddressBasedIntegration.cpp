/*
 * Works with any server that answers three commands in JSON at one URL: list_projects,
 * list_tasks_for_project and post_time, chosen by a query field. Both listings pass through
 * listing(), which authenticates, checks the reply's shape and reads the items; loadRemoteProjects
 * calls loadTasks for each project in turn. The setting synchronizesProjectsOnly is read when
 * listing, when posting and in postableNodes, and these must agree: without tasks in the list,
 * none may be demanded or sent.
 */
#include "ZTGenericAddressBasedIntegration.h"

#include "core/integrations/ZTIntegrationError.h"
#include "core/integrations/ZTListReader.h"
#include "core/integrations/ZTServiceReply.h"
#include "core/integrations/ZTUsernamePasswordAuthentication.h"
#include "core/integrations/helper/ZTPostedTime.h"

#include "ztcore/ZTDictionary.h"
#include "ztcore/ZTLog.h"

// The placeholder asks for an address without a trailing slash because commandURL supplies the "/"
// itself.
ZT_REGISTER_INTEGRATION(ZTGenericAddressBasedIntegration,
    .authenticationType = ZTAuthenticationType::usernamePassword,
    .SSLSupport = ZTSSLSupport::optional, .addressPlaceholder = "Your URL without trailing /",
    .setupForm = "Generic", .unlistedProjectsNote = ZTServiceTraits::projectsWithoutTasksNote);

namespace {

// Error replies may explain themselves in "error".
ZTServiceReply::MessageReader errorMessage()
{
    return ZTServiceReply::jsonMessage({QStringLiteral("[error]")});
}

} // namespace

ZTIntegrationSettings ZTGenericAddressBasedIntegration::settings() const
{
    // Built on the first call and returned as a copy. Both settings default to false, so a new
    // account lists tasks and sends its command in "action".
    static const ZTIntegrationSettings table {
        {.key = synchronizesProjectsOnly.key,
            .storedKey = ZTGenericAddressBasedIntegrationSynchronizeProjectsOnlyKey,
            .defaultValue = false,
            .kind = ZTIntegrationSetting::Kind::boolean,
            .caption = QStringLiteral("Synchronize projects only"),
            .toolTip = QStringLiteral(
                "List projects only, without their tasks, and post time to projects.")},
        {.key = usesAlternateActionFieldName.key,
            .storedKey = ZTGenericAddressBasedIntegrationUsesAlternateActionFieldNameKey,
            .defaultValue = false,
            .kind = ZTIntegrationSetting::Kind::boolean,
            .caption = QStringLiteral("Use \"command\" instead of \"action\""),
            .toolTip = QStringLiteral(
                "Send the command in the query field \"command\" instead of \"action\".")},
    };
    return table;
}

// The command comes first and its arguments follow. For project 7 the task listing has the query
// action=list_tasks_for_project&id=7, or command=list_tasks_for_project&id=7 with the alternate
// field name. The result may be empty, and callers pass it on as it is.
std::optional<QUrl> ZTGenericAddressBasedIntegration::commandURL(
    const QString &command, const QueryItems &arguments) const
{
    const QString field = setting(usesAlternateActionFieldName) ? QStringLiteral("command")
                                                                : QStringLiteral("action");
    return requestURL(QStringLiteral("/"), QueryItems {{field, command}} + arguments);
}

// Used for listings and posts alike; the credentials are fetched anew for each request.
void ZTGenericAddressBasedIntegration::authenticate(ZTURLRequest &request) const
{
    const auto credential = usernamePasswordAuthentication();
    request.setUsername(credential->username(), credential->password());
}

// The key, "projects" or "tasks", names the list in the reply and also goes into the error and log
// texts. The checks run from the outside in: valid JSON, then an object, then a list under the
// key, so the reported reason names the first thing that is wrong.
QList<ZTListReader::JSONItem> ZTGenericAddressBasedIntegration::listing(
    const std::optional<QUrl> &url, const QString &key)
{
    const auto center = downloadCenter();
    const auto downloaded =
        center->download(url, [this](ZTURLRequest &request) { authenticate(request); });
    const QVariant reply =
        ZTServiceReply::json(*center, downloaded, ZTIntegrationNoConnectionError(), errorMessage());
    const bool tasks = key == QLatin1String("tasks");
    if (reply.typeId() != QMetaType::QVariantMap)
        ZTServiceReply::unusable(*downloaded,
            ZTIntegrationErrorWithFailureReason(tasks
                    ? QStringLiteral("Returned tasks object isn't a dictionary.")
                    : QStringLiteral("Returned object isn't a dictionary.")),
            errorMessage(), QLatin1String("the ") + key + QLatin1String(" reply is no object"));
    const QString keyPath = QLatin1Char('[') + key + QLatin1Char(']');
    // A missing list is an error, not an empty result. Otherwise an address that answers with some
    // unrelated JSON object would look like an account without projects.
    if (!ZTDictionary::arrayOfDictionariesForKeyPath(reply, keyPath))
        ZTServiceReply::unusable(*downloaded,
            ZTIntegrationErrorWithFailureReason(
                QLatin1String("Returned dictionary doesn't contain any ") + key + QLatin1Char('.')),
            errorMessage(), QLatin1String("no list at ") + keyPath);
    return ZTListReader::jsonItems(
        reply.toMap().value(key), QStringLiteral("[id]"), QStringLiteral("[name]"));
}

// The callback decides for each project whether it stays in the result, and fills in its tasks on
// the way.
QList<ZTIntegrationProjectPtr> ZTGenericAddressBasedIntegration::loadRemoteProjects()
{
    return ZTListReader::projects(
        listing(commandURL(QStringLiteral("list_projects")), QStringLiteral("projects")),
        shared_from_this(), [this](const auto &, const auto &project) {
            // Has to come before the test for tasks: in this mode none are loaded, so that test
            // would drop every project.
            if (setting(synchronizesProjectsOnly))
                return true;
            loadTasks(project);
            if (project->hasSubprojects())
                return true;
            ZT_LOG(QLatin1String("Skipping project ") + project->name()
                + QLatin1String(" since it has no tasks."));
            return false;
        });
}

void ZTGenericAddressBasedIntegration::loadTasks(const ZTIntegrationProjectPtr &project)
{
    const auto url = commandURL(
        QStringLiteral("list_tasks_for_project"), {{QStringLiteral("id"), project->projectID()}});
    // The URL is optional, so the log needs a text for the case without one; listing() then
    // receives the same empty value.
    ZT_LOG(QLatin1String("Will be loading tasks from ")
        + (url ? ZTDownloadCenter::loggableURL(*url) : QStringLiteral("(no URL)")));
    // Each task keeps the project's identifier beside its own, since postTime sends them as
    // "project_id" and "task_id" from one node.
    for (const auto &item : listing(url, QStringLiteral("tasks")))
        project->addSubproject(
            ZTIntegrationProject::create(item.name, project->projectID(), item.identifier));
}

void ZTGenericAddressBasedIntegration::postTime(ZTIntegrationProject &project)
{
    // Must match the mode used for listing: with projects only, the nodes are projects without a
    // task, and "task_id" is left out of the body altogether rather than sent empty.
    const bool projectsOnly = setting(synchronizesProjectsOnly);
    QVariantMap body {{QStringLiteral("project_id"), project.projectID()},
        {QStringLiteral("description"), ZTPostedTime::text(project)},
        {QStringLiteral("hours"), ZTPostedTime::hoursText(project)}};
    if (!projectsOnly)
        body.insert(QStringLiteral("task_id"), project.subprojectID().value_or(QString()));

    // A 2xx that is no JSON (empty, a proxy's page) may still have stored the time: it is
    // left uncertain rather than offered again. A refused post that is not JSON says so.
    const auto explanation = errorMessage();
    // A 200 with an empty body does not parse as JSON and so does not confirm the post, while a
    // 200 with {} does.
    const ZTHTTPResponse reply = ZTServiceReply::send(
        *downloadCenter(), commandURL(QStringLiteral("post_time")),
        [&](ZTURLRequest &request) {
            authenticate(request);
            request.setHTTPMethod(QStringLiteral("POST"));
            request.setJSONBody(body);
            request.addJSONAcceptToHeader();
            request.addJSONContentToHeader();
        },
        ZTIntegrationGenericTimePostingError(),
        [explanation](const ZTHTTPResponse &refused) -> std::optional<QString> {
            // Tested first because the explanation is looked up inside JSON. A refusal with an
            // HTML page gets this fixed sentence, and one with {"error": "No such task"} gives "No
            // such task".
            if (!ZTDownloadCenter::parseJSON(refused.body()))
                return QStringLiteral("Did not receive a valid JSON response.");
            return explanation(refused);
        },
        // Any 2xx carrying JSON is taken; the content is not read.
        {.confirms = [](const ZTHTTPResponse &answer) {
            return ZTDownloadCenter::parseJSON(answer.body()).has_value();
        }});
    ZT_LOG(QLatin1String("Response ") + reply.text());
}

// Keeps time off a bare project while tasks are listed, because postTime takes "task_id" from the
// node. With projects only, nothing is required and the project itself takes the time.
ZTPostableNodes ZTGenericAddressBasedIntegration::postableNodes() const
{
    if (setting(synchronizesProjectsOnly))
        return {};
    return {.required = {ZTPostableNodes::ID::subproject},
        .reason = QStringLiteral("Time can only be posted to a task of this project.")};
}
