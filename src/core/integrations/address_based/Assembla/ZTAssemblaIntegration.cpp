/*
 * Reads spaces and their tickets as XML and posts tracked time as an XML "task" element. A load
 * asks for the spaces, then for the tickets of each space in turn, and leaves out a space that
 * ends up with no ticket. Each ticket node carries the space's ID and its own, and posting writes
 * both into the entry. The requests share one way to sign in and one reader for the service's
 * error messages.
 */
#include "ZTAssemblaIntegration.h"

#include "core/ZTLocalized.h"
#include "core/integrations/ZTIntegrationError.h"
#include "core/integrations/ZTListReader.h"
#include "core/integrations/ZTServiceReply.h"
#include "core/integrations/ZTUsernamePasswordAuthentication.h"
#include "core/integrations/helper/ZTPostedTime.h"

#include "ztcore/ZTClock.h"
#include "ztcore/ZTLog.h"
#include "ztcore/ZTPOSIXFormat.h"
#include "ztcore/ZTString.h"
#include "ztcore/ZTXMLDocument.h"
#include "ztcore/ZTXMLElement.h"

// The resolution goes with the two decimals that postTime() writes: one hundredth of an hour is 36
// s. Change both together.
ZT_REGISTER_INTEGRATION(ZTAssemblaIntegration,
    .authenticationType = ZTAuthenticationType::usernamePassword,
    .SSLSupport = ZTSSLSupport::mandatory, .hardcodedAddress = "www.assembla.com",
    .setupForm = "Assembla", .unlistedProjectsNote = "Spaces without open tickets are not listed.",
    .postedTimeResolution = ZTTimeResolution::hundredthsOfAnHour());

namespace {

// The status of a ticket that is fixed.
constexpr qint64 kFixedStatus = 3;

ZTServiceReply::MessageReader errorMessage()
{
    return ZTServiceReply::xmlMessage({QStringLiteral("errors/error"), QStringLiteral("error")});
}

} // namespace

ZTIntegrationSettings ZTAssemblaIntegration::settings() const
{
    // Built on the first call; later calls return a copy of the same table.
    static const ZTIntegrationSettings table {
        {.key = includesTasksInListing.key,
            .storedKey = ZTAssemblaIncludesTasksInProjectHierarchyKey,
            .defaultValue = true,
            .kind = ZTIntegrationSetting::Kind::boolean,
            .caption = QStringLiteral("Include tickets in the project list")},
    };
    return table;
}

void ZTAssemblaIntegration::authenticate(ZTURLRequest &request) const
{
    // The account must have its name and password by now, as the credential is dereferenced
    // directly.
    const auto credential = usernamePasswordAuthentication();
    request.setUsername(credential->username(), credential->password());
}

QList<ZTIntegrationProjectPtr> ZTAssemblaIntegration::loadRemoteProjects()
{
    const ZTXMLDocument reply = ZTServiceReply::xmlDocument(
        *downloadCenter(), requestURL(QStringLiteral("/spaces/my_spaces")),
        [this](ZTURLRequest &request) { authenticate(request); }, ZTIntegrationNoConnectionError(),
        QStringLiteral("spaces"), errorMessage());
    ZT_LOG(QLatin1String("Spaces ") + reply.xmlString());

    return ZTListReader::projects(
        ZTListReader::xmlItems(reply.nodesForXPath(QStringLiteral("spaces/space")),
            QStringLiteral("id"), QStringLiteral("name")),
        shared_from_this(), [this](const auto &, const auto &space) {
            // The tickets are added first, because the return value keeps the space only if it has
            // children by then.
            addTicketsToProject(*space);
            return space->hasSubprojects();
        });
}

void ZTAssemblaIntegration::addTicketsToProject(ZTIntegrationProject &space)
{
    // The root must be there: an error document would make the space look empty.
    const ZTXMLDocument reply = ZTServiceReply::xmlDocument(
        *downloadCenter(),
        requestURL(
            QLatin1String("/spaces/") + pathSegment(space.projectID()) + QLatin1String("/tickets")),
        [this](ZTURLRequest &request) { authenticate(request); }, ZTIntegrationNoConnectionError(),
        QStringLiteral("tickets"), errorMessage());
    ZT_LOG(QLatin1String("Tickets for space ") + space.name() + QLatin1String(": ")
        + reply.xmlString());

    // Ticket 42 with the summary "Fix login" in space "ab" becomes a node named "42 - Fix login"
    // with project ID "ab" and subproject ID 42.
    for (const auto &item :
        ZTListReader::xmlItems(reply.nodesForXPath(QStringLiteral("tickets/ticket")),
            QStringLiteral("id"), QStringLiteral("summary"))) {
        const auto status = item.node.stringValueOfFirstNodeOnXPath(QStringLiteral("status"));
        // Without a status it cannot be told whether the ticket is open, so it is logged and left
        // out.
        if (!status) {
            ZT_LOG(QLatin1String("Missing value in node ") + item.node.xmlString());
            continue;
        }
        // Compared as a number, and 3 is the one value that leaves a ticket out: a ticket with
        // status 1 is listed.
        if (ZTString::integerValue(*status) == kFixedStatus)
            continue;
        space.addSubproject(
            ZTIntegrationProject::create(item.identifier + QLatin1String(" - ") + item.name,
                space.projectID(), item.identifier));
    }
}

void ZTAssemblaIntegration::postTime(ZTIntegrationProject &project)
{
    QString description = ZTPostedTime::text(project);
    // With no text tracked, the entry gets a localized standard phrase, so its description is not
    // left blank.
    if (description.isEmpty())
        description = ZTLocalized(QStringLiteral("Time from Vek"));
    const QDateTime end = ZTClock::now();
    // The work is taken to have ended just now. With 5400 s posted at 00:30, it began at 23:00, so
    // "begin-at" falls on the day before. The cast comes before the minus sign, since negating an
    // unsigned count would wrap around to a huge positive one.
    const QDateTime begin = end.addSecs(-qint64(project.time()));
    const QString day = QStringLiteral("yyyy-MM-dd");

    ZTXMLElement task(QStringLiteral("task"));
    // Hours go out with two decimals, 5400 s as "1.50". For time on the space itself there is no
    // subproject ID, and "ticket-id" is sent empty. Both ends are written as days only, so they
    // are equal unless the work crossed midnight.
    task.addChild(QStringLiteral("description"), description)
        .addChild(ZTXMLElement(
            QStringLiteral("hours"), ZTPOSIXFormat::fixed(ZTPostedTime::hours(project), 2))
                      .setAttribute(QStringLiteral("type"), QStringLiteral("float")))
        .addChild(QStringLiteral("space-id"), project.projectID())
        .addChild(QStringLiteral("ticket-id"), project.subprojectID().value_or(QString()))
        .addChild(ZTXMLElement(QStringLiteral("begin-at"), ZTPOSIXFormat::formatDate(begin, day))
                      .setAttribute(QStringLiteral("type"), QStringLiteral("datetime")))
        .addChild(ZTXMLElement(QStringLiteral("end-at"), ZTPOSIXFormat::formatDate(end, day))
                      .setAttribute(QStringLiteral("type"), QStringLiteral("datetime")));
    // Serialized once, so that the log shows the same bytes that are sent.
    const QByteArray body = task.xmlData();
    const auto url = requestURL(QStringLiteral("/user/time_entries"));
    ZT_LOG(QLatin1String("Posting with URL ") + (url ? url->toString() : QStringLiteral("nil"))
        + QLatin1String(", data ") + QString::fromUtf8(body));

    const ZTHTTPResponse reply = ZTServiceReply::send(*downloadCenter(), url,
        [&](ZTURLRequest &request) {
            authenticate(request);
            request.addXMLAcceptToHeader();
            request.addXMLContentToHeader();
            request.setHTTPMethod(QStringLiteral("POST"));
            request.setHTTPBody(body);
        },
        ZTIntegrationGenericTimePostingError(), errorMessage(),
        // Any 2xx carrying an XML document but a web page is taken, unread; another 2xx is
        // uncertain.
        {.confirms = ZTServiceReply::xmlHas(QStringLiteral("/*[not(self::html)]"))});
    ZT_LOG(QLatin1String("Response ") + QString::fromUtf8(reply.body()));
}
