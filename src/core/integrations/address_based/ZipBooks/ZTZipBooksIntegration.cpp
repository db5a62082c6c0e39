/*
 * Reads ZipBooks projects with their tasks and books time on a task. Each load and each post
 * starts with logIn() and hands the token on as an argument, so no session has to be renewed.
 * Projects and tasks arrive as two flat lists, which loadRemoteProjects() joins in memory by
 * project id. The task id stored in a node there is what postTime() sends back.
 */
#include "ZTZipBooksIntegration.h"

#include "core/ZTLocalized.h"
#include "core/integrations/ZTIntegrationError.h"
#include "core/integrations/ZTListReader.h"
#include "core/integrations/ZTServiceReply.h"
#include "core/integrations/ZTUsernamePasswordAuthentication.h"
#include "core/integrations/helper/ZTIntegrationProject.h"
#include "core/integrations/helper/ZTPostedTime.h"

#include "ztcore/ZTDictionary.h"
#include "ztcore/ZTLog.h"
#include "ztcore/ZTPOSIXFormat.h"

ZT_REGISTER_INTEGRATION(ZTZipBooksIntegration,
    .authenticationType = ZTAuthenticationType::usernamePassword,
    .SSLSupport = ZTSSLSupport::mandatory, .hardcodedAddress = "api.zipbooks.com",
    .usernameLabel = "Email");

namespace {

// Refusals explain themselves in a list of errors.
ZTServiceReply::MessageReader errorMessage()
{
    return ZTServiceReply::jsonMessage(
        {QStringLiteral("[errors][0][title]"), QStringLiteral("[errors][0][detail]"),
            QStringLiteral("[message]"), QStringLiteral("[error]")});
}

// Shared by the two ways a list can be wrong: a reply that is no array, and an array whose
// elements cannot be read as objects.
ZTIntegrationError invalidData()
{
    return ZTIntegrationErrorWithFailureReason(
        QStringLiteral("Server responded with invalid data."));
}

} // namespace

QString ZTZipBooksIntegration::logIn()
{
    const auto credential = usernamePasswordAuthentication();
    const QVariantMap reply = ZTServiceReply::jsonDictionary(
        *downloadCenter(), requestURL(QStringLiteral("/v1/auth/login")),
        [&](ZTURLRequest &request) {
            request.setHTTPMethod(QStringLiteral("POST"));
            // The credentials travel in the form body, so the request URL does not contain them.
            request.setFormBody({{QStringLiteral("email"), credential->username()},
                {QStringLiteral("password"), credential->password()}});
        },
        ZTIntegrationNoConnectionError(), {}, errorMessage());
    const QVariant token = reply.value(QStringLiteral("token"));
    // A token that is missing, empty or not text fails here; otherwise the next request would
    // carry an authorization header without a usable token.
    if (token.typeId() != QMetaType::QString || token.toString().isEmpty())
        throw ZTIntegrationErrorWithFailureReason(QStringLiteral("Login failed."));
    return token.toString();
}

void ZTZipBooksIntegration::authorize(ZTURLRequest &request, const QString &token)
{
    // The token lives for this call alone and is kept nowhere the log could know it.
    request.addSecret(token);
    request.setHeader(QStringLiteral("Authorization"), QLatin1String("Bearer ") + token);
}

QList<QVariantMap> ZTZipBooksIntegration::objectsAtPath(const QString &path, const QString &token)
{
    const QVariantList list = ZTServiceReply::jsonArray(
        *downloadCenter(), requestURL(path),
        [&](ZTURLRequest &request) { authorize(request, token); }, invalidData(), errorMessage());
    const auto objects = ZTListReader::jsonObjects(list);
    // One unreadable list fails the whole load instead of showing the account with part of its
    // tasks.
    if (!objects)
        throw invalidData();
    return *objects;
}

QList<ZTIntegrationProjectPtr> ZTZipBooksIntegration::loadRemoteProjects()
{
    // One sign-in serves both lists.
    const QString token = logIn();
    const auto projectObjects = objectsAtPath(QStringLiteral("/v1/projects"), token);
    const auto taskObjects = objectsAtPath(QStringLiteral("/v1/tasks"), token);

    const auto self = shared_from_this();
    const auto projects = ZTListReader::projects(
        ZTListReader::jsonItems(QVariantList(projectObjects.cbegin(), projectObjects.cend()),
            QStringLiteral("[id]"), QStringLiteral("[name]")),
        self);
    for (const auto &item :
        ZTListReader::jsonItems(QVariantList(taskObjects.cbegin(), taskObjects.cend()),
            QStringLiteral("[id]"), QStringLiteral("[name]"))) {
        const auto projectID =
            ZTDictionary::stringForKeyPath(item.element, QStringLiteral("[project_id]"));
        // A task that names no project cannot be placed in the tree. It is logged and skipped, and
        // the load goes on.
        if (!projectID) {
            ZT_LOG(QLatin1String("No name or ID in task dictionary ")
                + ZTDictionary::description(item.element) + QLatin1Char('.'));
            continue;
        }
        // The node carries two ids: its project's, used for the match below, and its own as
        // subproject id, which postTime() reads.
        auto task = ZTIntegrationProject::create(item.name, *projectID, item.identifier);
        task->setIntegration(self);
        // Ids are compared as text in a linear search, so the work grows with projects times
        // tasks.
        const auto owner = std::find_if(
            projects.cbegin(), projects.cend(), [&](const ZTIntegrationProjectPtr &project) {
                return project->projectID() == *projectID;
            });
        // A task whose project is not in the list, for example because that project had no usable
        // name, is dropped with a log entry.
        if (owner == projects.cend()) {
            ZT_LOG(QLatin1String("Couldn't find project for ") + task->description());
            continue;
        }
        (*owner)->addSubproject(task);
    }
    return projects;
}

ZTPostableNodes ZTZipBooksIntegration::postableNodes() const
{
    // Only a task takes time; an id that is no number would book it elsewhere.
    return {.required = {ZTPostableNodes::ID::subproject},
        .numeric = true,
        .reason = QStringLiteral("Time can only be posted to a task.")};
}

void ZTZipBooksIntegration::postTime(ZTIntegrationProject &project)
{
    // A missing or non-numeric id falls back to 0. postableNodes() asks for a numeric subproject
    // id, so a node that meets it does not depend on the fallback.
    const qint64 taskID =
        ZTPOSIXFormat::parseInteger(project.subprojectID().value_or(QString())).value_or(0);
    // Signing in comes first: when it fails, no time entry has been sent.
    const QString token = logIn();
    ZTServiceReply::send(
        *downloadCenter(), requestURL(QStringLiteral("/v1/time_entries")),
        [&](ZTURLRequest &request) {
            authorize(request, token);
            request.setHTTPMethod(QStringLiteral("POST"));
            // The duration goes out in seconds, the unit of time(): an hour and a half is sent as
            // 5400.
            request.setFormBody({{QStringLiteral("task_id"), ZTPOSIXFormat::integer(taskID)},
                {QStringLiteral("duration"), ZTPOSIXFormat::unsignedInteger(project.time())},
                {QStringLiteral("note"), ZTPostedTime::text(project)}});
        },
        ZTIntegrationGenericTimePostingError(), errorMessage(),
        // Taken with an "id" (null too, but not under an error status); without it refused on
        // an error status or a list of errors; any other 2xx is uncertain.
        ZTServiceReply::jsonEntry(
            QStringLiteral("[id]"), ZTServiceReply::jsonHas(QStringLiteral("[errors]"))));
}
