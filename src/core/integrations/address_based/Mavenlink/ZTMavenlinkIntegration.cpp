/*
 * Reads workspaces and stories from a single API reply, links them by workspace id, and posts
 * whole minutes to a story as form fields. The reply keeps both kinds as maps from id to object,
 * so keyedObjects flattens each into a list before its items are read. A reply can list errors
 * under a success status, which is why listing and posting both pass listsErrors along with the
 * message reader. Story nodes carry the workspace's id and their own, and posting sends both back.
 */
#include "ZTMavenlinkIntegration.h"

#include "core/ZTLocalized.h"
#include "core/integrations/ZTIntegrationError.h"
#include "core/integrations/ZTListReader.h"
#include "core/integrations/ZTServiceReply.h"
#include "core/integrations/helper/ZTIntegrationProject.h"
#include "core/integrations/helper/ZTPostedTime.h"

#include "ztcore/ZTClock.h"
#include "ztcore/ZTDictionary.h"
#include "ztcore/ZTLog.h"
#include "ztcore/ZTPOSIXFormat.h"

#include <QHash>

// Whole minutes match the division by 60 in postTime.
ZT_REGISTER_INTEGRATION(ZTMavenlinkIntegration, .hardcodedAddress = "app.mavenlink.com",
    .usernameLabel = "User ID",
    .unlistedProjectsNote = "Workspaces without stories are not listed.",
    .postedTimeResolution = ZTTimeResolution::wholeMinutes());

namespace {

// The sign-in page and the token exchange use this host; the data requests and the connectivity
// probe use the API host below.
const QString kAuthorizationHost = QStringLiteral("app.mavenlink.com");
const QString kAPIHost = QStringLiteral("api.mavenlink.com");

// Strict mode makes a URL with illegal characters invalid instead of mending it, so the path and
// query must be passed in already encoded.
QUrl apiURL(const QString &pathAndQuery)
{
    return QUrl(QLatin1String("https://") + kAPIHost + QLatin1String("/api/v1/") + pathAndQuery,
        QUrl::StrictMode);
}

// The message of the last of the reply's errors.
std::optional<QString> lastErrorMessage(const QVariant &reply)
{
    // toMap gives an empty map for a reply that is not an object, so a JSON list or a bare text
    // ends here without a message.
    const auto errors = ZTListReader::jsonObjects(reply.toMap().value(QStringLiteral("errors")));
    if (!errors || errors->isEmpty())
        return std::nullopt;
    // With two errors "A" and "B" the message is "B". If the last one has no usable text, the
    // earlier ones are not tried.
    const QVariant message = errors->last().value(QStringLiteral("message"));
    if (message.typeId() != QMetaType::QString || message.toString().isEmpty())
        return std::nullopt;
    return message.toString();
}

ZTServiceReply::MessageReader errorMessage()
{
    return [](const ZTHTTPResponse &reply) -> std::optional<QString> {
        // A body that is not JSON gives no message rather than an error of its own.
        const auto root = ZTDownloadCenter::parseJSON(reply.body());
        return root ? lastErrorMessage(*root) : std::nullopt;
    };
}

// The reply lists errors: a refusal, whatever its status.
bool listsErrors(const ZTHTTPResponse &reply)
{
    const auto root = ZTDownloadCenter::parseJSON(reply.body());
    const auto errors = root
        ? ZTListReader::jsonObjects(root->toMap().value(QStringLiteral("errors")))
        : std::nullopt;
    // An empty "errors" list does not count as a refusal, nor does a body that cannot be parsed.
    return errors && !errors->isEmpty();
}

// "workspaces" and "stories" map ids to objects.
std::optional<QVariantList> keyedObjects(const QVariantMap &reply, const QString &key)
{
    const QVariant value = reply.value(key);
    if (value.typeId() != QMetaType::QVariantMap)
        return std::nullopt;
    // A QVariantMap is sorted by key, so the objects come out in the order of their ids as text,
    // "10" before "9". The workspaces and stories are listed in this order, not in the one the
    // service sent.
    const QVariantList objects = value.toMap().values();
    // Used only as a test: if the values do not pass as objects, the caller gets nothing and ends
    // the sync with an error.
    if (!ZTListReader::jsonObjects(objects))
        return std::nullopt;
    return objects;
}

} // namespace

ZTOAuth2Configuration ZTMavenlinkIntegration::authenticationConfiguration() const
{
    return ZTOAuth2Configuration(
        QUrl(QLatin1String("https://") + kAuthorizationHost + QLatin1String("/oauth/authorize")),
        QStringLiteral("3f9a0c7e51d28b46a0e7c3d95f1b2a8c6e0d4f7a9b3c5e1d2f8a6b0c4e7d9f13"),
        authenticationIdentifier(), QStringLiteral("vekmavenlink"),
        QStringLiteral("3d1d5b74c1f9b4529d1b6a22f7e6d6e33f5f5e58e0c9e0b90d1c8e71c4a5e9d9"),
        QUrl(QLatin1String("https://") + kAuthorizationHost + QLatin1String("/oauth/token")), true);
}

ZTIntegrationError ZTMavenlinkIntegration::notAuthorizedError() const
{
    return ZTIntegrationErrorWithFailureReason(
        QStringLiteral("You haven't authorized this account with Mavenlink. Edit this account "
                       "and press the Authorize button."));
}

std::optional<QUrl> ZTMavenlinkIntegration::connectivityProbeURL() const
{
    return QUrl(QLatin1String("https://") + kAPIHost + QLatin1Char('/'));
}

QList<ZTIntegrationProjectPtr> ZTMavenlinkIntegration::loadRemoteProjects()
{
    // The stories are what is asked for; "include" brings their workspaces along, which saves a
    // second round trip.
    const QVariantMap reply = ZTServiceReply::jsonDictionary(*downloadCenter(),
        apiURL(QStringLiteral("stories.json?include=assignees,workspace&per_page=9999")), {},
        ZTIntegrationNoConnectionError(), {}, errorMessage(), listsErrors);

    const auto workspaceObjects = keyedObjects(reply, QStringLiteral("workspaces"));
    if (!workspaceObjects) {
        ZT_LOG(QLatin1String("No workspaces in ") + ZTDictionary::description(reply));
        throw ZTIntegrationGenericSyncError();
    }
    const auto self = shared_from_this();
    QHash<QString, ZTIntegrationProjectPtr> workspaces;
    // A QHash has no order of its own, so the ids are also kept in the order they were read, and
    // the result is built from this list.
    QStringList order;
    for (const auto &item : ZTListReader::jsonItems(*workspaceObjects, QStringLiteral("[id]"),
             QStringLiteral("[title]"), ZTListReader::Identifier::text)) {
        // An archived workspace never enters the hash, so its stories find no parent further down
        // and are dropped with it.
        if (ZTDictionary::booleanForKey(item.element, QStringLiteral("archived"))) {
            ZT_LOG(QLatin1String("Skipping workspace ") + item.name
                + QLatin1String(" since it's archived."));
            continue;
        }
        auto workspace = ZTIntegrationProject::create(item.name, item.identifier);
        workspace->setIntegration(self);
        // Tested before the insert, which would make it true. A repeated id is thus listed once,
        // at its first place, but with the node of the later item.
        if (!workspaces.contains(item.identifier))
            order.append(item.identifier);
        workspaces.insert(item.identifier, workspace);
    }

    const auto storyObjects = keyedObjects(reply, QStringLiteral("stories"));
    if (!storyObjects) {
        ZT_LOG(QLatin1String("No stories in ") + ZTDictionary::description(reply));
        throw ZTIntegrationGenericSyncError();
    }
    // The whole list is asked for in one page; a service that gives fewer than it
    // counts has held some back.
    const auto count = ZTDictionary::integerForKeyPath(reply, QStringLiteral("[count]"));
    // A count of 120 with 100 stories received is logged, and the listing goes on with the 100.
    // Without a count nothing is compared.
    if (count && *count > storyObjects->size())
        ZT_LOG(QStringLiteral("The service counts %1 stories but sent %2.")
                   .arg(*count)
                   .arg(storyObjects->size()));
    for (const auto &item : ZTListReader::jsonItems(*storyObjects, QStringLiteral("[id]"),
             QStringLiteral("[title]"), ZTListReader::Identifier::text)) {
        const QVariant workspaceID = item.element.value(QStringLiteral("workspace_id"));
        // The id is looked up among text keys, and a story whose "workspace_id" is anything but
        // text is skipped.
        if (workspaceID.typeId() != QMetaType::QString) {
            ZT_LOG(QLatin1String("[story] Missing title or ID in ")
                + ZTDictionary::description(item.element));
            continue;
        }
        // value() gives a null pointer for an id not in the hash, so the lookup and the test need
        // no separate contains(). The pointer is shared, so adding a story through this copy fills
        // the node in the hash.
        const auto workspace = workspaces.value(workspaceID.toString());
        if (!workspace) {
            ZT_LOG(QLatin1String("Failed to find workspace (") + workspaceID.toString()
                + QLatin1String(") for story (") + item.name + QLatin1Char(')'));
            continue;
        }
        // The workspace's id becomes projectID and the story's own becomes subprojectID, the two
        // ids that postTime sends.
        auto story =
            ZTIntegrationProject::create(item.name, workspace->projectID(), item.identifier);
        story->setIntegration(self);
        workspace->addSubproject(story);
    }

    QList<ZTIntegrationProjectPtr> result;
    // Each id in the list was put into the hash as well, so the pointer is not null. Empty
    // workspaces can be told apart only now that all stories are placed.
    for (const QString &identifier : order) {
        const auto &workspace = workspaces.value(identifier);
        if (workspace->hasSubprojects())
            result.append(workspace);
        else
            ZT_LOG(QLatin1String("Workspace ") + workspace->name()
                + QLatin1String(" has no subprojects, skipping."));
    }
    return result;
}

ZTPostableNodes ZTMavenlinkIntegration::postableNodes() const
{
    // Story nodes are created with a subproject id and workspace nodes without one, so this
    // requirement rules the workspaces out.
    return {.required = {ZTPostableNodes::ID::subproject},
        .reason = QStringLiteral("Time can only be posted to a story.")};
}

void ZTMavenlinkIntegration::postTime(ZTIntegrationProject &project)
{
    const QString storyID = project.subprojectID().value_or(QString());
    // The entry is dated by the moment of posting, month first. The time is held in seconds and
    // cut to full minutes: 5400 give 90, and 5399 give 89.
    const QList<std::pair<QString, QString>> fields {
        {QStringLiteral("time_entry[date_performed]"),
            ZTPOSIXFormat::formatDate(ZTClock::now(), QStringLiteral("MM/dd/yyyy"))},
        {QStringLiteral("time_entry[time_in_minutes]"),
            ZTPOSIXFormat::unsignedInteger(project.time() / 60)},
        {QStringLiteral("time_entry[story_id]"), storyID},
        {QStringLiteral("time_entry[workspace_id]"), project.projectID()},
        {QStringLiteral("time_entry[notes]"), ZTPostedTime::text(project)}};
    const auto downloadCenter = this->downloadCenter();
    const ZTHTTPResponse reply =
        ZTServiceReply::send(*downloadCenter, apiURL(QStringLiteral("time_entries.json")),
            [&](ZTURLRequest &request) {
                request.setHTTPMethod(QStringLiteral("POST"));
                request.setFormBody(fields);
            },
            ZTIntegrationGenericTimePostingError(), errorMessage(),
            // Taken: a JSON object that lists no errors, under a 2xx, or under any status
            // where it names the new entry (uncertain where not); another 2xx is uncertain.
            {.confirms =
                    [](const ZTHTTPResponse &reply) {
                        // A body that lists errors is a JSON object too, so the first test alone
                        // would take a refusal under 2xx for a success.
                        return ZTServiceReply::isJSONObject(reply) && !listsErrors(reply);
                    },
                // Refused when "errors" lists any; the last one's message is the reason.
                .refuses = listsErrors,
                .status = ZTPostStatus::ignored,
                .names = ZTServiceReply::jsonHas(QStringLiteral("[results][0][id]"))});
    ZT_LOG(QLatin1String("Got response ") + reply.text());
}
