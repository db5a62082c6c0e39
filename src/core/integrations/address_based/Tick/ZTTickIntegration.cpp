/*
 * Turns one XML listing into a tree of clients, projects and open tasks, and posts time to a task
 * with a single request. The two halves meet in the node ids: loading stores the client's id, the
 * project's id and, as additional id, the task's id, and posting reads back just the last. Clients
 * and projects are created without an additional id, which is how postableNodes() tells them from
 * tasks. Both requests take their sign-in from credentialItems() and their reader for error texts
 * from errorMessage().
 */
#include "ZTTickIntegration.h"

#include "core/ZTLocalized.h"
#include "core/integrations/ZTIntegrationError.h"
#include "core/integrations/ZTListReader.h"
#include "core/integrations/ZTServiceReply.h"
#include "core/integrations/ZTUsernamePasswordAuthentication.h"
#include "core/integrations/helper/ZTPostedTime.h"

#include "ztcore/ZTClock.h"
#include "ztcore/ZTLog.h"
#include "ztcore/ZTPOSIXFormat.h"

#include <QHash>

#include <algorithm>

// The password stands in the query of both requests, so SSL is mandatory: over plain HTTP it would
// be readable on the way. The note on unlisted projects matches loadRemoteProjects(), which drops
// a project without an open task.
ZT_REGISTER_INTEGRATION(ZTTickIntegration,
    .authenticationType = ZTAuthenticationType::usernamePassword,
    .SSLSupport = ZTSSLSupport::mandatory, .addressPlaceholder = "yourcompany.tickspot.com",
    .usernameLabel = "Email", .unlistedProjectsNote = ZTServiceTraits::projectsWithoutTasksNote);

namespace {

ZTServiceReply::MessageReader errorMessage()
{
    return ZTServiceReply::xmlMessage({QStringLiteral("errors/error"), QStringLiteral("error")});
}

// Orders the top level of the tree; the projects below a client are sorted by
// sortSubprojectsByName().
bool byName(const ZTIntegrationProjectPtr &left, const ZTIntegrationProjectPtr &right)
{
    return left->name() < right->name();
}

} // namespace

ZTAddressBasedIntegration::QueryItems ZTTickIntegration::credentialItems() const
{
    const auto credential = usernamePasswordAuthentication();
    return {{QStringLiteral("email"), credential->username()},
        {QStringLiteral("password"), credential->password()}};
}

QList<ZTIntegrationProjectPtr> ZTTickIntegration::loadRemoteProjects()
{
    // Built before the request because it serves twice: as the failure handed to the reply check,
    // and for a readable listing that has no project in it.
    const ZTIntegrationError noProjects = ZTIntegrationErrorWithFailureReason(
        QStringLiteral("Project listing contains no projects."));
    const ZTXMLDocument reply = ZTServiceReply::xmlDocument(*downloadCenter(),
        requestURL(QStringLiteral("/api/projects"),
            QueryItems {{QStringLiteral("open"), QStringLiteral("true")}} + credentialItems()),
        {}, noProjects, QStringLiteral("projects"), errorMessage());
    const QList<ZTXMLNode> elements = reply.nodesForXPath(QStringLiteral("projects/project"));
    if (elements.isEmpty()) {
        ZT_LOG(QLatin1String("No projects in ") + reply.xmlString());
        throw noProjects;
    }

    const auto self = shared_from_this();
    // The list keeps the clients in order of first appearance and the hash finds them by id. Both
    // hold the same shared nodes, so a project added through one shows in the other. Rows of one
    // client needn't be adjacent: client ids 7, 9, 7 give two clients, and the third row joins the
    // first.
    QList<ZTIntegrationProjectPtr> clients;
    QHash<QString, ZTIntegrationProjectPtr> clientsByID;
    for (const ZTXMLNode &element : elements) {
        const auto id = element.stringValueOfFirstNodeOnXPath(QStringLiteral("id"));
        const auto name = element.stringValueOfFirstNodeOnXPath(QStringLiteral("name"));
        const auto clientID = element.stringValueOfFirstNodeOnXPath(QStringLiteral("client_id"));
        // An incomplete element costs its own project and leaves the rest of the listing intact.
        if (!id || !name || !clientID) {
            ZT_LOG(QLatin1String("Node missing name, ID or client ID ") + element.xmlString());
            continue;
        }
        // An unknown id yields a null pointer. The client's name is read just in that case, so a
        // later project of a known client loads even without one.
        ZTIntegrationProjectPtr client = clientsByID.value(*clientID);
        if (!client) {
            const auto clientName =
                element.stringValueOfFirstNodeOnXPath(QStringLiteral("client_name"));
            if (!clientName) {
                ZT_LOG(QLatin1String("Missing client name ") + element.xmlString());
                continue;
            }
            // The client is entered before its project is known to have open tasks, so it can end
            // up empty; the filter after the loop removes such clients.
            client = ZTIntegrationProject::create(*clientName, *clientID);
            client->setIntegration(self);
            clientsByID.insert(*clientID, client);
            clients.append(client);
        }

        auto project = ZTIntegrationProject::create(*name, *clientID, *id);
        project->setIntegration(self);
        QList<ZTIntegrationProjectPtr> tasks;
        for (const auto &item :
            ZTListReader::xmlItems(element.nodesForXPath(QStringLiteral("tasks/task")),
                QStringLiteral("id"), QStringLiteral("name"))) {
            // An empty "closed_on" is an open task.
            if (!item.node.stringValueOfFirstNodeOnXPath(QStringLiteral("closed_on"))
                     .value_or(QString())
                     .isEmpty()) {
                ZT_LOG(QLatin1String("Skipping task ") + item.name
                    + QLatin1String(" since it's closed."));
                continue;
            }
            // A task repeats the ids of its client and project, and the additional id set next is
            // what makes it a task for postTime().
            auto task = ZTIntegrationProject::create(item.name, *clientID, *id);
            task->setAdditionalID(item.identifier);
            task->setIntegration(self);
            tasks.append(task);
        }
        // Time can't be posted to the project itself, so one without open tasks would be a dead
        // end and isn't attached to its client.
        project->addSubprojectsFromArray(tasks);
        if (project->hasSubprojects())
            client->addSubproject(project);
        else
            ZT_LOG(QLatin1String("Couldn't load any tasks, ignoring project ") + *name
                + QLatin1String(" (") + *id + QLatin1Char(')'));
    }

    QList<ZTIntegrationProjectPtr> result;
    std::copy_if(clients.cbegin(), clients.cend(), std::back_inserter(result),
        [](const ZTIntegrationProjectPtr &client) { return client->hasSubprojects(); });
    // Stable, so clients of equal name stay in the order of the listing.
    std::stable_sort(result.begin(), result.end(), byName);
    for (const auto &client : result)
        client->sortSubprojectsByName();
    return result;
}

// Expects a node that meets postableNodes(); without an additional id the request would carry an
// empty "task_id".
void ZTTickIntegration::postTime(ZTIntegrationProject &project)
{
    // Every field travels in the query; the body stays empty.
    ZTServiceReply::send(*downloadCenter(),
        requestURL(QStringLiteral("/api/create_entry"),
            credentialItems()
                + QueryItems {{QStringLiteral("task_id"),
                                  project.additionalID().value_or(QString())},
                    {QStringLiteral("hours"), ZTPostedTime::hoursText(project)},
                    {QStringLiteral("date"),
                        ZTPOSIXFormat::formatDate(ZTClock::now(), QStringLiteral("yyyy-MM-dd"))},
                    {QStringLiteral("notes"), ZTPostedTime::text(project)}}),
        [](ZTURLRequest &request) { request.setHTTPMethod(QStringLiteral("POST")); },
        ZTIntegrationGenericTimePostingError(), errorMessage(),
        // Any 2xx carrying an XML document is taken, unread; another 2xx is uncertain.
        // A proxy's page is no such document.
        {.confirms = [](const ZTHTTPResponse &reply) {
            // Both tests are needed: a web page written as well-formed XHTML has elements too and
            // could match "*" by itself.
            return !ZTServiceReply::isWebPage(reply)
                && ZTServiceReply::xmlHas(QStringLiteral("*"))(reply);
        }});
}

ZTPostableNodes ZTTickIntegration::postableNodes() const
{
    // Only tasks carry the id an entry is made for.
    return {.required = {ZTPostableNodes::ID::additional},
        .reason = QStringLiteral("Time can only be posted to a task of this project.")};
}
