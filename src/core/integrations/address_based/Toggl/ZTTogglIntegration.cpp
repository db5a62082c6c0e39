/*
 * Walks the service's listings from workspaces to projects to tasks, with a separate request for
 * each list, and posts time as a JSON entry that ends at the present moment. Listings go through
 * loadData(), which waits, signs in, checks the reply and hands back objects that
 * loadRemoteProjects() turns into nodes. The setting includesTasksInListing governs three places
 * that must agree: the depth of the tree, whether an entry names a task, and which ids a node
 * needs to be postable. Listing and posting share the pause, the sign-in and the check for a
 * refused token.
 */
#include "ZTTogglIntegration.h"

#include "core/ZTLocalized.h"
#include "core/integrations/ZTAPITokenAuthentication.h"
#include "core/integrations/ZTIntegrationError.h"
#include "core/integrations/ZTListReader.h"
#include "core/integrations/ZTServiceReply.h"
#include "core/integrations/helper/ZTIntegrationProject.h"

#include "ztcore/ZTClock.h"
#include "ztcore/ZTDictionary.h"
#include "ztcore/ZTLog.h"
#include "ztcore/ZTPOSIXFormat.h"

ZT_REGISTER_INTEGRATION(ZTTogglIntegration, .authenticationType = ZTAuthenticationType::apiToken,
    .SSLSupport = ZTSSLSupport::mandatory, .hardcodedAddress = "api.track.toggl.com",
    .setupForm = "Assembla",
    .unlistedProjectsNote = "When tasks are listed, projects without active tasks are not listed.");

namespace {

// Suffixes are appended as they stand, so the closing slash is needed and a suffix must not begin
// with one: "workspaces" becomes "/api/v8/workspaces".
const QString kAPIPath = QStringLiteral("/api/v8/");
// What the service takes as the password when the user name is an API token.
const QString kTokenPassword = QStringLiteral("api_token");
// The service counts requests per second: each waits this long first.
constexpr double kPauseBeforeRequest = 1.0;
// Times with their own offset each ("+01:00"), so an entry across a change of
// daylight-saving time keeps its true length.
const QString kTimePattern = QStringLiteral("yyyy-MM-dd'T'HH:mm:ssxxx");

// Refusals come as a text, a JSON text or a JSON list of texts.
ZTServiceReply::MessageReader errorMessage()
{
    // The body is tried as JSON first: "No access" in quotes gives that text, and ["First",
    // "Second"] gives "First". A body that isn't JSON counts just when it is declared as plain
    // text, which keeps the markup of an HTML error page out of the message. A JSON object gives
    // no message.
    return [](const ZTHTTPResponse &reply) -> std::optional<QString> {
        QString text;
        const auto parsed = ZTDownloadCenter::parseJSON(reply.body());
        if (parsed && parsed->typeId() == QMetaType::QString)
            text = parsed->toString();
        else if (parsed && parsed->typeId() == QMetaType::QVariantList)
            text =
                ZTDictionary::stringForKeyPath(*parsed, QStringLiteral("[0]")).value_or(QString());
        else if (!parsed
            && reply.header(QStringLiteral("Content-Type"))
                   .value_or(QString())
                   .startsWith(QLatin1String("text/plain")))
            text = QString::fromUtf8(reply.body());
        // Line breaks and runs of spaces become single spaces before the length is tested. An
        // empty or overlong text counts as no message.
        text = text.simplified();
        if (text.isEmpty() || text.size() > 300)
            return std::nullopt;
        return text;
    };
}

// The service answers a token it does not know with a 403, often without a body.
const std::optional<ZTHTTPResponse> &tokenChecked(const std::optional<ZTHTTPResponse> &reply)
{
    // Must run before the general reply check, so that a 403 is reported as a failed sign-in and
    // not as a failed listing or posting. A missing reply passes through for that later check. The
    // result is the argument's own reference, so callers store it by value: a reference to a
    // temporary reply would dangle after the statement.
    if (reply && reply->statusCode() == 403)
        throw ZTIntegrationAuthenticationError();
    return reply;
}

} // namespace

ZTIntegrationSettings ZTTogglIntegration::settings() const
{
    // Built on the first call and shared by all accounts, so nothing in the table may depend on
    // this object.
    static const ZTIntegrationSettings table {
        {.key = includesTasksInListing.key,
            .storedKey = ZTIncludeTasksInListingKey,
            .defaultValue = true,
            .kind = ZTIntegrationSetting::Kind::boolean,
            .caption = QStringLiteral("Include tasks"),
            .toolTip = QStringLiteral("List each project's active tasks and post time to them."),
            .missingValue = true},
    };
    return table;
}

void ZTTogglIntegration::authenticate(ZTURLRequest &request) const
{
    request.setUsername(APITokenAuthentication()->APIToken(), kTokenPassword);
}

QVariantList ZTTogglIntegration::loadData(const QString &suffix)
{
    const auto url = requestURL(kAPIPath + suffix);
    ZTClock::sleep(kPauseBeforeRequest);
    const auto center = downloadCenter();
    const auto downloaded = tokenChecked(center->download(url, [this](ZTURLRequest &request) {
        request.addJSONAcceptToHeader();
        authenticate(request);
    }));
    const auto invalid = ZTIntegrationErrorWithFailureReason(
        QLatin1String("Invalid data received for ") + suffix + QLatin1Char('.'));
    // This check has to come before the test for "null"; otherwise an error reply with that body
    // would pass for an empty listing.
    const ZTHTTPResponse &reply =
        ZTServiceReply::checked(*center, downloaded, invalid, errorMessage());
    // The comparison is exact to the byte: "null" followed by a line break isn't caught here and
    // goes on to the JSON parser.
    if (reply.body() == "null")
        return {};
    const QVariant value = ZTServiceReply::json(*center, downloaded, invalid, errorMessage());
    // Valid JSON of another shape, such as a single object, ends here with a message about the
    // data type, apart from the one for unreadable data.
    if (!ZTListReader::jsonObjects(value)) {
        ZT_LOG(QLatin1String("Can't cast obj to array ") + ZTDictionary::description(value));
        throw ZTIntegrationErrorWithFailureReason(
            QLatin1String("Invalid data type received for ") + suffix + QLatin1Char('.'));
    }
    return value.toList();
}

QList<ZTIntegrationProjectPtr> ZTTogglIntegration::loadRemoteProjects()
{
    const auto self = shared_from_this();
    // Read once before the walk, so a change of the setting during a long load can't give a tree
    // of mixed depth. With tasks listed, 2 workspaces holding 10 projects in all take 1 + 2 + 10 =
    // 13 requests, hence at least 13 seconds of pauses; without tasks it is 3.
    const bool tasks = setting(includesTasksInListing);
    const QString identifier = QStringLiteral("[id]");
    const QString name = QStringLiteral("[name]");
    const auto items = [&](const QString &suffix) {
        return ZTListReader::jsonItems(loadData(suffix), identifier, name);
    };

    return ZTListReader::projects(items(QStringLiteral("workspaces")), self,
        [&](const auto &workspace, const auto &workspaceNode) {
            QList<ZTIntegrationProjectPtr> projects;
            for (const auto &project : items(QLatin1String("workspaces/")
                     + pathSegment(workspace.identifier) + QLatin1String("/projects"))) {
                // The first id is the workspace's and the second the project's; postTime() takes
                // the project from the second.
                auto projectNode = ZTIntegrationProject::create(
                    project.name, workspace.identifier, project.identifier);
                projectNode->setIntegration(self);
                if (tasks) {
                    QList<ZTIntegrationProjectPtr> taskNodes;
                    for (const auto &task : items(QLatin1String("projects/")
                             + pathSegment(project.identifier) + QLatin1String("/tasks"))) {
                        if (!ZTDictionary::booleanForKey(task.element, QStringLiteral("active")))
                            continue;
                        // The task repeats its project's ids and adds its own as additional id,
                        // because an entry for a task names both the project and the task.
                        auto taskNode = ZTIntegrationProject::create(
                            task.name, workspace.identifier, project.identifier);
                        taskNode->setAdditionalID(task.identifier);
                        taskNode->setIntegration(self);
                        taskNodes.append(taskNode);
                    }
                    // Inactive tasks were passed over above, so a project that has no others
                    // counts as empty too. With the setting off this test isn't reached, and
                    // projects are listed whether or not they have tasks.
                    if (taskNodes.isEmpty()) {
                        ZT_LOG(QLatin1String("Skipping project ") + project.name
                            + QLatin1String(" since it contains no tasks."));
                        continue;
                    }
                    projectNode->addSubprojectsFromArray(taskNodes);
                }
                projects.append(projectNode);
            }
            workspaceNode->addSubprojectsFromArray(projects);
            if (!workspaceNode->hasSubprojects()) {
                ZT_LOG(QLatin1String("Skipping workspace ") + workspace.name
                    + QLatin1String(" since it contains no projects."));
                return false;
            }
            return true;
        });
}

void ZTTogglIntegration::postTime(ZTIntegrationProject &project)
{
    const bool tasks = setting(includesTasksInListing);
    // Ids are kept as text but sent as JSON numbers. Text that isn't a whole number would become
    // 0, which is why postableNodes() asks for numeric ids.
    const qint64 projectID =
        ZTPOSIXFormat::parseInteger(project.subprojectID().value_or(QString())).value_or(0);
    const qint64 taskID = tasks
        ? ZTPOSIXFormat::parseInteger(project.additionalID().value_or(QString())).value_or(0)
        : 0;

    // The unsigned time is capped at INT32_MAX, 2147483647 seconds or about 68 years, before the
    // cast, so the value stays positive and its negation below can't overflow.
    const qint64 seconds = qint64(qMin<quint64>(project.time(), quint64(INT32_MAX)));
    const QDateTime stop = ZTClock::now();
    // The start is counted back from a single reading of the clock, so start, stop and duration
    // agree: 5400 seconds ending at 15:00:00 start at 13:30:00.
    const QDateTime start = stop.addSecs(-seconds);
    QVariantMap entry {{QStringLiteral("duration"), seconds},
        {QStringLiteral("start"), ZTPOSIXFormat::formatDate(start, kTimePattern)},
        {QStringLiteral("stop"), ZTPOSIXFormat::formatDate(stop, kTimePattern)},
        // Sent as the user wrote it; the service has no use for a time text in it.
        {QStringLiteral("description"), project.lastEntryTitle()},
        {QStringLiteral("pid"), projectID},
        {QStringLiteral("created_with"), QStringLiteral("Vek")}};
    // With the setting off the key is left out altogether, so the entry goes to the project even
    // if the node still carries a task's id.
    if (tasks)
        entry.insert(QStringLiteral("tid"), taskID);
    const QVariantMap body {{QStringLiteral("time_entry"), entry}};

    const auto url = requestURL(kAPIPath + QStringLiteral("time_entries"));
    ZTClock::sleep(kPauseBeforeRequest);
    const auto center = downloadCenter();
    const auto downloaded = tokenChecked(center->download(url, [&](ZTURLRequest &request) {
        request.setHTTPMethod(QStringLiteral("POST"));
        request.setJSONBody(body);
        request.addJSONContentToHeader();
        authenticate(request);
    }));
    // Refusals come with an error status. A 2xx without the id may still have made the
    // entry: it is left uncertain rather than offered again.
    const ZTHTTPResponse &reply = ZTServiceReply::accepted(*center, downloaded,
        ZTIntegrationGenericTimePostingError(), errorMessage(),
        // Taken when the reply has "[data][id]", whatever its value, and under an error status
        // only with a value.
        ZTServiceReply::jsonEntry(QStringLiteral("[data][id]")));
    ZT_LOG(QLatin1String("Response ") + reply.text());
}

// The answer follows the present setting, not the one the tree was loaded with. Projects loaded
// without tasks lack the additional id, so they stop being postable once the setting is switched
// on, until a new load brings their tasks.
ZTPostableNodes ZTTogglIntegration::postableNodes() const
{
    // Ids are whole numbers: one that is not would post to some other project.
    if (setting(includesTasksInListing))
        return {.required = {ZTPostableNodes::ID::subproject, ZTPostableNodes::ID::additional},
            .numeric = true,
            .reason = QStringLiteral("Time can only be posted to a task of a project.")};
    return {.required = {ZTPostableNodes::ID::subproject},
        .numeric = true,
        .reason = QStringLiteral("Time can only be posted to a project of a workspace.")};
}
