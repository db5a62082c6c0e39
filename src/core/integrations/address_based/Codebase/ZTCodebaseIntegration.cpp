/*
 * Reads a Codebase account's projects, with their tickets as children unless the setting asks for
 * projects alone, and posts tracked time as a time session. Loading and posting build their URLs
 * with APIURL and sign the request with authenticate. A full listing costs one request for the
 * projects and one more for the tickets of each. A ticket's node carries its project's permalink
 * as project ID and its own number as subproject ID, and postTime reads that same pair back.
 */
#include "ZTCodebaseIntegration.h"

#include "core/ZTLocalized.h"
#include "core/integrations/ZTIntegrationError.h"
#include "core/integrations/ZTListReader.h"
#include "core/integrations/ZTServiceReply.h"
#include "core/integrations/ZTUsernameAPITokenAuthentication.h"
#include "core/integrations/helper/ZTPostedTime.h"

#include "ztcore/ZTLog.h"
#include "ztcore/ZTPOSIXFormat.h"
#include "ztcore/ZTXMLDocument.h"
#include "ztcore/ZTXMLElement.h"

ZT_REGISTER_INTEGRATION(ZTCodebaseIntegration,
    .authenticationType = ZTAuthenticationType::usernameAPIToken,
    .SSLSupport = ZTSSLSupport::mandatory, .addressPlaceholder = "yourcompany.codebasehq.com",
    .setupForm = "CodebaseHQ",
    .unlistedProjectsNote =
        "When tickets are synchronized, projects without tickets are not listed.",
    .postedTimeResolution = ZTTimeResolution::wholeMinutes());

namespace {

// An error text may sit inside a list of errors or be the root element itself, so both places are
// named.
ZTServiceReply::MessageReader errorMessage()
{
    return ZTServiceReply::xmlMessage({QStringLiteral("errors/error"), QStringLiteral("error")});
}

} // namespace

QString ZTCodebaseIntegration::APIHost()
{
    return QStringLiteral("api3.codebasehq.com");
}

ZTIntegrationSettings ZTCodebaseIntegration::settings() const
{
    // The key is the one setting() is asked for in loadRemoteProjects. The default of false means
    // tickets are loaded.
    static const ZTIntegrationSettings table {
        {.key = synchronizesProjectsOnly.key,
            .storedKey = ZTCodebaseSynchronizesProjectsOnlyKey,
            .defaultValue = false,
            .kind = ZTIntegrationSetting::Kind::boolean,
            .caption = QStringLiteral("Synchronize projects only"),
            .toolTip = QStringLiteral("List projects without their tickets.")},
    };
    return table;
}

// The probe goes to the API host, not to the typed address, because that is the server the loads
// and posts depend on.
std::optional<QUrl> ZTCodebaseIntegration::connectivityProbeURL() const
{
    return QUrl(QLatin1String("https://") + APIHost() + QLatin1Char('/'));
}

std::optional<QUrl> ZTCodebaseIntegration::APIURL(const QString &path)
{
    // Strict parsing repairs nothing: a path with a stray "%" gives no URL instead of a guessed
    // one. Names taken from the service must therefore pass through pathSegment before they are
    // joined into the path.
    const QUrl url(QLatin1String("https://") + APIHost() + path, QUrl::StrictMode);
    if (!url.isValid())
        return std::nullopt;
    return url;
}

void ZTCodebaseIntegration::authenticate(ZTURLRequest &request) const
{
    // The API token takes the place a password would have beside the user name.
    const auto credential = usernameAPITokenAuthentication();
    request.setUsername(credential->username(), credential->APIToken());
}

// The root element name is what tells the expected list from some other XML, so each caller passes
// the root of the list it wants.
ZTXMLDocument ZTCodebaseIntegration::load(const QString &path, const QString &rootElementName)
{
    const auto url = APIURL(path);
    ZT_LOG(
        QLatin1String("Loading data from URL ") + (url ? url->toString() : QStringLiteral("nil")));
    return ZTServiceReply::xmlDocument(
        *downloadCenter(), url,
        [this](ZTURLRequest &request) {
            request.addXMLAcceptToHeader();
            request.addXMLContentToHeader();
            authenticate(request);
        },
        ZTIntegrationNoConnectionError(), rootElementName, errorMessage());
}

QList<ZTIntegrationProjectPtr> ZTCodebaseIntegration::loadRemoteProjects()
{
    const ZTXMLDocument reply = load(QStringLiteral("/projects"), QStringLiteral("projects"));
    const auto self = shared_from_this();
    // The callback decides whether a project stays: true keeps it, false drops it. An error thrown
    // while its tickets load ends the whole listing, so no half-read tree is returned.
    const auto projects = ZTListReader::projects(
        ZTListReader::xmlItems(reply.nodesForXPath(QStringLiteral("projects/project")),
            QStringLiteral("permalink"), QStringLiteral("name")),
        self, [&](const auto &item, const auto &project) {
            // Leaving here saves the ticket request and also keeps projects that have no tickets.
            if (setting(synchronizesProjectsOnly))
                return true;
            // The root must be there: an error document would make the project look empty.
            const ZTXMLDocument tickets =
                load(QLatin1Char('/') + pathSegment(item.identifier) + QLatin1String("/tickets"),
                    QStringLiteral("tickets"));
            QList<ZTIntegrationProjectPtr> children;
            for (const auto &ticket :
                ZTListReader::xmlItems(tickets.nodesForXPath(QStringLiteral("tickets/ticket")),
                    QStringLiteral("ticket-id"), QStringLiteral("summary"))) {
                // The project's permalink comes second and the ticket number third, the order
                // postTime counts on when it builds the path and the "ticket-id".
                auto child =
                    ZTIntegrationProject::create(ticket.name, item.identifier, ticket.identifier);
                child->setIntegration(self);
                children.append(child);
            }
            project->addSubprojectsFromArray(children);
            if (!project->hasSubprojects()) {
                ZT_LOG(QLatin1String("Skipping project ") + item.name
                    + QLatin1String(" as it has 0 tickets."));
                return false;
            }
            return true;
        });
    if (projects.isEmpty())
        ZT_LOG(QLatin1String("xmlDocument: ") + reply.xmlString());
    return projects;
}

// A ticket is not required: time can go to a project alone, so the project ID is enough.
ZTPostableNodes ZTCodebaseIntegration::postableNodes() const
{
    return {.required = {ZTPostableNodes::ID::project},
        .reason =
            ZTLocalized(QStringLiteral("This item has no Codebase project to post time to."))};
}

void ZTCodebaseIntegration::postTime(ZTIntegrationProject &project)
{
    ZTXMLElement session(QStringLiteral("time-session"));
    // The division drops the seconds beyond a full minute: 3599 s are sent as 59 minutes.
    session.addChild(QStringLiteral("summary"), ZTPostedTime::text(project))
        .addChild(QStringLiteral("minutes"), ZTPOSIXFormat::unsignedInteger(project.time() / 60));
    // On a project node there is no ticket, and the element is left out rather than sent empty.
    if (const auto ticket = project.subprojectID())
        session.addChild(QStringLiteral("ticket-id"), *ticket);
    const QByteArray body = session.xmlData();

    ZTServiceReply::send(
        *downloadCenter(),
        APIURL(
            QLatin1Char('/') + pathSegment(project.projectID()) + QLatin1String("/time_sessions")),
        [&](ZTURLRequest &request) {
            request.addXMLContentToHeader();
            authenticate(request);
            request.setHTTPMethod(QStringLiteral("POST"));
            request.setHTTPBody(body);
        },
        ZTIntegrationGenericTimePostingError(), errorMessage(),
        // Taken with the new session's id under any status (uncertain when it is empty under
        // an error status); refused on an error status without it; any other 2xx is uncertain.
        ZTServiceReply::xmlEntry(QStringLiteral("time-session/id")));
}
