/*
 * Lists a Freckle account's projects and posts tracked time as an entry, both as XML. authorize
 * puts the API token into a header of either request. The user name plays no part in that: it is
 * only written into the entry, to say whose time it is.
 */
#include "ZTFreckleIntegration.h"

#include "core/integrations/ZTIntegrationError.h"
#include "core/integrations/ZTListReader.h"
#include "core/integrations/ZTServiceReply.h"
#include "core/integrations/ZTUsernameAPITokenAuthentication.h"
#include "core/integrations/helper/ZTPostedTime.h"

#include "ztcore/ZTClock.h"
#include "ztcore/ZTPOSIXFormat.h"
#include "ztcore/ZTXMLElement.h"

ZT_REGISTER_INTEGRATION(ZTFreckleIntegration,
    .authenticationType = ZTAuthenticationType::usernameAPIToken,
    .SSLSupport = ZTSSLSupport::optional, .addressPlaceholder = "yourcompany.letsfreckle.com",
    .usernameLabel = "Email",
    .postedTimeResolution = ZTTimeResolution::wholeMinutes());

namespace {

ZTServiceReply::MessageReader errorMessage()
{
    return ZTServiceReply::xmlMessage({QStringLiteral("errors/error"), QStringLiteral("error")});
}

} // namespace

void ZTFreckleIntegration::authorize(ZTURLRequest &request) const
{
    // The token is read anew for each request, so nothing has to be refreshed here when the
    // credential changes.
    const QString token = usernameAPITokenAuthentication()->APIToken();
    request.setHeader(QStringLiteral("X-FreckleToken"), token);
}

QList<ZTIntegrationProjectPtr> ZTFreckleIntegration::loadRemoteProjects()
{
    // A refused listing is an error, never an empty list that would drop every project.
    const ZTXMLDocument reply = ZTServiceReply::xmlDocument(
        *downloadCenter(), requestURL(QStringLiteral("/api/projects.xml")),
        [this](ZTURLRequest &request) { authorize(request); }, ZTIntegrationGenericSyncError(),
        QStringLiteral("projects"), errorMessage());
    // The project's "id" becomes the node's project ID, which postTime sends back as "project-id".
    return ZTListReader::projects(
        ZTListReader::xmlItems(reply.nodesForXPath(QStringLiteral("projects/project")),
            QStringLiteral("id"), QStringLiteral("name")),
        shared_from_this());
}

void ZTFreckleIntegration::postTime(ZTIntegrationProject &project)
{
    // Built as an element of its own because it needs a "type" attribute besides its text.
    ZTXMLElement projectID(QStringLiteral("project-id"), project.projectID());
    projectID.setAttribute(QStringLiteral("type"), QStringLiteral("integer"));
    ZTXMLElement entry(QStringLiteral("entry"));
    // Minutes are whole and carry an "m": 5400 s become "90m", and 59 s become "0m". The date is
    // the day of the post, not the day the time was tracked.
    entry
        .addChild(
            QStringLiteral("minutes"), QString::number(project.time() / 60) + QLatin1Char('m'))
        .addChild(QStringLiteral("user"), usernameAPITokenAuthentication()->username())
        .addChild(projectID)
        .addChild(QStringLiteral("description"), ZTPostedTime::text(project))
        .addChild(QStringLiteral("date"),
            ZTPOSIXFormat::formatDate(ZTClock::now(), QStringLiteral("yyyy-MM-dd")));
    const QByteArray body = entry.xmlData();

    // Labelled as XML: without it the body would go out as a form.
    ZTServiceReply::send(*downloadCenter(), requestURL(QStringLiteral("/api/entries.xml")),
        [&](ZTURLRequest &request) {
            authorize(request);
            request.setHTTPMethod(QStringLiteral("POST"));
            request.setHTTPBody(body);
            request.addXMLContentToHeader();
        },
        ZTIntegrationGenericTimePostingError(), errorMessage(),
        // Any 2xx carrying an XML document is taken, unread; another 2xx is uncertain.
        // A proxy's page is no such document.
        {.confirms = [](const ZTHTTPResponse &reply) {
            // The web page test is needed beside the other one: a page written as well-formed XML
            // has a root element too, and "*" matches any root.
            return !ZTServiceReply::isWebPage(reply)
                && ZTServiceReply::xmlHas(QStringLiteral("*"))(reply);
        }});
}
