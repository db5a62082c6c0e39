#include "ZTGenericAddressBasedIntegration.h"

#include "core/ZTLocalized.h"
#include "core/integrations/ZTIntegrationError.h"
#include "core/integrations/ZTServiceReply.h"
#include "core/integrations/ZTUsernamePasswordAuthentication.h"
#include "core/integrations/helper/ZTPostedTime.h"

#include "ztcore/ZTDictionary.h"
#include "ztcore/ZTLog.h"

ZT_REGISTER_INTEGRATION(ZTGenericAddressBasedIntegration);

namespace {

// Error replies may explain themselves in "error".
ZTServiceReply::MessageReader errorMessage()
{
    return ZTServiceReply::jsonMessage({QStringLiteral("[error]")});
}

QString typeName(const QVariant &value)
{
    switch (value.typeId()) {
    case QMetaType::QVariantMap:
        return QStringLiteral("object");
    case QMetaType::QVariantList:
        return QStringLiteral("array");
    case QMetaType::QString:
        return QStringLiteral("string");
    case QMetaType::Bool:
        return QStringLiteral("boolean");
    case QMetaType::Nullptr:
        return QStringLiteral("null");
    default:
        return value.isNull() ? QStringLiteral("null") : QStringLiteral("number");
    }
}

// A listed project or task: its "name" must be text, its "id" may be text or a
// number. Null, objects and arrays make no id.
struct Listed {
    QString name;
    QString identifier;
};
std::optional<Listed> listed(const QVariantMap &element)
{
    const QVariant name = element.value(QStringLiteral("name"));
    const auto identifier = ZTDictionary::stringValue(element.value(QStringLiteral("id")));
    if (name.typeId() != QMetaType::QString || !identifier) {
        ZT_LOG(QLatin1String("Missing name or ID in ") + ZTDictionary::description(element));
        return std::nullopt;
    }
    return Listed {name.toString(), *identifier};
}

} // namespace

ZTIntegrationSettings ZTGenericAddressBasedIntegration::settings() const
{
    static const ZTIntegrationSettings table {
        {.key = synchronizesProjectsOnly.key,
            .storedKey = ZTGenericAddressBasedIntegrationSynchronizeProjectsOnlyKey,
            .defaultValue = false,
            .kind = ZTIntegrationSetting::Kind::boolean,
            .caption = QStringLiteral("Synchronize projects only"),
            .toolTip = QStringLiteral(
                "List projects only, without their tasks, and post time to projects.")},
        {.key = usesAlternateActionFieldName.key,
            .storedKey = ZTGenericAddressBasedIntegrationUsesAlternateActionFieldNameKey,
            .defaultValue = false,
            .kind = ZTIntegrationSetting::Kind::boolean,
            .caption = QStringLiteral("Use \"command\" instead of \"action\""),
            .toolTip = QStringLiteral(
                "Send the command in the query field \"command\" instead of \"action\".")},
    };
    return table;
}

std::optional<QString> ZTGenericAddressBasedIntegration::additionalSetupViewNibName() const
{
    return QStringLiteral("Generic");
}

ZTAuthenticationType ZTGenericAddressBasedIntegration::authenticationType() const
{
    return ZTAuthenticationType::usernamePassword;
}

ZTSSLSupport ZTGenericAddressBasedIntegration::SSLSupport() const
{
    return ZTSSLSupport::optional;
}

QString ZTGenericAddressBasedIntegration::addressPlaceholder() const
{
    return ZTLocalized(QStringLiteral("Your URL Without Trailing /"));
}

std::optional<QUrl> ZTGenericAddressBasedIntegration::commandURL(
    const QString &command, const QueryItems &arguments) const
{
    const QString field = setting(usesAlternateActionFieldName) ? QStringLiteral("command")
                                                                : QStringLiteral("action");
    return requestURL(QStringLiteral("/"), QueryItems {{field, command}} + arguments);
}

void ZTGenericAddressBasedIntegration::authenticate(ZTURLRequest &request) const
{
    const auto credential = usernamePasswordAuthentication();
    request.setUsername(credential->username(), credential->password());
}

QList<QVariantMap> ZTGenericAddressBasedIntegration::listing(
    const std::optional<QUrl> &url, const QString &key)
{
    const QVariant reply = ZTServiceReply::json(
        *downloadCenter(), url, [this](ZTURLRequest &request) { authenticate(request); },
        ZTIntegrationNoConnectionError(), errorMessage());
    const bool tasks = key == QLatin1String("tasks");
    if (reply.typeId() != QMetaType::QVariantMap) {
        ZT_LOG((tasks ? QLatin1String("[Task] ") : QLatin1String())
            + QLatin1String("Returned object isn't a dictionary (") + typeName(reply)
            + QLatin1String(" - ") + ZTDictionary::description(reply) + QLatin1Char(')'));
        throw ZTIntegrationErrorWithFailureReason(tasks
                ? QStringLiteral("Returned tasks object isn't a dictionary.")
                : QStringLiteral("Returned object isn't a dictionary."));
    }
    const auto elements = ZTDictionary::arrayOfDictionariesForKeyPath(
        reply, QLatin1Char('[') + key + QLatin1Char(']'));
    if (!elements) {
        ZT_LOG(
            QLatin1String("No ") + key + QLatin1String(" in ") + ZTDictionary::description(reply));
        throw ZTIntegrationErrorWithFailureReason(
            QLatin1String("Returned dictionary doesn't contain any ") + key + QLatin1Char('.'));
    }
    return *elements;
}

QList<ZTIntegrationProjectPtr> ZTGenericAddressBasedIntegration::loadRemoteProjects()
{
    const auto elements =
        listing(commandURL(QStringLiteral("list_projects")), QStringLiteral("projects"));
    const auto self = shared_from_this();
    QList<ZTIntegrationProjectPtr> projects;
    for (const QVariantMap &element : elements) {
        const auto item = listed(element);
        if (!item)
            continue;
        auto project = ZTIntegrationProject::create(item->name, item->identifier);
        project->setIntegration(self);
        if (setting(synchronizesProjectsOnly)) {
            projects.append(project);
            continue;
        }
        loadTasks(project);
        if (project->hasSubprojects())
            projects.append(project);
        else
            ZT_LOG(QLatin1String("Skipping project ") + project->name()
                + QLatin1String(" since it has no tasks."));
    }
    return projects;
}

void ZTGenericAddressBasedIntegration::loadTasks(const ZTIntegrationProjectPtr &project)
{
    const auto url = commandURL(
        QStringLiteral("list_tasks_for_project"), {{QStringLiteral("id"), project->projectID()}});
    ZT_LOG(QLatin1String("Will be loading tasks from ")
        + (url ? ZTDownloadCenter::loggableURL(*url) : QStringLiteral("(no URL)")));
    for (const QVariantMap &element : listing(url, QStringLiteral("tasks"))) {
        if (const auto item = listed(element))
            project->addSubproject(
                ZTIntegrationProject::create(item->name, project->projectID(), item->identifier));
    }
}

void ZTGenericAddressBasedIntegration::postTime(ZTIntegrationProject &project)
{
    const bool projectsOnly = setting(synchronizesProjectsOnly);
    const auto taskID = project.subprojectID();
    if (!projectsOnly && !taskID)
        throw ZTIntegrationErrorWithFailureReason(
            QStringLiteral("Time can only be posted to a task of this project."));

    QVariantMap body {{QStringLiteral("project_id"), project.projectID()},
        {QStringLiteral("description"), ZTPostedTime::text(project)},
        {QStringLiteral("hours"), ZTPostedTime::hoursText(project)}};
    if (!projectsOnly)
        body.insert(QStringLiteral("task_id"), *taskID);

    const auto center = downloadCenter();
    const auto reply =
        center->download(commandURL(QStringLiteral("post_time")), [&](ZTURLRequest &request) {
            authenticate(request);
            request.setHTTPMethod(QStringLiteral("POST"));
            request.setJSONBody(body);
            request.addJSONAcceptToHeader();
            request.addJSONContentToHeader();
        });
    const ZTIntegrationError noJSON = ZTIntegrationErrorWithFailureReason(
        QStringLiteral("Did not receive a valid JSON response."));
    if (!reply)
        throw noJSON;
    ZTServiceReply::checkStatus(*reply, ZTIntegrationGenericTimePostingError(), errorMessage());
    const auto answer = ZTDownloadCenter::parseJSON(reply->body());
    if (!answer)
        throw noJSON;
    ZT_LOG(QLatin1String("Response ") + ZTDictionary::description(*answer));
}
