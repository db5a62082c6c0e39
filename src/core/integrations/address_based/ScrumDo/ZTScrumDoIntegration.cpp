/*
 * Loads organizations, their projects and, in stories mode, the user's stories as a tree, and
 * posts time entries to a node of it. loadRemoteProjects() fetches the organizations, and
 * loadOrganization() makes one more request for each that has a name and slug; both requests go
 * through loadList(), which checks the shape of the reply. A node carries the organization's slug
 * as project ID, the project's slug as subproject ID and a story's ID as additional ID. postTime()
 * builds its path and body from these three, and postableNodes() names the ones a node must have
 * in the chosen mode.
 */
#include "ZTScrumDoIntegration.h"

#include "core/ZTLocalized.h"
#include "core/integrations/ZTIntegrationError.h"
#include "core/integrations/ZTServiceReply.h"
#include "core/integrations/ZTUsernamePasswordAuthentication.h"
#include "core/integrations/helper/ZTPostedTime.h"

#include "ztcore/ZTDictionary.h"
#include "ztcore/ZTLog.h"
#include "ztcore/ZTString.h"

// The password goes with every request: never in clear text.
ZT_REGISTER_INTEGRATION(ZTScrumDoIntegration,
    .authenticationType = ZTAuthenticationType::usernamePassword,
    .SSLSupport = ZTSSLSupport::mandatory, .hardcodedAddress = "app.scrumdo.com",
    .setupForm = "ScrumDo",
    .unlistedProjectsNote =
        "When stories are synchronized, projects without stories are not listed.");

namespace {

// Ends in a slash because it is used both as it stands, to list the organizations, and as a prefix
// to which a slug is appended.
const QString kOrganizationsPath = QStringLiteral("/api/v2/organizations/");

// The service explains a refusal in "detail".
ZTServiceReply::MessageReader errorMessage()
{
    return ZTServiceReply::jsonMessage(
        {QStringLiteral("[detail]"), QStringLiteral("[error]"), QStringLiteral("[message]")});
}

// Tells a missing key or a value of another type, such as a number, apart from text: those give
// nullopt. An empty string is still text and is returned.
std::optional<QString> textValue(const QVariantMap &object, const QString &key)
{
    const QVariant value = object.value(key);
    if (value.typeId() != QMetaType::QString)
        return std::nullopt;
    return value.toString();
}

} // namespace

// Maps a stored number to the enum by cases and not by a cast, so that a number outside the enum,
// such as 2, gives nullopt and not a value no branch expects.
std::optional<ZTScrumDoSychronizationType> ZTScrumDoSychronizationTypeFromRawValue(qint64 rawValue)
{
    switch (rawValue) {
    case 0:
        return ZTScrumDoSychronizationType::projects;
    case 1:
        return ZTScrumDoSychronizationType::stories;
    default:
        return std::nullopt;
    }
}

// Describes the one choice on the form. The table is built on the first call and kept; the choices
// are stored as qint64, hence the casts from the enum, and must stay the numbers that
// ZTScrumDoSychronizationTypeFromRawValue() accepts.
ZTIntegrationSettings ZTScrumDoIntegration::settings() const
{
    // An unknown stored type reads as projects.
    static const ZTIntegrationSettings table {
        {.key = synchronizationType.key,
            .storedKey = ZTScrumDoSynchronizationTypeKey,
            .defaultValue = qint64(ZTScrumDoSychronizationType::projects),
            .kind = ZTIntegrationSetting::Kind::choice,
            .caption = QStringLiteral("Synchronize:"),
            .options = {{qint64(ZTScrumDoSychronizationType::projects), QStringLiteral("Projects")},
                {qint64(ZTScrumDoSychronizationType::stories), QStringLiteral("My stories")}},
            .toolTip = QStringLiteral("What the project menu lists, and what time is posted to."),
            .unlistedValue = qint64(ZTScrumDoSychronizationType::projects)},
    };
    return table;
}

void ZTScrumDoIntegration::authenticate(ZTURLRequest &request) const
{
    const auto credential = usernamePasswordAuthentication();
    request.setUsername(credential->username(), credential->password());
}

// Fetches the path and passes the list on only if its elements are all of the one type, so callers
// can convert them without checking again. A single wrong element throws and so ends the whole
// load.
QVariantList ZTScrumDoIntegration::loadList(const QString &path, QMetaType::Type elementType)
{
    const QVariant reply = ZTServiceReply::json(
        *downloadCenter(), requestURL(path),
        [this](ZTURLRequest &request) { authenticate(request); }, ZTIntegrationNoConnectionError(),
        errorMessage(), ZTServiceReply::jsonHas(QStringLiteral("[detail]")));
    const QVariantList list = reply.toList();
    // Tested on its own because toList() turns an object into an empty list, which the element
    // check would accept. A true empty list is valid and is returned.
    const bool isList = reply.typeId() == QMetaType::QVariantList;
    if (!isList || std::any_of(list.begin(), list.end(), [&](const QVariant &element) {
            return element.typeId() != elementType;
        })) {
        ZT_LOG(QLatin1String("Cannot cast response to a list of ")
            + QLatin1String(QMetaType(elementType).name()) + QLatin1String(": ")
            + ZTDictionary::description(reply));
        throw ZTIntegrationGenericSyncError();
    }
    return list;
}

// The mode is read once, so that all organizations of a load are treated alike. An organization
// that yields null is left out, while an exception from one of the inner requests ends the load
// for all of them.
QList<ZTIntegrationProjectPtr> ZTScrumDoIntegration::loadRemoteProjects()
{
    const bool withStories = setting(synchronizationType) == ZTScrumDoSychronizationType::stories;
    QList<ZTIntegrationProjectPtr> organizations;
    for (const QVariant &organization : loadList(kOrganizationsPath, QMetaType::QVariantMap)) {
        if (auto node = loadOrganization(organization.toMap(), withStories))
            organizations.append(node);
    }
    return organizations;
}

// Builds the organization's node from its "my_stories" reply. Null means leaving this organization
// out: its own name or slug is missing, an entry is malformed, or no project was kept.
ZTIntegrationProjectPtr ZTScrumDoIntegration::loadOrganization(
    const QVariantMap &organization, bool withStories)
{
    const auto name = textValue(organization, QStringLiteral("name"));
    const auto slug = textValue(organization, QStringLiteral("slug"));
    if (!name || !slug) {
        ZT_LOG(QLatin1String("companyDict missing name or ID ")
            + ZTDictionary::description(organization));
        return nullptr;
    }
    const auto self = shared_from_this();
    auto node = ZTIntegrationProject::create(*name, *slug);
    node->setIntegration(self);

    const QVariantList entries =
        loadList(kOrganizationsPath + pathSegment(*slug) + QLatin1String("/my_stories"),
            QMetaType::QVariantList);
    for (const QVariant &entryValue : entries) {
        // In projects mode the first element is enough, so an entry with one element passes; in
        // stories mode the second is read further down and must exist.
        const QVariantList entry = entryValue.toList();
        // An entry is [project, stories]; a short one leaves its organization out.
        if (entry.size() < (withStories ? 2 : 1)) {
            ZT_LOG(QLatin1String("An entry of my_stories is too short: ")
                + ZTDictionary::description(entryValue));
            return nullptr;
        }
        if (entry[0].typeId() != QMetaType::QVariantMap) {
            ZT_LOG(QLatin1String("Can't cast tupple[0] to dictionary ")
                + ZTDictionary::description(entry[0]));
            return nullptr;
        }
        const QVariantMap project = entry[0].toMap();
        const auto projectName = textValue(project, QStringLiteral("name"));
        const auto projectSlug = textValue(project, QStringLiteral("slug"));
        if (!projectName || !projectSlug) {
            ZT_LOG(QLatin1String("projectDict missing name or ID ")
                + ZTDictionary::description(project));
            return nullptr;
        }
        // The order of the IDs matters: organization slug first, project slug second, as
        // postTime() reads them back through projectID() and subprojectID().
        auto projectNode = ZTIntegrationProject::create(*projectName, *slug, *projectSlug);
        projectNode->setIntegration(self);

        if (withStories) {
            const QVariantList stories = entry[1].toList();
            // A stories value that isn't a list of objects drops the whole organization, whereas a
            // single story without summary or ID, further down, is merely skipped.
            if (entry[1].typeId() != QMetaType::QVariantList
                || std::any_of(stories.begin(), stories.end(), [](const QVariant &story) {
                       return story.typeId() != QMetaType::QVariantMap;
                   })) {
                ZT_LOG(QLatin1String("Can't cast tupple[1] to array of dictionaries ")
                    + ZTDictionary::description(entry[1]));
                return nullptr;
            }
            QList<ZTIntegrationProjectPtr> storyNodes;
            for (const QVariant &storyValue : stories) {
                const QVariantMap story = storyValue.toMap();
                const auto summary = textValue(story, QStringLiteral("summary"));
                const auto identifier =
                    ZTDictionary::stringValue(story.value(QStringLiteral("id")));
                if (!summary || !identifier) {
                    ZT_LOG(QLatin1String("storyDict missing name or ID ")
                        + ZTDictionary::description(story));
                    continue;
                }
                // A story repeats both slugs of its project, since the path of a time entry needs
                // them; the additional ID set next is what sets it apart from the project.
                auto storyNode = ZTIntegrationProject::create(*summary, *slug, *projectSlug);
                storyNode->setAdditionalID(*identifier);
                storyNode->setIntegration(self);
                storyNodes.append(storyNode);
            }
            projectNode->addSubprojectsFromArray(storyNodes);
            // In stories mode a project with no usable story is left out, as its node could not
            // take time. An organization with only such projects then has no subprojects and is
            // dropped at the end.
            if (!projectNode->hasSubprojects())
                continue;
        }
        node->addSubproject(projectNode);
    }
    return node->hasSubprojects() ? node : nullptr;
}

// Must match what postTime() needs: the project slug in either mode, and in stories mode the story
// ID as well. Without the latter, time meant for a story would be posted to the project alone.
ZTPostableNodes ZTScrumDoIntegration::postableNodes() const
{
    if (setting(synchronizationType) == ZTScrumDoSychronizationType::stories)
        return {.required = {ZTPostableNodes::ID::subproject, ZTPostableNodes::ID::additional},
            .reason =
                ZTLocalized(QStringLiteral("Time can only be posted to one of your stories."))};
    return {.required = {ZTPostableNodes::ID::subproject},
        .reason = ZTLocalized(QStringLiteral("Time can only be posted to a project."))};
}

void ZTScrumDoIntegration::postTime(ZTIntegrationProject &project)
{
    const QString projectSlug = project.subprojectID().value_or(QString());
    const auto story = project.additionalID();

    // The time is divided as a double so that parts of a minute survive: 90 seconds are sent as
    // 1.5 minutes, where an integer division would give 1.
    QVariantMap body {{QStringLiteral("notes"), ZTPostedTime::text(project)},
        {QStringLiteral("minutes_spent"), double(project.time()) / 60.0}};
    // A story node keeps its story whatever the mode: its time belongs to the story.
    if (story)
        body.insert(QStringLiteral("story_id"), ZTString::integerValue(*story));

    // For organization "acme" and project "site" the path is
    // /api/v2/organizations/acme/projects/site/time_entries/. The story is no part of it and
    // travels in the body.
    ZTServiceReply::send(
        *downloadCenter(),
        requestURL(kOrganizationsPath + pathSegment(project.projectID())
            + QLatin1String("/projects/") + pathSegment(projectSlug)
            + QLatin1String("/time_entries/")),
        [&](ZTURLRequest &request) {
            authenticate(request);
            request.addJSONContentToHeader();
            request.setHTTPMethod(QStringLiteral("POST"));
            request.setJSONBody(body);
        },
        ZTIntegrationGenericTimePostingError(), errorMessage(),
        // Taken when the reply has "id", whatever its value, and under an error status only
        // with a value; another 2xx is uncertain.
        ZTServiceReply::jsonEntry(QStringLiteral("[id]")));
}
