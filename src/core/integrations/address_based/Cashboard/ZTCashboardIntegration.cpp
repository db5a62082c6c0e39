/*
 * Reads projects and their line items as XML and logs time with a POST whose values all travel in
 * the query. signedURL() builds the address of every request and adds the credentials each time,
 * so no session is kept. Loading first fetches the project list and then asks for the line items
 * of each project in turn. The line items become subprojects, and their ids are what postTime()
 * sends as the task.
 */
#include "ZTCashboardIntegration.h"

#include "core/ZTLocalized.h"
#include "core/integrations/ZTIntegrationError.h"
#include "core/integrations/ZTListReader.h"
#include "core/integrations/ZTServiceReply.h"
#include "core/integrations/ZTUsernamePasswordAuthentication.h"
#include "core/integrations/helper/ZTPostedTime.h"

#include "ztcore/ZTLog.h"
#include "ztcore/ZTTime.h"

ZT_REGISTER_INTEGRATION(ZTCashboardIntegration,
    .authenticationType = ZTAuthenticationType::usernamePassword,
    .SSLSupport = ZTSSLSupport::optional, .addressPlaceholder = "yourcompany.cashboardapp.com",
    .usernameLabel = "Email",
    .unlistedProjectsNote = "Projects without line items are not listed.");

namespace {

// The explanation is accepted inside an errors list or as a lone error element at the root.
ZTServiceReply::MessageReader errorMessage()
{
    return ZTServiceReply::xmlMessage({QStringLiteral("errors/error"), QStringLiteral("error")});
}

} // namespace

std::optional<QUrl> ZTCashboardIntegration::signedURL(
    const QString &path, const QueryItems &arguments) const
{
    // The service's own design: the download center never logs query values.
    const auto credential = usernamePasswordAuthentication();
    return requestURL(path,
        QueryItems {{QStringLiteral("email"), credential->username()},
            {QStringLiteral("password"), credential->password()}}
            + arguments);
}

QList<ZTIntegrationProjectPtr> ZTCashboardIntegration::loadRemoteProjects()
{
    const ZTXMLDocument reply =
        ZTServiceReply::xmlDocument(*downloadCenter(), signedURL(QStringLiteral("/api/projects")),
            {}, ZTIntegrationGenericSyncError(), QStringLiteral("projects"), errorMessage());

    return ZTListReader::projects(
        ZTListReader::xmlItems(reply.nodesForXPath(QStringLiteral("projects/project")),
            QStringLiteral("id"), QStringLiteral("name")),
        shared_from_this(), [this](const auto &, const auto &project) {
            // Loaded while the list is being filtered, because the outcome decides whether the
            // project stays: one that ends up without subprojects returns false and is left out.
            // Each project costs a request of its own, so ten projects mean eleven requests in
            // all.
            addLineItemsToProject(project);
            return project->hasSubprojects();
        });
}

// Needs a project whose id is already set, since the id forms the last part of the request's path.
// Items are added to the project in the order of the reply.
void ZTCashboardIntegration::addLineItemsToProject(const ZTIntegrationProjectPtr &project)
{
    const ZTXMLDocument reply = ZTServiceReply::xmlDocument(*downloadCenter(),
        signedURL(QLatin1String("/api/tasks/") + pathSegment(project->projectID())), {},
        ZTIntegrationGenericSyncError(), QStringLiteral("line-items"), errorMessage());
    // Each subproject carries the id of its project beside its own, and postTime() sends that pair
    // as "project_id" and "task_id".
    for (const auto &item :
        ZTListReader::xmlItems(reply.nodesForXPath(QStringLiteral("line-items/line-item")),
            QStringLiteral("id"), QStringLiteral("title")))
        project->addSubproject(
            ZTIntegrationProject::create(item.name, project->projectID(), item.identifier));
}

// Asks for a subproject because postTime() takes the "task_id" from there; a project on its own
// would only give an empty one.
ZTPostableNodes ZTCashboardIntegration::postableNodes() const
{
    // Time is logged against line items: a project takes none.
    return {.required = {ZTPostableNodes::ID::subproject},
        .reason = ZTLocalized(QStringLiteral("Time can only be posted to a line item."))};
}

void ZTCashboardIntegration::postTime(ZTIntegrationProject &project)
{

    // "minutes" takes the time as the text the notes show it in.
    const auto url = signedURL(QStringLiteral("/api/log_time"),
        {{QStringLiteral("project_id"), project.projectID()},
            {QStringLiteral("task_id"), project.subprojectID().value_or(QString())},
            {QStringLiteral("minutes"), ZTTime::timeString(double(project.time()))},
            {QStringLiteral("notes"), ZTPostedTime::text(project)}});
    // The POST has no body, as the whole entry is already in the query. The block therefore only
    // sets the method and the XML headers and needs nothing from the project.
    const ZTHTTPResponse reply = ZTServiceReply::send(*downloadCenter(), url,
        [](ZTURLRequest &request) {
            request.setHTTPMethod(QStringLiteral("POST"));
            request.addXMLAcceptToHeader();
            request.addXMLContentToHeader();
        },
        ZTIntegrationGenericTimePostingError(), errorMessage(),
        // Any 2xx carrying an XML document but a web page is taken, unread; another 2xx is
        // uncertain.
        {.confirms = ZTServiceReply::isXMLDocument});
    ZT_LOG(QLatin1String("Response ") + QString::fromUtf8(reply.body()));
}
