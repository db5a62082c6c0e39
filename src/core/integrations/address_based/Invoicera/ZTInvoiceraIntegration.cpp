#include "ZTInvoiceraIntegration.h"

#include "core/ZTLocalized.h"
#include "core/integrations/ZTAPITokenAuthentication.h"
#include "core/integrations/ZTIntegrationError.h"
#include "core/integrations/ZTListReader.h"
#include "core/integrations/ZTServiceReply.h"
#include "core/integrations/helper/ZTPostedTime.h"

#include "ztcore/ZTClock.h"
#include "ztcore/ZTLog.h"
#include "ztcore/ZTPOSIXFormat.h"
#include "ztcore/ZTXMLElement.h"

ZT_REGISTER_INTEGRATION(ZTInvoiceraIntegration);

namespace {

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

ZTXMLElement requestDocument(const QString &method)
{
    ZTXMLElement request(QStringLiteral("request"));
    request.setAttribute(QStringLiteral("method"), method);
    return request;
}

// A reply without what was asked for is no empty answer.
ZTServiceReply::Predicate lacks(const QString &xpath)
{
    return
        [has = ZTServiceReply::xmlHas(xpath)](const ZTHTTPResponse &reply) { return !has(reply); };
}

} // namespace

ZTAuthenticationType ZTInvoiceraIntegration::authenticationType() const
{
    return ZTAuthenticationType::apiToken;
}

ZTSSLSupport ZTInvoiceraIntegration::SSLSupport() const
{
    return ZTSSLSupport::mandatory;
}

QString ZTInvoiceraIntegration::addressPlaceholder() const
{
    return QStringLiteral("yourcompany.invoicera.com");
}

std::optional<QUrl> ZTInvoiceraIntegration::connectivityProbeURL() const
{
    return APIURL().resolved(QUrl(QStringLiteral("/")));
}

void ZTInvoiceraIntegration::prepare(ZTURLRequest &request, const ZTXMLElement &document) const
{
    request.setHTTPMethod(QStringLiteral("POST"));
    // The token is the user name; the password is any one letter.
    request.setUsername(APITokenAuthentication()->APIToken(), QStringLiteral("X"));
    request.setFormBody({{QStringLiteral("xml_request"), document.xmlString()}});
}

QList<ZTIntegrationProjectPtr> ZTInvoiceraIntegration::loadRemoteProjects()
{
    // The first 100 active projects: the service's first page.
    ZTXMLElement filter(QStringLiteral("filter"));
    filter.addChild(QStringLiteral("project_status"), QStringLiteral("Active"))
        .addChild(QStringLiteral("page"), QStringLiteral("1"))
        .addChild(QStringLiteral("per_page_record"), QStringLiteral("100"));
    ZTXMLElement request = requestDocument(QStringLiteral("listProject"));
    request.addChild(std::move(filter));
    const ZTXMLDocument reply = ZTServiceReply::xmlDocument(
        *downloadCenter(), APIURL(),
        [&](ZTURLRequest &urlRequest) { prepare(urlRequest, request); },
        ZTIntegrationGenericSyncError(), QStringLiteral("response"), errorMessage(),
        lacks(QStringLiteral("response/projects")));

    const auto self = shared_from_this();
    QList<ZTIntegrationProjectPtr> projects;
    for (const auto &item :
        ZTListReader::xmlItems(reply.nodesForXPath(QStringLiteral("response/projects/project")),
            QStringLiteral("project_id"), QStringLiteral("project_name"))) {
        auto project = ZTIntegrationProject::create(item.name, item.identifier);
        project->setIntegration(self);
        for (const ZTXMLNode &taskIDNode :
            item.node.nodesForXPath(QStringLiteral("task/task_id"))) {
            const QString taskID = taskIDNode.stringValue();
            if (taskID.isEmpty())
                continue;
            if (const auto name = taskNameForTaskID(taskID))
                project->addSubproject(
                    ZTIntegrationProject::create(*name, item.identifier, taskID));
        }
        if (project->hasSubprojects())
            projects.append(project);
    }
    return projects;
}

std::optional<QString> ZTInvoiceraIntegration::taskNameForTaskID(const QString &taskID)
{
    ZTXMLElement request = requestDocument(QStringLiteral("getTask"));
    request.addChild(QStringLiteral("task_id"), taskID);
    const ZTXMLDocument reply = ZTServiceReply::xmlDocument(
        *downloadCenter(), APIURL(),
        [&](ZTURLRequest &urlRequest) { prepare(urlRequest, request); },
        ZTIntegrationErrorWithFailureReason(
            QLatin1String("Failed to load details for task with ID ") + taskID + QLatin1Char('.')),
        QStringLiteral("response"), errorMessage(), lacks(QStringLiteral("response/task")));

    const auto task = reply.firstNodeOnXPath(QStringLiteral("response/task"));
    const auto status = task->stringValueOfFirstNodeOnXPath(QStringLiteral("status"));
    const auto name = task->stringValueOfFirstNodeOnXPath(QStringLiteral("task_name"));
    if (!status || !name) {
        ZT_LOG(QLatin1String("Got invalid XML node - ") + task->xmlString());
        throw ZTIntegrationErrorWithFailureReason(
            QLatin1String("Invalid details for task with ID ") + taskID + QLatin1Char('.'));
    }
    if (*status != QLatin1String("Active"))
        return std::nullopt;
    return name;
}

ZTPostableNodes ZTInvoiceraIntegration::postableNodes() const
{
    // Time logs belong to tasks.
    return {.required = {ZTPostableNodes::ID::subproject},
        .reason = QStringLiteral("Time can only be posted to a task.")};
}

void ZTInvoiceraIntegration::postTime(ZTIntegrationProject &project)
{
    ZTXMLElement request = requestDocument(QStringLiteral("createTimeLog"));
    request.addChild(QStringLiteral("project_id"), project.projectID())
        .addChild(QStringLiteral("task_id"), project.subprojectID().value_or(QString()))
        .addChild(QStringLiteral("work_date"),
            ZTPOSIXFormat::formatDate(ZTClock::now(), QStringLiteral("yyyy-MM-dd")))
        .addChild(
            QStringLiteral("hours_worked"), ZTPOSIXFormat::fixed(ZTPostedTime::hours(project), 2))
        .addChild(QStringLiteral("notes"), ZTPostedTime::text(project))
        .addChild(QStringLiteral("billed"), QString())
        .addChild(QStringLiteral("status"), QString());
    ZT_LOG(QLatin1String("Creating request (") + request.xmlString() + QLatin1String(")."));

    ZTServiceReply::send(*downloadCenter(), APIURL(),
        [&](ZTURLRequest &urlRequest) { prepare(urlRequest, request); },
        ZTIntegrationGenericTimePostingError(), errorMessage(),
        // "If the reply has at least one node at "response/timelog_id", the post has
        // succeeded."
        {.confirms = ZTServiceReply::xmlHas(QStringLiteral("response/timelog_id"))});
}

QString ZTInvoiceraIntegration::unlistedProjectsNote() const
{
    return ZTLocalized(QStringLiteral("Projects without active tasks are not listed."));
}
