/*
 * Lists projects, tasks and, if the setting is on, clients under group nodes of its own making,
 * and posts time to an item of any group. An item's node carries the group's constant as projectID
 * and the service's id as subprojectID; posting reads the group back to choose the form field for
 * the id. The lists are all read through itemsAtEndpoint, which returns plain objects or throws.
 * The API key travels in the URL that endpointURL builds for reading and posting alike.
 */
#include "ZTMinuteDockIntegration.h"

#include "core/integrations/ZTAPITokenAuthentication.h"
#include "core/integrations/ZTIntegrationError.h"
#include "core/integrations/ZTListReader.h"
#include "core/integrations/ZTServiceReply.h"
#include "core/integrations/helper/ZTIntegrationProject.h"
#include "core/integrations/helper/ZTPostedTime.h"

#include "ztcore/ZTDictionary.h"
#include "ztcore/ZTLog.h"
#include "ztcore/ZTPOSIXFormat.h"
#include "ztcore/ZTString.h"

ZT_REGISTER_INTEGRATION(ZTMinuteDockIntegration,
    .authenticationType = ZTAuthenticationType::apiToken, .SSLSupport = ZTSSLSupport::mandatory,
    .hardcodedAddress = "minutedock.com", .setupForm = "MinuteDock");

namespace {

// These stand where other nodes hold an id of the service. A further group needs a constant here
// and a branch in postingField, or time for its nodes is refused.
const QString kProjectsID = QStringLiteral("--PROJECTS--");
const QString kTasksID = QStringLiteral("--TASKS--");
const QString kClientsID = QStringLiteral("--CLIENTS--");

ZTServiceReply::MessageReader errorMessage()
{
    // "errors" is covered both as a list, by its first entry, and as a single value.
    return ZTServiceReply::jsonMessage(
        {QStringLiteral("[message]"), QStringLiteral("[errors][0]"), QStringLiteral("[errors]")});
}

// The entry's field naming what the node of the group stands for.
std::optional<QString> postingField(const QString &groupID)
{
    if (groupID == kProjectsID)
        return QStringLiteral("entry[project_id]");
    // The trailing brackets make this a list field, so the one task is sent as a list of one.
    if (groupID == kTasksID)
        return QStringLiteral("entry[task_ids][]");
    if (groupID == kClientsID)
        return QStringLiteral("entry[client_id]");
    return std::nullopt;
}

} // namespace

ZTIntegrationSettings ZTMinuteDockIntegration::settings() const
{
    // Off by default, which also spares the request for the contacts.
    static const ZTIntegrationSettings table {
        {.key = includeClientsInListing.key,
            .storedKey = ZTMinuteDockIncludesClientsInTheListingKey,
            .defaultValue = false,
            .kind = ZTIntegrationSetting::Kind::boolean,
            .caption = QStringLiteral("Include clients"),
            .toolTip =
                QStringLiteral("List clients with their projects, to post time to a client.")},
    };
    return table;
}

std::optional<QUrl> ZTMinuteDockIntegration::endpointURL(const QString &endpoint) const
{
    // "projects" becomes the path "/api/v1/projects.json" with the key in the query.
    return requestURL(QLatin1String("/api/v1/") + endpoint + QLatin1String(".json"),
        {{QStringLiteral("api_key"), APITokenAuthentication()->APIToken()}});
}

QList<QVariantMap> ZTMinuteDockIntegration::itemsAtEndpoint(const QString &endpoint)
{
    const auto center = downloadCenter();
    // Downloaded separately from the reading of the JSON, so that the status can be looked at in
    // between.
    const auto downloaded = center->download(endpointURL(endpoint), {});
    // A key the service does not take is explained in the reply; its words tell
    // more than the shared text.
    if (downloaded && (downloaded->statusCode() == 401 || downloaded->statusCode() == 403)) {
        // When the reply holds no explanation, control falls through, and the general handling
        // below judges the same reply without a second request.
        if (const auto explanation = errorMessage()(*downloaded)) {
            // Domain and code are taken over from the shared error, so that a caller testing for
            // them still recognizes an authentication failure; only the words differ.
            const ZTIntegrationError &shared = ZTIntegrationAuthenticationError();
            throw ZTIntegrationError(shared.domain(), shared.code(), *explanation);
        }
    }
    const QVariant value =
        ZTServiceReply::json(*center, downloaded, ZTIntegrationGenericSyncError(), errorMessage());
    // The usual case ends here. What follows deals with valid JSON that is not a list of objects.
    if (const auto items = ZTListReader::jsonObjects(value))
        return *items;
    // An error document under 2xx.
    const QVariant message = value.toMap().value(QStringLiteral("message"));
    // Only an object with a text "message" is reported in the service's own words; any other shape
    // is logged and ends in the general sync error.
    if (value.typeId() == QMetaType::QVariantMap && message.typeId() == QMetaType::QString)
        throw ZTIntegrationErrorWithFailureReason(message.toString());
    ZT_LOG(QLatin1String("No list at ") + endpoint + QLatin1String(": ")
        + ZTDictionary::description(value));
    throw ZTIntegrationGenericSyncError();
}

ZTIntegrationProjectPtr ZTMinuteDockIntegration::createProject(
    const QVariantMap &item, const QString &groupID)
{
    const QVariant name = item.value(QStringLiteral("name"));
    const QVariant code = item.value(QStringLiteral("short_code"));
    const auto identifier = ZTDictionary::stringForKeyPath(item, QStringLiteral("[id]"));
    // Both texts are needed for the title and the id for posting. An item lacking one of them
    // gives a null pointer, which createProjects leaves out, so that it does not stop the listing.
    if (name.typeId() != QMetaType::QString || code.typeId() != QMetaType::QString || !identifier) {
        ZT_LOG(QLatin1String("No name or short_code in ") + ZTDictionary::description(item));
        return nullptr;
    }
    // The name "Website" with the short code "web" is shown as "Website (#web)".
    auto node = ZTIntegrationProject::create(
        name.toString() + QLatin1String(" (#") + code.toString() + QLatin1Char(')'), groupID,
        *identifier);
    node->setIntegration(shared_from_this());
    return node;
}

QList<ZTIntegrationProjectPtr> ZTMinuteDockIntegration::createProjects(
    const QList<QVariantMap> &items, const QString &groupID)
{
    QList<ZTIntegrationProjectPtr> nodes;
    for (const QVariantMap &item : items) {
        if (auto node = createProject(item, groupID))
            nodes.append(node);
    }
    return nodes;
}

QList<ZTIntegrationProjectPtr> ZTMinuteDockIntegration::loadRemoteProjects()
{
    const auto self = shared_from_this();
    // A group node gets no subproject id, and that is what keeps it from being posted to, as
    // postableNodes requires one.
    const auto group = [&](const QString &name, const QString &groupID) {
        auto node = ZTIntegrationProject::create(name, groupID);
        node->setIntegration(self);
        return node;
    };

    // Kept as raw items, not nodes, because the client section below goes through them again for
    // each client.
    const auto projectItems = itemsAtEndpoint(QStringLiteral("projects"));
    const auto taskItems = itemsAtEndpoint(QStringLiteral("tasks"));
    auto tasks = group(QStringLiteral("Tasks"), kTasksID);
    tasks->addSubprojectsFromArray(createProjects(taskItems, kTasksID));
    auto projects = group(QStringLiteral("Projects"), kProjectsID);
    projects->addSubprojectsFromArray(createProjects(projectItems, kProjectsID));

    QList<ZTIntegrationProjectPtr> groups {projects};
    // The contacts are requested only inside this branch.
    if (setting(includeClientsInListing)) {
        auto clients = group(QStringLiteral("Clients"), kClientsID);
        QList<ZTIntegrationProjectPtr> listed;
        for (const auto &client :
            createProjects(itemsAtEndpoint(QStringLiteral("contacts")), kClientsID)) {
            QList<QVariantMap> own;
            for (const QVariantMap &item : projectItems) {
                // The contact's id is turned into text to compare it with the client's: a client
                // with id 7 takes the projects whose "contact_id" is 7.
                const QString contact = ZTDictionary::descriptionWithDefaultValue(
                    ZTDictionary::valueForKeyPath(item, QStringLiteral("[contact_id]")));
                if (contact == client->subprojectID())
                    own.append(item);
            }
            // These are new nodes, so a project can appear both under Projects and under its
            // client. They carry the projects group's id, not the clients', so time posted to them
            // goes to "entry[project_id]".
            client->addSubprojectsFromArray(createProjects(own, kProjectsID));
            // A client without projects is left out of the listing.
            if (client->hasSubprojects())
                listed.append(client);
        }
        clients->addSubprojectsFromArray(listed);
        groups.append(clients);
    }
    // Added last to give the order Projects, Clients, Tasks, although the tasks were built first.
    groups.append(tasks);
    // Removes the groups that stayed empty: an account without tasks shows no Tasks node, and one
    // without any items gives an empty list.
    groups.removeIf([](const ZTIntegrationProjectPtr &node) { return !node->hasSubprojects(); });
    return groups;
}

void ZTMinuteDockIntegration::postTime(ZTIntegrationProject &project)
{
    // Which field the id goes in depends on the node's group, a value the posting
    // cannot declare: an unknown group is refused here, before anything is sent.
    const auto field = postingField(project.projectID());
    if (!field) {
        ZT_LOG(project.description());
        throw ZTIntegrationCannotPostError(QStringLiteral("Internal inconsistency."));
    }
    // The description does not go out empty: a node without text is sent with a fixed one.
    QString text = ZTPostedTime::text(project);
    if (text.isEmpty())
        text = QStringLiteral("No notes");

    // The duration is sent in seconds, undivided: 90 minutes go out as 5400.
    const QList<std::pair<QString, QString>> fields {{QStringLiteral("entry[description]"), text},
        {QStringLiteral("entry[duration]"), ZTPOSIXFormat::unsignedInteger(project.time())},
        {*field, project.subprojectID().value_or(QString())}};
    // The service reads its field names with their brackets as written; values are escaped.
    QStringList form;
    // Unescaped, the "&" in a text such as "R&D" would end the field and begin another.
    for (const auto &[name, value] : fields)
        form.append(name + u'=' + ZTString::encodingIllegalURLCharacters(value));
    const ZTHTTPResponse reply = ZTServiceReply::send(
        *downloadCenter(), endpointURL(QStringLiteral("entries")),
        [&](ZTURLRequest &request) {
            // The body is set as raw bytes below, so its form content type has to be declared
            // separately.
            request.addWWWFormContentToHeader();
            request.setHTTPMethod(QStringLiteral("POST"));
            request.setHTTPBody(form.join(u'&').toUtf8());
        },
        ZTIntegrationGenericTimePostingError(), errorMessage(),
        // Taken with an "id" (null too, but not under an error status); without it refused
        // on an error status, "errors" or a "message"; any other 2xx is uncertain.
        ZTServiceReply::jsonEntry(QStringLiteral("[id]"), [](const ZTHTTPResponse &reply) {
            return ZTServiceReply::jsonHas(QStringLiteral("[errors]"))(reply)
                || ZTServiceReply::jsonHas(QStringLiteral("[message]"))(reply);
        }));
    ZT_LOG(QLatin1String("Result ") + reply.text());
}

ZTPostableNodes ZTMinuteDockIntegration::postableNodes() const
{
    // A group node stands for no record of the service.
    return {.required = {ZTPostableNodes::ID::subproject},
        .reason = QStringLiteral("Internal inconsistency.")};
}
