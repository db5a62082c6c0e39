/*
 * Loads projects with their open issues from the server and posts tracked time to one issue.
 * Loading makes one request for the project list, then another for the issues of each project that
 * is not archived. The issue identifier stored on a subproject at loading is what posting later
 * puts in its URL, so the two must agree. Both directions sign in through the same helper and
 * share one reader of error messages.
 */
#include "ZTfixxIntegration.h"

#include "core/ZTLocalized.h"
#include "core/integrations/ZTIntegrationError.h"
#include "core/integrations/ZTListReader.h"
#include "core/integrations/ZTServiceReply.h"
#include "core/integrations/ZTUsernamePasswordAuthentication.h"
#include "core/integrations/helper/ZTPostedTime.h"

#include "ztcore/ZTDictionary.h"
#include "ztcore/ZTLog.h"
#include "ztcore/ZTPOSIXFormat.h"
#include "ztcore/ZTXMLElement.h"

// The resolution has to match the two decimals that postTime writes; change them together.
ZT_REGISTER_INTEGRATION(ZTfixxIntegration,
    .authenticationType = ZTAuthenticationType::usernamePassword,
    .unlistedProjectsNote = "Projects without open issues are not listed.",
    .postedTimeResolution = ZTTimeResolution::hundredthsOfAnHour());

namespace {

ZTServiceReply::MessageReader errorMessage()
{
    return ZTServiceReply::jsonMessage({QStringLiteral("[error]"), QStringLiteral("[message]")});
}

} // namespace

void ZTfixxIntegration::authenticate(ZTURLRequest &request) const
{
    const auto credential = usernamePasswordAuthentication();
    request.setUsername(credential->username(), credential->password());
}

// The key serves twice: in brackets as the path that must hold a list, and bare to take that list
// from the reply. For "issue" the check looks at "[issue]" and the result is the value of "issue".
// The text in missing is the failure reason when the list is not there.
QVariant ZTfixxIntegration::listing(const QString &path, const QString &key, const QString &missing)
{
    const QString keyPath = QLatin1Char('[') + key + QLatin1Char(']');
    const QVariantMap reply = ZTServiceReply::jsonDictionary(
        *downloadCenter(), requestURL(path),
        [this](ZTURLRequest &request) { authenticate(request); }, ZTIntegrationNoConnectionError(),
        ZTServiceReply::Required::listAt(keyPath, ZTIntegrationErrorWithFailureReason(missing)),
        errorMessage());
    return reply.value(key);
}

QList<ZTIntegrationProjectPtr> ZTfixxIntegration::loadRemoteProjects()
{
    const QVariant projectList = listing(QStringLiteral("/api/projects"), QStringLiteral("project"),
        ZTLocalized(QStringLiteral("Response doesn't contain any projects.")));
    return ZTListReader::projects(
        ZTListReader::jsonItems(projectList, QStringLiteral("[id]"), QStringLiteral("[name]")),
        shared_from_this(), [this](const auto &item, const auto &project) {
            // Tested before the issues are asked for, so an archived project costs no second
            // request.
            if (ZTDictionary::booleanForKey(item.element, QStringLiteral("archived")))
                return false;
            const QVariant issues = listing(QLatin1String("/api/projects/")
                    + pathSegment(item.identifier) + QLatin1String("/issues"),
                QStringLiteral("issue"),
                ZTLocalized(QStringLiteral("Response doesn't contain any issues.")));
            for (const auto &issue :
                ZTListReader::jsonItems(issues, QStringLiteral("[id]"), QStringLiteral("[name]"))) {
                if (ZTDictionary::booleanForKey(issue.element, QStringLiteral("closed")))
                    continue;
                // The issue goes in as the subproject identifier, below its project's own;
                // postTime reads it back with subprojectID().
                project->addSubproject(
                    ZTIntegrationProject::create(issue.name, item.identifier, issue.identifier));
            }
            // Decided only after closed issues are skipped: a project with three issues, all
            // closed, gives false here.
            return project->hasSubprojects();
        });
}

ZTPostableNodes ZTfixxIntegration::postableNodes() const
{
    // postTime builds its URL from the subproject identifier alone, so a bare project would give
    // it no issue to address.
    return {.required = {ZTPostableNodes::ID::subproject},
        .reason = ZTLocalized(QStringLiteral("fixx takes time for issues only. Choose one of the "
                                             "project's issues and post again."))};
}

void ZTfixxIntegration::postTime(ZTIntegrationProject &project)
{
    const QString issue = project.subprojectID().value_or(QString());
    ZTXMLElement timelog(QStringLiteral("timelog"));
    // Effort is in decimal hours, not minutes: an hour and a half is sent as 1.50.
    timelog.addChild(QStringLiteral("description"), ZTPostedTime::text(project))
        .addChild(QStringLiteral("effort"), ZTPOSIXFormat::fixed(ZTPostedTime::hours(project), 2));
    const QByteArray body = timelog.xmlData();

    // Any 2xx but a web page is taken: the service answers in XML, as asked, or with
    // nothing at all.
    const ZTHTTPResponse reply = ZTServiceReply::send(
        *downloadCenter(),
        requestURL(QLatin1String("/api/issues/") + pathSegment(issue) + QLatin1String("/timelogs")),
        [&](ZTURLRequest &request) {
            request.setHTTPMethod(QStringLiteral("POST"));
            request.setHTTPBody(body);
            request.addXMLAcceptToHeader();
            request.addXMLContentToHeader();
            authenticate(request);
        },
        ZTIntegrationGenericTimePostingError(), errorMessage());
    ZT_LOG(QLatin1String("Response ") + QString::fromUtf8(reply.body()));
}
