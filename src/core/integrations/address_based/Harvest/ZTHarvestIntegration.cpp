#include "ZTHarvestIntegration.h"

#include "core/ZTLocalized.h"
#include "core/integrations/ZTIntegrationError.h"
#include "core/integrations/ZTServiceReply.h"
#include "core/integrations/ZTUsernamePasswordAuthentication.h"
#include "core/integrations/helper/ZTPostedTime.h"

#include "ztcore/ZTClock.h"
#include "ztcore/ZTLog.h"
#include "ztcore/ZTPOSIXFormat.h"
#include "ztcore/ZTXMLElement.h"

ZT_REGISTER_INTEGRATION(ZTHarvestIntegration);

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

// The "id" and "name" of a listed element, present with any text; nothing (and
// a log line naming the kind) when either is missing.
struct Listed {
    QString identifier;
    QString name;
};
std::optional<Listed> listed(const ZTXMLNode &element, QLatin1String kind)
{
    const auto identifier = element.stringValueOfFirstNodeOnXPath(QStringLiteral("id"));
    const auto name = element.stringValueOfFirstNodeOnXPath(QStringLiteral("name"));
    if (!identifier || !name) {
        ZT_LOG(kind + QLatin1String(" missing name or ID ") + element.xmlString());
        return std::nullopt;
    }
    return Listed {*identifier, *name};
}

} // namespace

ZTAuthenticationType ZTHarvestIntegration::authenticationType() const
{
    return ZTAuthenticationType::usernamePassword;
}

QString ZTHarvestIntegration::usernameLabel() const
{
    return ZTLocalized(QStringLiteral("Email"));
}

QString ZTHarvestIntegration::addressPlaceholder() const
{
    return QStringLiteral("yourcompany.harvestapp.com");
}

ZTSSLSupport ZTHarvestIntegration::SSLSupport() const
{
    return ZTSSLSupport::mandatory;
}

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

    const auto self = shared_from_this();
    QList<ZTIntegrationProjectPtr> projects;
    for (const ZTXMLNode &element : reply.nodesForXPath(QStringLiteral("daily/projects/project"))) {
        const auto item = listed(element, QLatin1String("projectNode"));
        if (!item)
            continue;
        auto project = ZTIntegrationProject::create(item->name, item->identifier);
        project->setIntegration(self);
        for (const ZTXMLNode &taskElement : element.nodesForXPath(QStringLiteral("tasks/task"))) {
            if (const auto task = listed(taskElement, QLatin1String("taskNode")))
                project->addSubproject(
                    ZTIntegrationProject::create(task->name, item->identifier, task->identifier));
        }
        if (project->hasSubprojects())
            projects.append(project);
    }
    return projects;
}

void ZTHarvestIntegration::postTime(ZTIntegrationProject &project)
{
    QString notes = ZTPostedTime::text(project);
    if (notes.isEmpty())
        notes = QStringLiteral("No notes");
    const auto credential = usernamePasswordAuthentication();

    ZTXMLElement request(QStringLiteral("request"));
    request.addChild(QStringLiteral("notes"), notes)
        .addChild(QStringLiteral("hours"), ZTPostedTime::hoursText(project))
        .addChild(QStringLiteral("project_id"), project.projectID())
        .addChild(QStringLiteral("task_id"), project.subprojectID().value_or(QString()))
        .addChild(QStringLiteral("spent_at"),
            ZTPOSIXFormat::formatDate(ZTClock::now(), QStringLiteral("yyyy-MM-dd'T'HH:mm:ssZ")));
    const QByteArray body = request.xmlData();
    ZT_LOG(QLatin1String("Will be posting - ") + QString::fromUtf8(body));

    const ZTHTTPResponse reply = ZTServiceReply::send(
        *downloadCenter(), requestURL(QStringLiteral("/daily/add")),
        [&](ZTURLRequest &request) {
            prepare(request, *credential);
            request.setHTTPMethod(QStringLiteral("POST"));
            request.setHTTPBody(body);
        },
        ZTIntegrationGenericTimePostingError(), errorMessage());
    const auto document = ZTXMLDocument::fromData(reply.body());
    if (!document)
        throw ZTIntegrationNoConnectionError();
    ZT_LOG(QLatin1String("Result - ") + document->xmlString());
    // The new entry comes back under "timer" (the service's documented reply) or
    // "add"; without it nothing was created.
    if (document->nodesForXPath(QStringLiteral("add/day_entry | timer/day_entry")).isEmpty())
        throw ZTIntegrationGenericTimePostingError();
}
