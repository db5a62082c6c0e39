/*
 * Drives a FogBugz site by commands written into the query of one URL: "logon", "search" and
 * "newInterval". Loading and posting take the same path: requireAddress, then tokenForUser, then
 * the command with the fresh token. Replies are XML under one root element, and an error can
 * arrive under any status, so the code looks for "response/error" instead of going by the status
 * alone. Posted time is given as a start and an end, not as a duration.
 */
#include "ZTFogBugzIntegration.h"

#include "core/ZTLocalized.h"
#include "core/integrations/ZTIntegrationError.h"
#include "core/integrations/ZTListReader.h"
#include "core/integrations/ZTServiceReply.h"
#include "core/integrations/ZTUsernamePasswordAuthentication.h"

#include "ztcore/ZTClock.h"
#include "ztcore/ZTLog.h"
#include "ztcore/ZTPOSIXFormat.h"
#include "ztcore/ZTXMLDocument.h"

ZT_REGISTER_INTEGRATION(ZTFogBugzIntegration,
    .authenticationType = ZTAuthenticationType::usernamePassword,
    .SSLSupport = ZTSSLSupport::mandatory, .addressPlaceholder = "yourcompany.fogbugz.com",
    .usernameLabel = "Email");

namespace {

const QString kRootElement = QStringLiteral("response");
// The pattern ends in a zone offset, whose "+" has to be escaped in the query; commandURL sees to
// that.
const QString kDatePattern = QStringLiteral("yyyy-MM-dd'T'HH:mm:ssZ");
// The interval ends a day before the post.
constexpr qint64 kIntervalOffset = 86400;

// The server explains a refused command in "response/error", under any status.
ZTServiceReply::MessageReader errorMessage()
{
    return ZTServiceReply::xmlMessage({QStringLiteral("response/error")});
}

} // namespace

std::optional<QUrl> ZTFogBugzIntegration::commandURL(const QueryItems &query) const
{
    // Every value escaped: a "+" in a zone offset or a password is not a blank.
    return requestURL(QStringLiteral("/api.asp"), query);
}

// Runs before the logon, so an empty address is reported as such and no request is tried.
void ZTFogBugzIntegration::requireAddress() const
{
    if (address().isEmpty())
        throw ZTIntegrationErrorWithFailureReason(
            ZTLocalized(QStringLiteral("Address not filled in.")));
}

// No reader for error texts is passed here: a reply without a token ends in the general
// authentication error.
QString ZTFogBugzIntegration::tokenForUser()
{
    const auto credential = usernamePasswordAuthentication();
    const ZTXMLDocument reply = ZTServiceReply::xmlDocument(*downloadCenter(),
        commandURL({{QStringLiteral("cmd"), QStringLiteral("logon")},
            {QStringLiteral("email"), credential->username()},
            {QStringLiteral("password"), credential->password()}}),
        {}, ZTIntegrationNoConnectionError(), kRootElement);
    const auto token = reply.stringValueOfFirstNodeOnXPath(QStringLiteral("response/token"));
    // An empty token is treated like a missing one, since the commands that follow depend on it.
    if (!token || token->isEmpty()) {
        ZT_LOG(QLatin1String("Failed getting token (no tokens): ") + reply.xmlString());
        throw ZTIntegrationErrorWithFailureReason(
            ZTLocalized(QStringLiteral("Authentication error.")));
    }
    return *token;
}

QList<ZTIntegrationProjectPtr> ZTFogBugzIntegration::loadRemoteProjects()
{
    requireAddress();
    const QString token = tokenForUser();
    // Only title and number are asked for, as the name and the ID of a node. The last argument
    // lets an error element fail the load even under a good status.
    const ZTXMLDocument reply = ZTServiceReply::xmlDocument(
        *downloadCenter(),
        commandURL({{QStringLiteral("cmd"), QStringLiteral("search")},
            {QStringLiteral("cols"), QStringLiteral("sTitle,ixBug")},
            {QStringLiteral("token"), token}}),
        [&](ZTURLRequest &request) { request.addSecret(token); }, ZTIntegrationNoConnectionError(),
        kRootElement, errorMessage(), ZTServiceReply::xmlHas(QStringLiteral("response/error")));
    // A reply without the list is no empty list, which would drop every case.
    if (!reply.firstNodeOnXPath(QStringLiteral("response/cases"))) {
        ZT_LOG(QLatin1String("No cases in ") + reply.xmlString());
        throw ZTIntegrationNoConnectionError();
    }
    // An empty "cases" element is valid and gives an empty list.
    return ZTListReader::projects(
        ZTListReader::xmlItems(reply.nodesForXPath(QStringLiteral("response/cases/case")),
            QStringLiteral("ixBug"), QStringLiteral("sTitle")),
        shared_from_this());
}

void ZTFogBugzIntegration::postTime(ZTIntegrationProject &project)
{
    requireAddress();
    const QString token = tokenForUser();

    // Matches any root element except "html", so a web page that parses as XML does not confirm
    // the post.
    const ZTReplyPredicate isDocument =
        ZTServiceReply::xmlHas(QStringLiteral("/*[not(self::html)]"));
    // An error document has a root element too and satisfies isDocument, so the confirmation has
    // to test for both.
    const ZTReplyPredicate isError = ZTServiceReply::xmlHas(QStringLiteral("response/error"));
    const QDateTime end = ZTClock::now().addSecs(-kIntervalOffset);
    // The start is counted back from the shifted end, so the length stays the tracked time. Two
    // hours posted on Wednesday at 15:00 become Tuesday 13:00 to 15:00.
    const QDateTime start = end.addSecs(-qint64(project.time()));
    ZTServiceReply::send(*downloadCenter(),
        commandURL({{QStringLiteral("cmd"), QStringLiteral("newInterval")},
            {QStringLiteral("ixBug"), project.projectID()},
            {QStringLiteral("dtStart"), ZTPOSIXFormat::formatDate(start, kDatePattern)},
            {QStringLiteral("dtEnd"), ZTPOSIXFormat::formatDate(end, kDatePattern)},
            {QStringLiteral("token"), token}}),
        [&](ZTURLRequest &request) { request.addSecret(token); },
        ZTIntegrationGenericTimePostingError(), errorMessage(),
        // Taken: a 2xx with any XML document but a web page, unless it holds an error.
        // Another 2xx is uncertain.
        {.confirms =
                [&](const ZTHTTPResponse &reply) { return isDocument(reply) && !isError(reply); },
            // Refused when the reply has "response/error"; its text is the reason shown.
            .refuses = isError});
}
