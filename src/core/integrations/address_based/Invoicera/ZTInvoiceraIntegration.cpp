/*
 * Lists the active tasks of an Invoicera account's active projects and posts worked time to a task
 * as a time log. Every call is a POST to one fixed address: requestBody() wraps a method name and
 * XML arguments into the form field, and prepare() adds the token and the body. The project list
 * names its tasks by id only, so loading makes a further request per task to learn its name and
 * whether it is active. Replies that lack the element asked for are treated as failures, not as
 * empty lists.
 */
#include "ZTInvoiceraIntegration.h"

#include "core/integrations/ZTAPITokenAuthentication.h"
#include "core/integrations/ZTIntegrationError.h"
#include "core/integrations/ZTListReader.h"
#include "core/integrations/ZTServiceReply.h"
#include "core/integrations/helper/ZTPostedTime.h"

#include "ztcore/ZTClock.h"
#include "ztcore/ZTLog.h"
#include "ztcore/ZTPOSIXFormat.h"
#include "ztcore/ZTXMLText.h"

ZT_REGISTER_INTEGRATION(ZTInvoiceraIntegration,
    .authenticationType = ZTAuthenticationType::apiToken, .SSLSupport = ZTSSLSupport::mandatory,
    .addressPlaceholder = "yourcompany.invoicera.com",
    .unlistedProjectsNote = "Projects without active tasks are not listed.",
    .postedTimeResolution = ZTTimeResolution::hundredthsOfAnHour());

namespace {

// Built from the fixed host and not from the address the user entered.
QUrl APIURL()
{
    return QUrl(QLatin1String("https://") + ZTInvoiceraIntegration::APIHost
        + QLatin1String("/app/api/xml/1.1/"));
}

ZTServiceReply::MessageReader errorMessage()
{
    return ZTServiceReply::xmlMessage(
        {QStringLiteral("response/error/message"), QStringLiteral("response/error")});
}

// The form the service reads: its one field "xml_request" holds the request document
// as the service's own clients write it. The field is not percent-encoded, so only
// what a form reader would take apart ("%", "&" of an escaped character, "+") is.
QString requestBody(const QString &method, const QString &arguments)
{
    // The method and the arguments are put in as they are, so the arguments must already be
    // well-formed XML. Callers pass variable text through ZTXMLText::element().
    QString document = ZTXMLText::declaration + QLatin1String("<request method=\"") + method
        + QLatin1String("\">") + arguments + QLatin1String("</request>");
    // The percent sign has to be replaced first, or the escapes added for "&" and "+" would be
    // escaped again, "%26" becoming "%2526". With this order, notes of "R&D 50%", written in XML
    // as "R&amp;D 50%", go out as "R%26amp;D 50%25".
    document.replace(QLatin1Char('%'), QLatin1String("%25"))
        .replace(QLatin1Char('&'), QLatin1String("%26"))
        .replace(QLatin1Char('+'), QLatin1String("%2B"));
    return QLatin1String("xml_request=") + document;
}

// A reply without what was asked for is no empty answer.
ZTServiceReply::Predicate lacks(const QString &xpath)
{
    // The inner predicate is captured by value because the returned lambda outlives this call.
    return
        [has = ZTServiceReply::xmlHas(xpath)](const ZTHTTPResponse &reply) { return !has(reply); };
}

} // namespace

std::optional<QUrl> ZTInvoiceraIntegration::connectivityProbeURL() const
{
    // Resolving "/" against the API address keeps the scheme and host and drops the path, so the
    // probe asks for the root of the host that the requests really go to.
    return APIURL().resolved(QUrl(QStringLiteral("/")));
}

void ZTInvoiceraIntegration::prepare(ZTURLRequest &request, const QString &body) const
{
    request.setHTTPMethod(QStringLiteral("POST"));
    // The token is the user name; the password is any one letter.
    request.setUsername(APITokenAuthentication()->APIToken(), QStringLiteral("X"));
    // Without a content type, as a form.
    request.setHTTPBody(body.toUtf8());
}

QList<ZTIntegrationProjectPtr> ZTInvoiceraIntegration::loadRemoteProjects()
{
    // The first 100 active projects: the service's first page.
    const QString body = requestBody(QStringLiteral("listProject"),
        QStringLiteral("<filter><project_status>Active</project_status><page>1</page>"
                       "<per_page_record>100</per_page_record></filter>"));
    // An account without active projects has to answer with an empty "projects" element to be read
    // as an empty list. When the element is missing, the load fails, so a strange reply does not
    // pass for an account with no projects.
    const ZTXMLDocument reply = ZTServiceReply::xmlDocument(
        *downloadCenter(), APIURL(), [&](ZTURLRequest &request) { prepare(request, body); },
        ZTIntegrationGenericSyncError(), QStringLiteral("response"), errorMessage(),
        lacks(QStringLiteral("response/projects")));

    return ZTListReader::projects(
        ZTListReader::xmlItems(reply.nodesForXPath(QStringLiteral("response/projects/project")),
            QStringLiteral("project_id"), QStringLiteral("project_name")),
        shared_from_this(), [this](const auto &item, const auto &project) {
            // Each id costs one request: 20 projects with 5 tasks each make 1 + 100 requests.
            for (const ZTXMLNode &taskIDNode :
                item.node.nodesForXPath(QStringLiteral("task/task_id"))) {
                const QString taskID = taskIDNode.stringValue();
                // An empty element names no task, so no request is made for it.
                if (taskID.isEmpty())
                    continue;
                // No name means the task is not active and it is skipped. An exception from the
                // lookup is not caught here, so a single failed task ends the whole load.
                if (const auto name = taskNameForTaskID(taskID))
                    project->addSubproject(
                        ZTIntegrationProject::create(*name, item.identifier, taskID));
            }
            // Checked after the lookups, so a project whose tasks all turned out inactive counts
            // as having none.
            return project->hasSubprojects();
        });
}

std::optional<QString> ZTInvoiceraIntegration::taskNameForTaskID(const QString &taskID)
{
    const QString body = requestBody(
        QStringLiteral("getTask"), ZTXMLText::element(QStringLiteral("task_id"), taskID));
    const ZTXMLDocument reply = ZTServiceReply::xmlDocument(
        *downloadCenter(), APIURL(), [&](ZTURLRequest &request) { prepare(request, body); },
        ZTIntegrationErrorWithFailureReason(
            QLatin1String("Failed to load details for task with ID ") + taskID + QLatin1Char('.')),
        QStringLiteral("response"), errorMessage(), lacks(QStringLiteral("response/task")));

    // Used below without a test, because the lacks() check above has already turned away a reply
    // without this node.
    const auto task = reply.firstNodeOnXPath(QStringLiteral("response/task"));
    const auto status = task->stringValueOfFirstNodeOnXPath(QStringLiteral("status"));
    const auto name = task->stringValueOfFirstNodeOnXPath(QStringLiteral("task_name"));
    // A missing status or name is an error and not "inactive"; otherwise the task would drop out
    // of the list without a word.
    if (!status || !name) {
        ZT_LOG(QLatin1String("Got invalid XML node - ") + task->xmlString());
        throw ZTIntegrationErrorWithFailureReason(
            QLatin1String("Invalid details for task with ID ") + taskID + QLatin1Char('.'));
    }
    // The comparison is exact, including case. Any other status leaves the task out.
    if (*status != QLatin1String("Active"))
        return std::nullopt;
    return name;
}

// postTime() takes the task id from the subproject, and a bare project has none to give.
ZTPostableNodes ZTInvoiceraIntegration::postableNodes() const
{
    // Time logs belong to tasks.
    return {.required = {ZTPostableNodes::ID::subproject},
        .reason = QStringLiteral("Time can only be posted to a task.")};
}

// Logs today's date with the hours in two decimals, so 45 minutes become 0.75. The ids and the
// notes are escaped as XML here and once more for the form in requestBody().
void ZTInvoiceraIntegration::postTime(ZTIntegrationProject &project)
{
    // Billed and status go empty.
    const QString body = requestBody(QStringLiteral("createTimeLog"),
        ZTXMLText::element(QStringLiteral("project_id"), project.projectID())
            + ZTXMLText::element(
                QStringLiteral("task_id"), project.subprojectID().value_or(QString()))
            + ZTXMLText::element(QStringLiteral("work_date"),
                ZTPOSIXFormat::formatDate(ZTClock::now(), QStringLiteral("yyyy-MM-dd")))
            + ZTXMLText::element(QStringLiteral("hours_worked"),
                ZTPOSIXFormat::fixed(ZTPostedTime::hours(project), 2))
            + ZTXMLText::element(QStringLiteral("notes"), ZTPostedTime::text(project))
            + QLatin1String("<billed></billed><status></status>"));
    ZT_LOG(QLatin1String("Creating request (") + body + QLatin1String(")."));

    ZTServiceReply::send(
        *downloadCenter(), APIURL(), [&](ZTURLRequest &request) { prepare(request, body); },
        ZTIntegrationGenericTimePostingError(), errorMessage(),
        // Taken when the reply has a "response/timelog_id" node, under an error status only
        // with a text in it; another 2xx is uncertain.
        ZTServiceReply::xmlEntry(QStringLiteral("response/timelog_id")));
}
