/*
 * Talks to Paymo through one of two interfaces, chosen by the stored account version, which also
 * selects the host. The current interface exchanges JSON and gets the user name and password with
 * each request. The older service interface answers in XML and works in a session: logIn() fetches
 * a token, the listing or posting calls carry it, and logOut() ends the session through a scope
 * guard. On both paths only projects with open tasks are kept, and the task id stored while
 * loading is what a post sends.
 */
#include "ZTPaymoIntegration.h"

#include "core/ZTLocalized.h"
#include "core/integrations/ZTIntegrationError.h"
#include "core/integrations/ZTListReader.h"
#include "core/integrations/ZTServiceReply.h"
#include "core/integrations/ZTUsernamePasswordAPITokenAuthentication.h"
#include "core/integrations/helper/ZTPostedTime.h"

#include "ztcore/ZTClock.h"
#include "ztcore/ZTDictionary.h"
#include "ztcore/ZTLog.h"
#include "ztcore/ZTPOSIXFormat.h"

#include <QScopeGuard>

// The fixed hosts are reached over https whichever interface the account speaks.
ZT_REGISTER_INTEGRATION(ZTPaymoIntegration,
    .authenticationType = ZTAuthenticationType::usernamePasswordAPIToken,
    .SSLSupport = ZTSSLSupport::mandatory, .setupForm = "Paymo",
    .unlistedProjectsNote = "Projects without open tasks are not listed.");

namespace {

// Part of the address and not of each endpoint, so the version 3 calls name only "/projects" or
// "/entries".
const QString kVersion3Path = QStringLiteral("/api");
// The root element expected of the version 2 replies; the XPaths below start from it.
const QString kRoot = QStringLiteral("response");

// The current interface explains a refusal in "message".
ZTServiceReply::MessageReader version3Message()
{
    return ZTServiceReply::jsonMessage({QStringLiteral("[message]")});
}

// The service interface answers a refused call with status "fail" and an error
// element that carries the reason.
ZTServiceReply::MessageReader version2Message()
{
    // The reason may be an attribute of the error element or its text.
    return ZTServiceReply::xmlMessage(
        {QStringLiteral("response/error/@message"), QStringLiteral("response/error")});
}

// Judges the reply's content and not its HTTP status. The login and both listing calls pass it
// along, so that a "fail" document is not read as a result.
ZTServiceReply::Predicate version2Refusal()
{
    return ZTServiceReply::xmlHas(QStringLiteral("response[@status='fail']"));
}

// Shared by the two ways a login fails: a refused call and a reply that holds no token.
ZTIntegrationError cannotLogIn()
{
    return ZTIntegrationErrorWithFailureReason(QStringLiteral("Can't log in."));
}

// The current interface answers a post with the new entry: a non-empty list of
// objects in "entries".
bool holdsNewEntries(const ZTHTTPResponse &reply)
{
    // A body that is not JSON, a missing list and an empty list all give false, so a reply of
    // {"entries": []} does not confirm a post.
    const auto root = ZTDownloadCenter::parseJSON(reply.body());
    const auto entries = root
        ? ZTListReader::jsonObjects(root->toMap().value(QStringLiteral("entries")))
        : std::nullopt;
    return entries && !entries->isEmpty();
}

} // namespace

// The table is built on the first call and shared by later ones. Its single choice decides the
// host and which branch loading and posting take, so the three must be kept in step when a version
// is added.
ZTIntegrationSettings ZTPaymoIntegration::settings() const
{
    // New accounts speak the current interface; an entry without the key is an
    // account from before it, and any other stored value reads as the current one.
    static const ZTIntegrationSettings table {
        {.key = accountVersion.key,
            .storedKey = ZTPaymoIntegrationVersionKey,
            .defaultValue = qint64(ZTPaymoIntegrationVersion::v3),
            .kind = ZTIntegrationSetting::Kind::choice,
            .caption = QStringLiteral("API version:"),
            .options = {{qint64(ZTPaymoIntegrationVersion::v3), QStringLiteral("Version 3")},
                {qint64(ZTPaymoIntegrationVersion::v2), QStringLiteral("Version 2")}},
            .unlistedValue = qint64(ZTPaymoIntegrationVersion::v3),
            .dropsSessionData = true},
    };
    return table;
}

QString ZTPaymoIntegration::hardcodedAddress() const
{
    // Version 2 gets the bare host because serviceURL() adds its own "/service/" prefix. For
    // version 3, "/projects" ends up below "/api".
    return setting(accountVersion) == ZTPaymoIntegrationVersion::v2 ? version2Host
                                                                    : version3Host + kVersion3Path;
}

QList<ZTIntegrationProjectPtr> ZTPaymoIntegration::loadRemoteProjects()
{
    if (setting(accountVersion) == ZTPaymoIntegrationVersion::v3)
        return loadVersion3Projects();
    // The login comes before the guard is set up: when it throws there is no session, and no
    // logout is attempted.
    const QString token = logIn();
    // The guard holds the token by reference, so it must be declared after it; locals are
    // destroyed in reverse order, and the token is still alive when the logout runs. The projects
    // have been loaded by then.
    const auto logout = qScopeGuard([&] { logOut(token); });
    return loadVersion2Projects(token);
}

void ZTPaymoIntegration::postTime(ZTIntegrationProject &project)
{
    // Both interfaces book time by task id alone. postableNodes() demands a subproject, which is
    // where this id comes from.
    const QString taskID = project.subprojectID().value_or(QString());
    // This branch leaves before the login, as version 3 knows no session here.
    if (setting(accountVersion) == ZTPaymoIntegrationVersion::v3) {
        postVersion3Time(project, taskID);
        return;
    }
    const QString token = logIn();
    const auto logout = qScopeGuard([&] { logOut(token); });
    postVersion2Time(token, project, taskID);
}

// The current interface

void ZTPaymoIntegration::authenticate(ZTURLRequest &request) const
{
    // There is no token to keep between calls, so each version 3 request has to pass through here.
    const auto credential = usernamePasswordAPITokenAuthentication();
    request.setUsername(credential->username(), credential->password());
}

QList<ZTIntegrationProjectPtr> ZTPaymoIntegration::loadVersion3Projects()
{
    // The reply must hold a list under "projects"; one without it raises the sync error and is not
    // taken for an account without projects.
    const QVariantMap reply = ZTServiceReply::jsonDictionary(
        *downloadCenter(), requestURL(QStringLiteral("/projects")),
        [this](ZTURLRequest &request) { authenticate(request); }, ZTIntegrationGenericSyncError(),
        ZTServiceReply::Required::listAt(QStringLiteral("[projects]")), version3Message());

    return ZTListReader::projects(ZTListReader::jsonItems(reply.value(QStringLiteral("projects")),
                                      QStringLiteral("[id]"), QStringLiteral("[name]")),
        shared_from_this(), [this](const auto &item, const auto &project) {
            // Checked before the tasks are requested, so an inactive project costs no further
            // request.
            if (!ZTDictionary::booleanForKey(item.element, QStringLiteral("active"))) {
                ZT_LOG(QLatin1String("Skipping project ") + item.name
                    + QLatin1String(" since it's not marked as active."));
                return false;
            }
            loadVersion3Tasks(project);
            // Completed tasks were left out while loading, so a project whose tasks are all
            // complete is dropped here too.
            if (!project->hasSubprojects()) {
                ZT_LOG(QLatin1String("Skipping project ") + item.name
                    + QLatin1String(" since it's got no tasks."));
                return false;
            }
            return true;
        });
}

void ZTPaymoIntegration::loadVersion3Tasks(const ZTIntegrationProjectPtr &project)
{
    // Even a request for a single project is answered with a "projects" list, so its tasks are
    // found under the first element.
    const QString tasksPath = QStringLiteral("[projects][0][tasks]");
    // The tasks come along only as an included part of the project, hence the "include" query. The
    // list must be present, though it may be empty.
    const QVariantMap reply = ZTServiceReply::jsonDictionary(
        *downloadCenter(),
        requestURL(QLatin1String("/projects/") + pathSegment(project->projectID()),
            {{QStringLiteral("include"), QStringLiteral("tasks")}}),
        [this](ZTURLRequest &request) { authenticate(request); }, ZTIntegrationGenericSyncError(),
        ZTServiceReply::Required::listAt(tasksPath), version3Message());

    const auto self = shared_from_this();
    QList<ZTIntegrationProjectPtr> tasks;
    for (const auto &item : ZTListReader::jsonItems(
             ZTDictionary::valueForKeyPath(reply, tasksPath).value_or(QVariant()),
             QStringLiteral("[id]"), QStringLiteral("[name]"))) {
        if (ZTDictionary::booleanForKey(item.element, QStringLiteral("complete"))) {
            ZT_LOG(QLatin1String("Skipping task ") + item.name
                + QLatin1String(" since it's marked as complete."));
            continue;
        }
        // The third argument is the task's id, which postTime() later reads back as
        // subprojectID().
        auto task = ZTIntegrationProject::create(item.name, project->projectID(), item.identifier);
        task->setIntegration(self);
        tasks.append(task);
    }
    project->addSubprojectsFromArray(tasks);
}

// The day is that of posting, so work begun before midnight and posted after it counts for the new
// day. The duration goes out in unrounded seconds: an hour and a half is "5400".
void ZTPaymoIntegration::postVersion3Time(ZTIntegrationProject &project, const QString &taskID)
{
    // The entry is the task, the day and the seconds: this interface takes no description.
    const QList<std::pair<QString, QString>> fields {{QStringLiteral("task_id"), taskID},
        {QStringLiteral("date"),
            ZTPOSIXFormat::formatDate(ZTClock::now(), QStringLiteral("yyyy-MM-dd"))},
        {QStringLiteral("duration"), QString::number(project.time())}};
    ZTServiceReply::send(*downloadCenter(), requestURL(QStringLiteral("/entries")),
        [&](ZTURLRequest &request) {
            authenticate(request);
            request.setHTTPMethod(QStringLiteral("POST"));
            request.setFormBody(fields);
        },
        ZTIntegrationGenericTimePostingError(), version3Message(),
        // Taken with the new entries under any status where the first names its id;
        // uncertain under an error status where it does not; refused on an error status
        // without them; any other 2xx is uncertain.
        {.confirms = holdsNewEntries,
            .status = ZTPostStatus::ignored,
            .names = ZTServiceReply::jsonHas(QStringLiteral("[entries][0][id]"))});
}

// The service interface

std::optional<QUrl> ZTPaymoIntegration::serviceURL(
    const QString &method, const QueryItems &query) const
{
    // The API key leads the query of each service call, and the caller's own items follow. The
    // session token is not added here, because the login has none yet; the other calls pass it
    // themselves as "auth_token".
    const QString key = usernamePasswordAPITokenAuthentication()->APIToken();
    return requestURL(
        QLatin1String("/service/") + method, QueryItems {{QStringLiteral("api_key"), key}} + query);
}

QString ZTPaymoIntegration::logIn()
{
    // The login needs all three parts of the credential: the user name and password given here,
    // and the API key that serviceURL() adds.
    const auto credential = usernamePasswordAPITokenAuthentication();
    const ZTXMLDocument reply = ZTServiceReply::xmlDocument(*downloadCenter(),
        serviceURL(QStringLiteral("paymo.auth.login"),
            {{QStringLiteral("username"), credential->username()},
                {QStringLiteral("password"), credential->password()}}),
        {}, cannotLogIn(), kRoot, version2Message(), version2Refusal());
    // Without a token no later call can succeed, and there is nothing to log out of.
    const auto token = reply.stringValueOfFirstNodeOnXPath(QStringLiteral("response/token"));
    if (!token || token->isEmpty()) {
        ZT_LOG(QLatin1String("No token in the login reply ") + reply.xmlString());
        throw cannotLogIn();
    }
    return *token;
}

void ZTPaymoIntegration::logOut(const QString &token) noexcept
{
    // Runs on every way out of an operation, a thrown error included: it never
    // throws and never changes the operation's outcome.
    try {
        ZT_LOG(QStringLiteral("Logging out"));
        const auto center = downloadCenter();
        // The reply is only logged, whatever its status, since the session's work is already done
        // or has already failed.
        const auto reply = center->download(serviceURL(
            QStringLiteral("paymo.auth.logout"), {{QStringLiteral("auth_token"), token}}));
        if (!reply)
            ZT_LOG(QStringLiteral("Can't sign out, couldn't load any data."));
        else if (ZTServiceReply::isSuccessful(reply))
            ZT_LOG(QStringLiteral("Successfully logged out."));
        else
            ZT_LOG(QStringLiteral("Couldn't log out. Status code: %1 ").arg(reply->statusCode())
                + reply->text());
    } catch (const std::exception &error) {
        ZT_LOG(QLatin1String("Couldn't log out: ") + QString::fromUtf8(error.what()));
    } catch (...) {
        // Catches what does not derive from std::exception. An exception leaving this noexcept
        // method would end the program, and the scope guard may be running while another one is
        // already unwinding.
        ZT_LOG(QStringLiteral("Couldn't log out."));
    }
}

QList<ZTIntegrationProjectPtr> ZTPaymoIntegration::loadVersion2Projects(const QString &token)
{
    const ZTXMLDocument reply = ZTServiceReply::xmlDocument(*downloadCenter(),
        serviceURL(
            QStringLiteral("paymo.projects.getList"), {{QStringLiteral("auth_token"), token}}),
        {}, ZTIntegrationGenericSyncError(), kRoot, version2Message(), version2Refusal());
    const QList<ZTXMLNode> elements =
        reply.nodesForXPath(QStringLiteral("response/projects/project"));
    // An empty list is an error here, and it is found before any task request is made.
    if (elements.isEmpty()) {
        ZT_LOG(QLatin1String("No projects - ") + reply.xmlString() + QLatin1Char('.'));
        throw ZTIntegrationErrorWithFailureReason(
            QStringLiteral("Paymo's response contained no projects."));
    }

    return ZTListReader::projects(
        ZTListReader::xmlItems(elements, QStringLiteral("@id"), QStringLiteral("@name")),
        shared_from_this(), [&](const auto &item, const auto &project) {
            // Retired projects are dropped before their tasks are requested, which saves a call
            // for each.
            if (item.node.integerValueOfAttributeNamed(QStringLiteral("retired")) == 1)
                return false;
            addVersion2Tasks(token, project);
            // False drops the project when addVersion2Tasks() found no open task.
            return project->hasSubprojects();
        });
}

void ZTPaymoIntegration::addVersion2Tasks(
    const QString &token, const ZTIntegrationProjectPtr &project)
{
    // One request per project, all within the session of the same token.
    const ZTXMLDocument reply = ZTServiceReply::xmlDocument(*downloadCenter(),
        serviceURL(QStringLiteral("paymo.tasks.findByProject"),
            {{QStringLiteral("auth_token"), token},
                {QStringLiteral("project_id"), project->projectID()}}),
        {}, ZTIntegrationGenericSyncError(), kRoot, version2Message(), version2Refusal());
    // A reply without its task list is no project without tasks: the project
    // would vanish from the tree.
    if (reply.nodesForXPath(QStringLiteral("response/tasks")).isEmpty()) {
        ZT_LOG(QLatin1String("No task list in ") + reply.xmlString());
        throw ZTIntegrationGenericSyncError();
    }
    // An empty "tasks" element passes the check above and adds nothing, and the caller then drops
    // the project. Only a missing element is an error.
    for (const auto &item :
        ZTListReader::xmlItems(reply.nodesForXPath(QStringLiteral("response/tasks/task")),
            QStringLiteral("@id"), QStringLiteral("@name"))) {
        if (item.node.integerValueOfAttributeNamed(QStringLiteral("complete")) == 1)
            continue;
        project->addSubproject(
            ZTIntegrationProject::create(item.name, project->projectID(), item.identifier));
    }
}

void ZTPaymoIntegration::postVersion2Time(
    const QString &token, ZTIntegrationProject &project, const QString &taskID)
{
    const QString pattern = QStringLiteral("yyyy-MM-dd HH:mm:ss");
    // The clock is read once and the start derived from it, so that the two differ by exactly the
    // tracked time.
    const QDateTime end = ZTClock::now();
    // The start is computed and not the moment tracking began: 5400 seconds posted at 15:00:00
    // start at 13:30:00, whatever pauses lay between. The cast makes the number signed before it
    // is negated; an unsigned one would wrap to a huge value.
    const QDateTime start = end.addSecs(-qint64(project.time()));
    // Every field travels in the query; the body stays empty.
    ZTServiceReply::send(
        *downloadCenter(),
        serviceURL(QStringLiteral("paymo.entries.add"),
            {{QStringLiteral("auth_token"), token},
                {QStringLiteral("start"), ZTPOSIXFormat::formatDate(start, pattern)},
                {QStringLiteral("end"), ZTPOSIXFormat::formatDate(end, pattern)},
                {QStringLiteral("task_id"), taskID},
                {QStringLiteral("added_manually"), QStringLiteral("0")},
                {QStringLiteral("description"), ZTPostedTime::text(project)}}),
        [](ZTURLRequest &request) { request.setHTTPMethod(QStringLiteral("POST")); },
        ZTIntegrationGenericTimePostingError(), version2Message(),
        // Taken when the reply has a "response/entry" node, under an error status only with
        // its id; another 2xx is uncertain.
        ZTServiceReply::xmlEntry(QStringLiteral("response/entry")));
}

ZTPostableNodes ZTPaymoIntegration::postableNodes() const
{
    // Neither interface's post sends a project id, so time on a bare project would have no target.
    return {.required = {ZTPostableNodes::ID::subproject},
        .reason = QStringLiteral("Time can only be posted to a task of this project.")};
}
