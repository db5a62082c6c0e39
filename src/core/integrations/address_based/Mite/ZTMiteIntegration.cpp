/*
 * Reads the projects and the services of a Mite account as two separate XML listings and crosses
 * them, so that each project gets the whole service list as its subprojects. Both listings are
 * fetched before the tree is built. Posting turns a project or one of its services into a single
 * XML time entry, sending back the ids stored while loading. Listings and posts alike pass through
 * authorize(), which adds the key to the request.
 */
#include "ZTMiteIntegration.h"

#include "core/integrations/ZTAPITokenAuthentication.h"
#include "core/integrations/ZTIntegrationError.h"
#include "core/integrations/ZTListReader.h"
#include "core/integrations/ZTServiceReply.h"
#include "core/integrations/helper/ZTPostedTime.h"

#include "ztcore/ZTXMLElement.h"

// Whole minutes are declared here because postTime() divides the seconds by 60 and drops the rest.
ZT_REGISTER_INTEGRATION(ZTMiteIntegration, .authenticationType = ZTAuthenticationType::apiToken,
    .SSLSupport = ZTSSLSupport::optional, .addressPlaceholder = "yourcompany.mite.yo.lk",
    .postedTimeResolution = ZTTimeResolution::wholeMinutes());

namespace {

ZTServiceReply::MessageReader errorMessage()
{
    // An error may stand inside an errors root or be the root itself.
    return ZTServiceReply::xmlMessage({QStringLiteral("errors/error"), QStringLiteral("error")});
}

// Of several "id" or "name" children, the last one counts.
QList<ZTListReader::XMLItem> listed(const ZTXMLDocument &document, const QString &xpath)
{
    return ZTListReader::xmlItems(document.nodesForXPath(xpath), QStringLiteral("id[last()]"),
        QStringLiteral("name[last()]"));
}

} // namespace

void ZTMiteIntegration::authorize(ZTURLRequest &request) const
{
    // In a header, never in the URL, where it would stand unescaped and logged.
    const QString key = APITokenAuthentication()->APIToken();
    request.setHeader(QStringLiteral("X-MiteApiKey"), key);
}

QList<ZTIntegrationProjectPtr> ZTMiteIntegration::loadRemoteProjects()
{
    const auto modifier = [this](ZTURLRequest &request) { authorize(request); };
    // A refused listing is an error, never an empty list that would drop every project.
    const ZTXMLDocument projects =
        ZTServiceReply::xmlDocument(*downloadCenter(), requestURL(QStringLiteral("/projects.xml")),
            modifier, ZTIntegrationGenericSyncError(), QStringLiteral("projects"), errorMessage());
    const ZTXMLDocument services =
        ZTServiceReply::xmlDocument(*downloadCenter(), requestURL(QStringLiteral("/services.xml")),
            modifier, ZTIntegrationGenericSyncError(), QStringLiteral("services"), errorMessage());

    // Read once, outside the callback, since the same services go under every project: 3 projects
    // and 4 services make 12 subprojects.
    const auto serviceItems = listed(services, QStringLiteral("services/service"));
    return ZTListReader::projects(listed(projects, QStringLiteral("projects/project")),
        shared_from_this(), [&](const auto &item, const auto &project) {
            for (const auto &service : serviceItems)
                project->addSubproject(ZTIntegrationProject::create(
                    service.name, item.identifier, service.identifier));
            // A project stays listed even when the account has no services, because time can also
            // go to the project itself.
            return true;
        });
}

void ZTMiteIntegration::postTime(ZTIntegrationProject &project)
{
    ZTXMLElement entry(QStringLiteral("time-entry"));
    // Integer division cuts off started minutes: 119 seconds are sent as 1, 59 seconds as 0.
    entry.addChild(QStringLiteral("minutes"), QString::number(project.time() / 60))
        .addChild(QStringLiteral("notes"), ZTPostedTime::text(project))
        .addChild(QStringLiteral("project-id"), project.projectID());
    // Time tracked on the project itself has no subproject id, and the entry then goes out without
    // this element.
    if (const auto serviceID = project.subprojectID())
        entry.addChild(QStringLiteral("service-id"), *serviceID);
    const QByteArray body = entry.xmlData();

    ZTServiceReply::send(*downloadCenter(), requestURL(QStringLiteral("/time_entries.xml")),
        [&](ZTURLRequest &request) {
            request.addXMLContentToHeader();
            request.setHTTPMethod(QStringLiteral("POST"));
            request.setHTTPBody(body);
            authorize(request);
        },
        ZTIntegrationGenericTimePostingError(), errorMessage(),
        // Any 2xx carrying an XML document is taken, unread; another 2xx is uncertain.
        // A proxy's page is no such document.
        {.confirms = [](const ZTHTTPResponse &reply) {
            return !ZTServiceReply::isWebPage(reply)
                && ZTServiceReply::xmlHas(QStringLiteral("*"))(reply);
        }});
}
