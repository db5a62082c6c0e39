/*
 * Builds a two-level tree of categories and nodes from a server's work items and projects, and
 * posts the time of one node as a JSON record. A load reads four paged lists in turn: users, to
 * find the signed-in user's id, then entity states, assignables and projects. Category names
 * double as project IDs, and postTime reads them back to decide what the record is attached to.
 * Every request gets its credentials from prepare. A reply without the list or an unknown user
 * ends the load with an error, while a single item lacking needed fields is logged and skipped.
 */
#include "ZTTargetProcessIntegration.h"

#include "core/ZTLocalized.h"
#include "core/integrations/ZTIntegrationError.h"
#include "core/integrations/ZTServiceReply.h"
#include "core/integrations/ZTUsernamePasswordAuthentication.h"
#include "core/integrations/helper/ZTPostedTime.h"

#include "ztcore/ZTDictionary.h"
#include "ztcore/ZTLog.h"
#include "ztcore/ZTPOSIXFormat.h"
#include "ztcore/ZTPager.h"

#include <QHash>
#include <QSet>

ZT_REGISTER_INTEGRATION(ZTTargetProcessIntegration,
    .authenticationType = ZTAuthenticationType::usernamePassword,
    .SSLSupport = ZTSSLSupport::optional, .addressPlaceholder = "yourcompany.tpondemand.com");

namespace {

// Items asked for per page; the server gives no more than that.
constexpr qsizetype kPageSize = 999;

// Name and project ID of the category, and the project ID of each node under it, by which postTime
// tells a project from a work item. It must stay above kCategories, which copies it: constants in
// one source file are initialised in the order they are written.
const QString kProjectsCategory = QStringLiteral("Projects");

// The categories in the order they are listed, and the entity types they hold.
const QList<std::pair<QString, QString>> kCategories {
    {QStringLiteral("Bugs"), QStringLiteral("Bug")},
    {QStringLiteral("Features"), QStringLiteral("Feature")},
    {kProjectsCategory, QString()},
    {QStringLiteral("Requests"), QStringLiteral("Request")},
    {QStringLiteral("Stories"), QStringLiteral("UserStory")},
    {QStringLiteral("Tasks"), QStringLiteral("Task")},
};

ZTServiceReply::MessageReader errorMessage()
{
    return ZTServiceReply::jsonMessage({QStringLiteral("[Message]"), QStringLiteral("[Error]")});
}

// The match is exact and case-sensitive. A missing name equals neither text, so an item without a
// state name is not open.
bool isOpenStateName(const std::optional<QString> &name)
{
    return name == QLatin1String("Open") || name == QLatin1String("In Progress");
}

// A missing "IsActive" counts as not active, the same as a value other than 1.
bool isActive(const QVariantMap &item)
{
    return item.contains(QStringLiteral("IsActive"))
        && ZTDictionary::integerForKey(item, QStringLiteral("IsActive")) == 1;
}

std::optional<QString> text(const QVariant &value, const QString &keyPath)
{
    return ZTDictionary::stringForKeyPath(value, keyPath);
}

// Whether the state with the id is open or in progress.
bool isStateValid(qint64 identifier, const QList<QVariantMap> &states)
{
    // The first state with the id decides. If the list holds id 5 as "Open" and id 7 as "Done", 5
    // gives true and 7 gives false.
    for (const QVariantMap &state : states) {
        if (!state.contains(QStringLiteral("Id"))
            || ZTDictionary::integerForKey(state, QStringLiteral("Id")) != identifier)
            continue;
        return isOpenStateName(text(state, QStringLiteral("[Name]")));
    }
    // An id that is not in the list rejects only the item that carries it; the load goes on.
    ZT_LOG(QLatin1String("Couldn't find entity state for ID ") + QString::number(identifier)
        + QLatin1String(" in ") + QString::number(states.size()) + QLatin1String(" states"));
    return false;
}

} // namespace

// Used for the list requests and for the post alike, so a change to the sign-in belongs here.
void ZTTargetProcessIntegration::prepare(ZTURLRequest &request) const
{
    const auto credential = usernamePasswordAuthentication();
    request.addJSONContentToHeader();
    request.setUsername(credential->username(), credential->password());
}

QList<QVariantMap> ZTTargetProcessIntegration::itemsAtEndpoint(
    const QString &endpoint, const QString &include)
{
    const ZTIntegrationError invalid = ZTIntegrationErrorWithFailureReason(
        ZTLocalized(QStringLiteral("Invalid response received from Target Process.")));
    QList<QVariantMap> items;
    // Ids seen on any page so far, not just the current one.
    QSet<QString> listed;
    // Full pages start at skip 0, 999, 1998 and so on. The lambda collects the items itself and
    // hands the pager only a description of the page it has read.
    ZTPager(ZTPager::Step::offset, kPageSize).run([&](qint64 skip) {
        QueryItems query {{QStringLiteral("take"), QString::number(kPageSize)},
            {QStringLiteral("skip"), QString::number(skip)}};
        if (!include.isEmpty())
            query.append({QStringLiteral("include"), include});
        const QVariantMap reply = ZTServiceReply::jsonDictionary(
            *downloadCenter(), requestURL(QLatin1String("/api/v1/") + endpoint, query),
            [this](ZTURLRequest &request) { prepare(request); }, ZTIntegrationNoConnectionError(),
            ZTServiceReply::Required::listAt(QStringLiteral("[Items]"), invalid), errorMessage());
        const QList<QVariantMap> page =
            ZTDictionary::arrayOfDictionariesForKeyPath(reply, QStringLiteral("[Items]"))
                .value_or(QList<QVariantMap>());
        ZTPager::Page read;
        // The count and the identifiers describe the page as it was received, repeats included,
        // while "items" takes only what is new.
        read.itemCount = page.size();
        for (const QVariantMap &item : page) {
            const QString identifier = text(item, QStringLiteral("[Id]")).value_or(QString());
            read.identifiers.append(identifier);
            // A server that ignores "skip" repeats the first page.
            if (!identifier.isEmpty() && listed.contains(identifier))
                continue;
            // An empty id is stored too, but the test above ignores it, so items without an id are
            // all kept.
            listed.insert(identifier);
            items.append(item);
        }
        return std::optional(read);
    });
    return items;
}

// Either field may match, compared exactly with the account's user name. A user lacking one of the
// two fields can still match by the other.
QString ZTTargetProcessIntegration::userID(const QList<QVariantMap> &users) const
{
    const QString username = usernamePasswordAuthentication()->username();
    for (const QVariantMap &user : users) {
        if (text(user, QStringLiteral("[Email]")) != username
            && text(user, QStringLiteral("[Login]")) != username)
            continue;
        if (const auto identifier = text(user, QStringLiteral("[Id]")))
            return *identifier;
        // The first match is final: if it has no id, the search ends in the same error as no match
        // at all.
        break;
    }
    ZT_LOG(QLatin1String("Couldn't find user ") + username + QLatin1String(" among ")
        + QString::number(users.size()) + QLatin1String(" users"));
    throw ZTIntegrationErrorWithFailureReason(
        ZTLocalized(QStringLiteral("Couldn't find you on the user list.")));
}

QList<ZTIntegrationProjectPtr> ZTTargetProcessIntegration::loadRemoteProjects()
{
    // Comes first because both later lists are compared with this id, and an unknown user then
    // fails before the other lists are requested.
    const QString user = userID(itemsAtEndpoint(QStringLiteral("Users")));
    const QList<QVariantMap> states = itemsAtEndpoint(QStringLiteral("EntityStates"));

    const auto self = shared_from_this();
    QList<ZTIntegrationProjectPtr> categories;
    QHash<QString, ZTIntegrationProjectPtr> categoryOfType;
    ZTIntegrationProjectPtr projectsCategory;
    for (const auto &[name, type] : kCategories) {
        auto category = ZTIntegrationProject::create(name, name);
        category->setIntegration(self);
        categories.append(category);
        // The empty type marks the one category that is filled from the list of projects. It stays
        // out of the hash, so an item without an entity type finds no category there.
        if (type.isEmpty())
            projectsCategory = category;
        else
            categoryOfType.insert(type, category);
    }

    for (const QVariantMap &item : itemsAtEndpoint(QStringLiteral("Assignables"),
             QStringLiteral("[AssignedUser,Name,EntityType,EntityState]"))) {
        const QString described = ZTDictionary::description(item);
        // The state can be a single object or a list under "Items", in which case its first entry
        // is used. Only the id is taken here; the name comes from the states loaded above.
        auto stateID = ZTDictionary::integerForKeyPath(item, QStringLiteral("[EntityState][Id]"));
        if (!stateID)
            stateID = ZTDictionary::integerForKeyPath(
                item, QStringLiteral("[EntityState][Items][0][Id]"));
        if (!stateID) {
            ZT_LOG(QLatin1String("Can't find state ID in ") + described);
            continue;
        }
        if (!isStateValid(*stateID, states) || isActive(item))
            continue;
        const auto assigned = ZTDictionary::arrayOfDictionariesForKeyPath(
            item, QStringLiteral("[AssignedUser][Items]"));
        if (!assigned) {
            ZT_LOG(QLatin1String("Can't find item dicts in ") + described);
            continue;
        }
        // One matching assignee is enough, so an item shared with others is listed too. An empty
        // list of assignees matches nobody and drops the item.
        if (std::none_of(assigned->begin(), assigned->end(), [&](const QVariantMap &assignee) {
                return text(assignee, QStringLiteral("[Id]")) == user;
            }))
            continue;
        const auto name = item.value(QStringLiteral("Name"));
        const auto identifier = text(item, QStringLiteral("[Id]"));
        // The name has to be a string in the JSON itself; a number or null there drops the item.
        if (name.typeId() != QMetaType::QString || !identifier) {
            ZT_LOG(QLatin1String("Missing name or ID in ") + described);
            continue;
        }
        // An entity type outside kCategories gives a null pointer here, which the next check logs
        // and skips.
        const auto category = categoryOfType.value(
            text(item, QStringLiteral("[EntityType][Name]")).value_or(QString()));
        if (!category) {
            ZT_LOG(QLatin1String("Unknown entity type ") + described);
            continue;
        }
        // The category's name goes in as the project ID and the item's own id as the subproject
        // ID, the pair that postTime reads.
        category->addSubproject(
            ZTIntegrationProject::create(name.toString(), category->projectID(), *identifier));
    }

    QList<ZTIntegrationProjectPtr> projects;
    for (const QVariantMap &project : itemsAtEndpoint(QStringLiteral("Projects"))) {
        // One of the two is enough: a project in the state "Planned" is still listed if "IsActive"
        // is 1. The state name is read from the project itself, without the list of states.
        if (!isOpenStateName(text(project, QStringLiteral("[EntityState][Name]")))
            && !isActive(project))
            continue;
        // The user's own projects are not listed.
        if (text(project, QStringLiteral("[Owner][Id]")) == user)
            continue;
        const auto name = project.value(QStringLiteral("Name"));
        const auto identifier = text(project, QStringLiteral("[Id]"));
        if (name.typeId() != QMetaType::QString || !identifier) {
            ZT_LOG(QLatin1String("Missing name or ID in ") + ZTDictionary::description(project));
            continue;
        }
        auto node = ZTIntegrationProject::create(name.toString(), kProjectsCategory, *identifier);
        node->setIntegration(self);
        projects.append(node);
    }
    projectsCategory->addSubprojectsFromArray(projects);

    // Runs after both lists are sorted in, since only then is it known which categories stayed
    // empty. The rest keep the order of kCategories.
    categories.removeIf(
        [](const ZTIntegrationProjectPtr &category) { return !category->hasSubprojects(); });
    return categories;
}

// A category node has no subproject ID, so requiring one rules it out. The ID must also be a
// number because postTime parses it as an integer.
ZTPostableNodes ZTTargetProcessIntegration::postableNodes() const
{
    return {.required = {ZTPostableNodes::ID::subproject},
        .numeric = true,
        .reason = ZTLocalized(QStringLiteral(
            "Time can only be posted to a work item or a project, not to a category."))};
}

void ZTTargetProcessIntegration::postTime(ZTIntegrationProject &project)
{
    // Text that is missing or not a number becomes 0; postableNodes asks for a numeric ID so that
    // a postable node does not get that far.
    const qint64 identifier =
        ZTPOSIXFormat::parseInteger(project.subprojectID().value_or(QString())).value_or(0);

    const double hours = ZTPostedTime::hours(project);
    // The title may hold "%@" as a place for the hours: with 1.5 hours, "Review %@ h" becomes
    // "Review 1.50 h". "Spent" below carries the number itself, not this two-digit text.
    QString description = project.lastEntryTitle();
    description.replace(QLatin1String("%@"), ZTPOSIXFormat::fixed(hours, 2));
    // The key under which the id is sent depends on the category: "Project" for nodes under
    // Projects, "Assignable" for the work items of the other five.
    const QString target = project.projectID() == kProjectsCategory ? QStringLiteral("Project")
                                                                    : QStringLiteral("Assignable");
    const QVariantMap record {{QStringLiteral("Description"), description},
        {QStringLiteral("Spent"), hours},
        {target, QVariantMap {{QStringLiteral("Id"), identifier}}}};

    ZTServiceReply::send(
        *downloadCenter(), requestURL(QStringLiteral("/api/v1/Times")),
        [&](ZTURLRequest &request) {
            prepare(request);
            request.setHTTPMethod(QStringLiteral("POST"));
            request.setJSONBody(record);
        },
        ZTIntegrationGenericTimePostingError(), errorMessage(),
        // Taken with an "Id" (under an error status, not a null one); without one, refused on
        // an error status or, under a 2xx, on the server's status document ("Status" and
        // "Message"); any other 2xx is uncertain.
        ZTServiceReply::jsonEntry(
            QStringLiteral("[Id]"), ZTServiceReply::jsonHas(QStringLiteral("[Status]"))));
}
