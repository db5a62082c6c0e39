/*
 * Lists the projects of a Harvest account with their tasks and posts worked time to one of those
 * tasks. Loading asks for a single XML document and turns it into a two-level tree; posting takes
 * the project and task ids back out of a node of that tree and sends them in a small XML request.
 * Both directions set up their request through prepare() and hand errorMessage() to the reply
 * helper, so a refusal is worded by the service where it gives a text. The login is read afresh at
 * the start of each call.
 */
#include "ZTHarvestIntegration.h"

#include "core/integrations/ZTIntegrationError.h"
#include "core/integrations/ZTListReader.h"
#include "core/integrations/ZTServiceReply.h"
#include "core/integrations/ZTUsernamePasswordAuthentication.h"
#include "core/integrations/helper/ZTPostedTime.h"

#include "ztcore/ZTClock.h"
#include "ztcore/ZTLog.h"
#include "ztcore/ZTPOSIXFormat.h"
#include "ztcore/ZTXMLElement.h"

ZT_REGISTER_INTEGRATION(ZTHarvestIntegration,
    .authenticationType = ZTAuthenticationType::usernamePassword,
    .SSLSupport = ZTSSLSupport::mandatory, .addressPlaceholder = "yourcompany.harvestapp.com",
    .usernameLabel = "Email", .unlistedProjectsNote = ZTServiceTraits::projectsWithoutTasksNote);

namespace {

// Every request, the GET included, says it sends and wants XML.
void prepare(ZTURLRequest &request, const ZTUsernamePasswordAuthentication &credential)
{
    request.setAcceptType(ZTURLRequest::ContentType::xml);
    request.setContentType(ZTURLRequest::ContentType::xml);
    request.setUsername(credential.username(), credential.password());
}

// Error replies of the service name the problem in an "error" element.
ZTServiceReply::MessageReader errorMessage()
{
    return ZTServiceReply::xmlMessage({QStringLiteral("errors/error"), QStringLiteral("hash/error"),
        QStringLiteral("hash/message")});
}

} // namespace

QList<ZTIntegrationProjectPtr> ZTHarvestIntegration::loadRemoteProjects()
{
    const auto credential = usernamePasswordAuthentication();
    ZT_LOG(QLatin1String("Getting projects for ") + credential->username() + QLatin1String(" at ")
        + address());
    const ZTXMLDocument reply = ZTServiceReply::xmlDocument(
        *downloadCenter(), requestURL(QStringLiteral("/daily")),
        [&](ZTURLRequest &request) { prepare(request, *credential); },
        ZTIntegrationNoConnectionError(), QStringLiteral("daily"), errorMessage());
    ZT_LOG(QLatin1String("Got projects ") + reply.xmlString());

    return ZTListReader::projects(
        ZTListReader::xmlItems(reply.nodesForXPath(QStringLiteral("daily/projects/project")),
            QStringLiteral("id"), QStringLiteral("name")),
        shared_from_this(), [](const auto &item, const auto &project) {
            // A task node carries the project's id first and its own id second. postTime() reads
            // them back as projectID() and subprojectID(), so the order of the two arguments
            // matters.
            for (const auto &task :
                ZTListReader::xmlItems(item.node.nodesForXPath(QStringLiteral("tasks/task")),
                    QStringLiteral("id"), QStringLiteral("name")))
                project->addSubproject(
                    ZTIntegrationProject::create(task.name, item.identifier, task.identifier));
            // Tells the list reader whether the project is worth listing: one without tasks has
            // nothing that time could be posted to, and the registration's note tells the user so.
            return project->hasSubprojects();
        });
}

void ZTHarvestIntegration::postTime(ZTIntegrationProject &project)
{
    // The notes element is never sent empty: a project without any text goes out as "No notes".
    QString notes = ZTPostedTime::text(project);
    if (notes.isEmpty())
        notes = QStringLiteral("No notes");
    const auto credential = usernamePasswordAuthentication();

    ZTXMLElement request(QStringLiteral("request"));
    // A node without a subproject id still gets a task_id element, an empty one, so the document
    // has the same five children for every post.
    request.addChild(QStringLiteral("notes"), notes)
        .addChild(QStringLiteral("hours"), ZTPostedTime::hoursText(project))
        .addChild(QStringLiteral("project_id"), project.projectID())
        .addChild(QStringLiteral("task_id"), project.subprojectID().value_or(QString()))
        .addChild(QStringLiteral("spent_at"),
            ZTPOSIXFormat::formatDate(ZTClock::now(), QStringLiteral("yyyy-MM-dd'T'HH:mm:ssZ")));
    // Turned into bytes before the request is set up, because the lambda below has a parameter
    // also named request, which hides this XML element.
    const QByteArray body = request.xmlData();
    ZT_LOG(QLatin1String("Will be posting - ") + QString::fromUtf8(body));

    ZTServiceReply::send(
        *downloadCenter(), requestURL(QStringLiteral("/daily/add")),
        [&](ZTURLRequest &request) {
            prepare(request, *credential);
            request.setHTTPMethod(QStringLiteral("POST"));
            request.setHTTPBody(body);
        },
        ZTIntegrationGenericTimePostingError(), errorMessage(),
        // Taken with a day entry under any status (uncertain when it is empty under an error
        // status); refused on its error list or an error status; any other 2xx is uncertain.
        ZTServiceReply::xmlEntry(QStringLiteral("add/day_entry"),
            ZTServiceReply::xmlHas(QStringLiteral("errors/error | hash/error"))));
}
