/*
 * Signs in for a fresh token at the start of each load and each post, and passes it by hand to the
 * requests that follow. A load makes one request for the user's own tasks and derives the projects
 * from the owner named in each task, so there is no separate project request. A post needs a
 * second lookup, the person's id, before it can send the record to the task's address. Both
 * lookups share one method that checks the shape of the reply; when sign-in or a lookup fails, the
 * error ends the operation before any time is sent.
 */
#include "ZTTeamLabIntegration.h"

#include "core/ZTLocalized.h"
#include "core/integrations/ZTFormSignIn.h"
#include "core/integrations/ZTIntegrationError.h"
#include "core/integrations/ZTListReader.h"
#include "core/integrations/ZTServiceReply.h"
#include "core/integrations/helper/ZTPostedTime.h"

#include "ztcore/ZTClock.h"
#include "ztcore/ZTDictionary.h"
#include "ztcore/ZTLog.h"
#include "ztcore/ZTPOSIXFormat.h"
#include "ztcore/ZTString.h"

#include <QHash>

ZT_REGISTER_INTEGRATION(ZTTeamLabIntegration,
    .authenticationType = ZTAuthenticationType::usernamePassword,
    .SSLSupport = ZTSSLSupport::mandatory, .addressPlaceholder = "yourportal.teamlab.com",
    .usernameLabel = "Email", .unlistedProjectsNote = ZTServiceTraits::projectsWithoutTasksNote);

namespace {

// Ends in a slash, so the paths appended to it must not start with one.
const QString kAPI = QStringLiteral("/api/1.0/");

ZTServiceReply::MessageReader errorMessage()
{
    return ZTServiceReply::jsonMessage({QStringLiteral("[error][message]")});
}

// The token alone, without a scheme word; the password never travels after sign-in.
void authorize(ZTURLRequest &request, const QString &token)
{
    request.addSecret(token);
    request.setHeader(QStringLiteral("Authorization"), token);
}

// The answer is a JSON object, whatever it holds.
bool isJSONObject(const ZTHTTPResponse &reply)
{
    // Text that does not parse and a JSON array both fail: "{}" confirms a post, "[]" does not.
    const auto root = ZTDownloadCenter::parseJSON(reply.body());
    return root && root->typeId() == QMetaType::QVariantMap;
}

} // namespace

// The token is expected at "response.token". An empty token is treated like a missing one, so the
// callers can use the result without testing it.
QString ZTTeamLabIntegration::loadAuthenticationToken()
{
    const QVariantMap reply = ZTFormSignIn(*this, kAPI + QLatin1String("authentication.json"),
        QStringLiteral("userName"), QStringLiteral("password"), errorMessage());
    const auto token = ZTDictionary::stringForKeyPath(reply, QStringLiteral("[response][token]"));
    if (!token || token->isEmpty()) {
        ZT_LOG(QStringLiteral("Can't find token in the sign-in reply"));
        throw ZTIntegrationErrorWithFailureReason(QStringLiteral("Failed to sign in."));
    }
    return *token;
}

// The flag tells which shape the caller needs: true for a list, false for a single object. Another
// shape raises the same error in either case.
QVariant ZTTeamLabIntegration::loadObjectsOfKind(
    const QString &kind, const QString &token, bool list)
{
    const ZTIntegrationError invalid =
        ZTIntegrationErrorWithFailureReason(QStringLiteral("Invalid response type."));
    // For a list the shape is part of the requirement. For an object only the presence of
    // "response" is required here, which is why its type is tested separately after the download.
    ZTServiceReply::Required required = list
        ? ZTServiceReply::Required::listAt(QStringLiteral("[response]"), invalid)
        : ZTServiceReply::Required(QStringLiteral("[response]"));
    // The second form above is built without an error, so it is set here for both.
    required.error = invalid;
    const QVariantMap reply = ZTServiceReply::jsonDictionary(
        *downloadCenter(), requestURL(kAPI + kind + QLatin1String(".json")),
        [&](ZTURLRequest &request) {
            authorize(request, token);
            request.setHeader(QStringLiteral("Accept-Encoding"), QStringLiteral("gzip, deflate"));
        },
        ZTIntegrationNoConnectionError(), required, errorMessage());
    const QVariant response = reply.value(QStringLiteral("response"));
    if (!list && response.typeId() != QMetaType::QVariantMap) {
        ZT_LOG(QLatin1String("Can't cast response to a dictionary: ")
            + ZTDictionary::description(response));
        throw invalid;
    }
    return response;
}

// Needs a token from the same operation. The id goes into the time record as the person who did
// the work.
QString ZTTeamLabIntegration::loadPersonID(const QString &token)
{
    const QVariant person = loadObjectsOfKind(QStringLiteral("people/@self"), token, false);
    const auto identifier = ZTDictionary::stringForKeyPath(person, QStringLiteral("[id]"));
    if (!identifier || identifier->isEmpty()) {
        ZT_LOG(QLatin1String("No person ID in ") + ZTDictionary::description(person));
        throw ZTIntegrationErrorWithFailureReason(QStringLiteral("Can't find user ID."));
    }
    return *identifier;
}

QList<ZTIntegrationProjectPtr> ZTTeamLabIntegration::loadRemoteProjects()
{
    const QString token = loadAuthenticationToken();
    // Tasks of the signed-in user only; a project in which the user has none does not show up.
    const QVariant tasks = loadObjectsOfKind(QStringLiteral("project/task/@self"), token, true);

    const auto self = shared_from_this();
    QList<ZTIntegrationProjectPtr> projects;
    QHash<QString, ZTIntegrationProjectPtr> projectsByID;
    for (const auto &task :
        ZTListReader::jsonItems(tasks, QStringLiteral("[id]"), QStringLiteral("[title]"))) {
        const auto ownerID =
            ZTDictionary::stringForKeyPath(task.element, QStringLiteral("[projectOwner][id]"));
        const auto ownerTitle =
            ZTDictionary::stringForKeyPath(task.element, QStringLiteral("[projectOwner][title]"));
        // Without its owner a task has no project to go under, so it is left out and the others
        // are still read.
        if (!ownerID || !ownerTitle) {
            ZT_LOG(QLatin1String("Missing project name or ID in ")
                + ZTDictionary::description(task.element));
            continue;
        }
        // Looking up a new id inserts a null pointer, and the reference lets the code below fill
        // that entry in place. Tasks A and C of project 7 and B of project 9 give two projects: 7
        // with A and C, then 9 with B.
        auto &project = projectsByID[*ownerID];
        if (!project) {
            project = ZTIntegrationProject::create(*ownerTitle, *ownerID);
            project->setIntegration(self);
            // The list keeps the order in which projects first appear; the hash has no order of
            // its own and serves only the lookup.
            projects.append(project);
        }
        // The task's id becomes the subproject ID, which postTime puts into the address of the
        // request.
        project->addSubproject(ZTIntegrationProject::create(task.name, *ownerID, task.identifier));
    }
    return projects;
}

void ZTTeamLabIntegration::postTime(ZTIntegrationProject &project)
{
    const QString taskID = project.subprojectID().value_or(QString());
    // Has to come before loadPersonID, which signs its request with this token.
    const QString token = loadAuthenticationToken();
    const QString note = ZTPostedTime::text(project);
    // The day of posting, read from the clock, not the day on which the work began.
    const QString date = ZTPOSIXFormat::formatDate(ZTClock::now(), QStringLiteral("yyyy-MM-dd"));
    const QString personID = loadPersonID(token);
    QVariantMap record;
    record.insert(QStringLiteral("note"), note);
    record.insert(QStringLiteral("date"), date);
    record.insert(QStringLiteral("personid"), personID);
    record.insert(QStringLiteral("hours"), ZTPostedTime::hours(project));
    // Sent as a number, while the node keeps the project's ID as text.
    record.insert(QStringLiteral("projectid"), ZTString::integerValue(project.projectID()));

    // The task is named only in the path, so task 42 gives "/api/1.0/project/task/42/time.json";
    // the record itself carries the project and the person.
    ZTServiceReply::send(*downloadCenter(),
        requestURL(kAPI + QLatin1String("project/task/") + pathSegment(taskID)
            + QLatin1String("/time.json")),
        [&](ZTURLRequest &request) {
            request.setHTTPMethod(QStringLiteral("POST"));
            request.setJSONBody(record);
            authorize(request, token);
            request.addJSONContentToHeader();
        },
        ZTIntegrationGenericTimePostingError(), errorMessage(),
        // Any 2xx carrying a JSON object is taken; the content is not read. Another 2xx is
        // uncertain.
        {.confirms = isJSONObject});
}

ZTPostableNodes ZTTeamLabIntegration::postableNodes() const
{
    // Time is kept on tasks; a project has no record to add it to.
    return {.required = {ZTPostableNodes::ID::subproject},
        .reason = ZTLocalized(QStringLiteral("Time can only be posted to a task."))};
}
