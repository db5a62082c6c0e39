/*
 * Reads an Unfuddle account's projects and open tickets as XML, and posts time to a ticket as
 * JSON. loadRemoteProjects fetches the project list once, then has addTasksToProject fill each
 * unarchived project page by page; a project that ends up without tickets is left out. Posting
 * takes two requests: personID looks up the account, and the id it finds goes into the time entry
 * that postTime sends. No sign-in or id is kept between calls, so every request passes through
 * authenticate, which puts the user name and password on it.
 */
#include "ZTUnfuddleIntegration.h"

#include "core/ZTLocalized.h"
#include "core/integrations/ZTIntegrationError.h"
#include "core/integrations/ZTListReader.h"
#include "core/integrations/ZTServiceReply.h"
#include "core/integrations/ZTUsernamePasswordAuthentication.h"
#include "core/integrations/helper/ZTPostedTime.h"

#include "ztcore/ZTClock.h"
#include "ztcore/ZTDictionary.h"
#include "ztcore/ZTLog.h"
#include "ztcore/ZTPOSIXFormat.h"
#include "ztcore/ZTPager.h"
#include "ztcore/ZTXMLDocument.h"

#include <QSet>

ZT_REGISTER_INTEGRATION(ZTUnfuddleIntegration,
    .authenticationType = ZTAuthenticationType::usernamePassword,
    .SSLSupport = ZTSSLSupport::optional, .addressPlaceholder = "yourcompany.unfuddle.com",
    .unlistedProjectsNote = "Projects without open tickets are not listed.",
    .canPostEmptyTitle = false);

namespace {

// Tickets asked for per page; a page of at least kFullPage may have a successor.
const QString kPageLimit = QStringLiteral("500");
// Kept below the 500 asked for, so that a server which caps its pages at 100 is still asked for
// the next one: 100 tickets count as full, 99 do not. With 500 here, such a capped page would look
// like the last.
constexpr qsizetype kFullPage = 100;

// The id sits one level down in the reply, as in {"account": {"id": 7}}.
const QString kPersonIDKeyPath = QStringLiteral("[account][id]");

ZTServiceReply::MessageReader xmlErrorMessage()
{
    return ZTServiceReply::xmlMessage({QStringLiteral("errors/error"), QStringLiteral("error")});
}

// The account lookup and the time entry are answered in JSON, the project and ticket lists in XML,
// hence a second reader beside xmlErrorMessage.
ZTServiceReply::MessageReader jsonErrorMessage()
{
    return ZTServiceReply::jsonMessage(
        {QStringLiteral("[error]"), QStringLiteral("[errors][0]"), QStringLiteral("[message]")});
}

} // namespace

void ZTUnfuddleIntegration::authenticate(ZTURLRequest &request) const
{
    const auto credential = usernamePasswordAuthentication();
    request.setUsername(credential->username(), credential->password());
}

QList<ZTIntegrationProjectPtr> ZTUnfuddleIntegration::loadRemoteProjects()
{
    const ZTXMLDocument reply = ZTServiceReply::xmlDocument(
        *downloadCenter(), requestURL(QStringLiteral("/api/v1/projects.xml")),
        [this](ZTURLRequest &request) { authenticate(request); }, ZTIntegrationNoConnectionError(),
        QStringLiteral("projects"), xmlErrorMessage());
    const QList<ZTXMLNode> nodes = reply.nodesForXPath(QStringLiteral("projects/project"));
    // An account without projects is no error: the reply is logged and the reader below gets an
    // empty list.
    if (nodes.isEmpty())
        ZT_LOG(QLatin1String("No projects ") + reply.xmlString());

    return ZTListReader::projects(
        ZTListReader::xmlItems(nodes, QStringLiteral("id"), QStringLiteral("title")),
        shared_from_this(), [this](const auto &item, const auto &project) {
            // Archived projects are turned away before their tickets are asked for, which spares
            // the requests. A project without this element does not equal "true" and is read on.
            if (item.node.stringValueOfFirstNodeOnXPath(QStringLiteral("archived"))
                == QLatin1String("true"))
                return false;
            addTasksToProject(*project);
            return project->hasSubprojects();
        });
}

void ZTUnfuddleIntegration::addTasksToProject(ZTIntegrationProject &project)
{
    const QString path = QLatin1String("/api/v1/projects/") + pathSegment(project.projectID())
        + QLatin1String("/tickets");
    const auto self = shared_from_this();
    // Lives outside the page callback, so a ticket repeated on a later page is still recognised.
    QSet<QString> added;
    ZTPager(ZTPager::Step::pageNumber, kFullPage).run([&](qint64 page) {
        // The root must be there: an error page would end the project's tickets
        // early, and the merge would drop the ones not read.
        const ZTXMLDocument reply = ZTServiceReply::xmlDocument(
            *downloadCenter(),
            requestURL(path,
                {{QStringLiteral("limit"), kPageLimit},
                    {QStringLiteral("page"), QString::number(page)}}),
            [this](ZTURLRequest &request) { authenticate(request); },
            ZTIntegrationNoConnectionError(), QStringLiteral("tickets"), xmlErrorMessage());
        const QList<ZTXMLNode> nodes = reply.nodesForXPath(QStringLiteral("tickets/ticket"));
        ZTPager::Page read;
        // Counts what the server sent, not what is kept. A page of 500 tickets with 480 closed
        // counts as 500 and the next page is read; counting the 20 kept would end the run early.
        read.itemCount = nodes.size();
        if (nodes.isEmpty()) {
            ZT_LOG(QLatin1String("No tickets in ") + reply.xmlString());
            return std::optional(read);
        }
        QList<ZTIntegrationProjectPtr> tickets;
        for (const auto &item :
            ZTListReader::xmlItems(nodes, QStringLiteral("id"), QStringLiteral("summary"))) {
            // Noted before the filters below, so the pager also gets the ids of closed and
            // repeated tickets.
            read.identifiers.append(item.identifier);
            const auto status = item.node.stringValueOfFirstNodeOnXPath(QStringLiteral("status"));
            // Without a status there is no telling whether the ticket is open, so it is left out
            // rather than guessed at.
            if (!status) {
                ZT_LOG(QLatin1String("Missing ID or name ") + item.node.xmlString());
                continue;
            }
            // Exactly these two spellings mean done; a ticket with another status is listed.
            if (*status == QLatin1String("closed") || *status == QLatin1String("resolved")) {
                ZT_LOG(QLatin1String("Skipping ticket ") + item.name
                    + QLatin1String(" as its status is ") + *status);
                continue;
            }
            // A server that shifts its pages while we read repeats tickets.
            if (added.contains(item.identifier))
                continue;
            // Reached by open tickets only: one that was skipped as closed does not block a later,
            // open copy of itself.
            added.insert(item.identifier);
            auto ticket =
                ZTIntegrationProject::create(item.name, project.projectID(), item.identifier);
            ticket->setIntegration(self);
            tickets.append(ticket);
        }
        project.addSubprojectsFromArray(tickets);
        return std::optional(read);
    });
}

QString ZTUnfuddleIntegration::personID()
{
    const ZTIntegrationError missing =
        ZTIntegrationErrorWithFailureReason(ZTLocalized(QStringLiteral("Can't find account ID.")));
    const QVariantMap reply = ZTServiceReply::jsonDictionary(
        *downloadCenter(), requestURL(QStringLiteral("/api/v1/account")),
        [this](ZTURLRequest &request) { authenticate(request); }, ZTIntegrationNoConnectionError(),
        ZTServiceReply::Required(), jsonErrorMessage());
    // A missing id and an empty one are treated alike, since either would leave the time entry
    // without a person.
    const auto identifier = ZTDictionary::stringForKeyPath(reply, kPersonIDKeyPath);
    if (!identifier || identifier->isEmpty()) {
        ZT_LOG(QLatin1String("Can't find personID in ") + ZTDictionary::description(reply));
        throw missing;
    }
    return *identifier;
}

ZTPostableNodes ZTUnfuddleIntegration::postableNodes() const
{
    return {.required = {ZTPostableNodes::ID::subproject},
        .reason = ZTLocalized(QStringLiteral(
            "Unfuddle takes time for tickets only. Choose one of the project's tickets and post "
            "again."))};
}

void ZTUnfuddleIntegration::postTime(ZTIntegrationProject &project)
{
    // The ticket is the subproject that postableNodes demands. Its id is used twice, in the
    // address and as ticket_id in the body.
    const QString ticket = project.subprojectID().value_or(QString());

    const QString description = ZTPostedTime::text(project);
    // The entry is dated by the clock at the moment of posting.
    const QString date = ZTPOSIXFormat::formatDate(ZTClock::now(), QStringLiteral("yyyy-MM-dd"));
    // Looked up before anything is sent: if this throws, no time entry has been made.
    const QString person = personID();
    const QVariantMap body {{QStringLiteral("time_entry"),
        QVariantMap {{QStringLiteral("date"), date}, {QStringLiteral("description"), description},
            {QStringLiteral("hours"), ZTPostedTime::hours(project)},
            {QStringLiteral("ticket_id"), ticket}, {QStringLiteral("person_id"), person}}}};

    // For project 12 and ticket 34 the path is /api/v1/projects/12/tickets/34/time_entries.
    ZTServiceReply::send(*downloadCenter(),
        requestURL(QLatin1String("/api/v1/projects/") + pathSegment(project.projectID())
            + QLatin1String("/tickets/") + pathSegment(ticket) + QLatin1String("/time_entries")),
        [&](ZTURLRequest &request) {
            authenticate(request);
            request.addJSONContentToHeader();
            request.setJSONBody(body);
            request.setHTTPMethod(QStringLiteral("POST"));
        },
        ZTIntegrationGenericTimePostingError(), jsonErrorMessage(),
        // Taken: a 2xx JSON object or an empty 201; refused: an error status; else uncertain.
        {.confirms = [](const ZTHTTPResponse &reply) {
            // Trimming lets a 201 whose body is only a line break count as empty. An empty body
            // under 200 does not confirm the post.
            return ZTServiceReply::isJSONObject(reply)
                || (reply.statusCode() == 201 && reply.body().trimmed().isEmpty());
        }});
}
