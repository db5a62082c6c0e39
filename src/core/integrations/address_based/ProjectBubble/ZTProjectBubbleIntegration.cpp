/*
 * Lists a Project Bubble account's projects with their tasks and posts tracked time to one of
 * those tasks. A load asks for the user's id first, then the project list, then one task list for
 * each project that is neither archived nor closed; the id is handed to addTasks as an argument
 * and not stored. Reads go through load and expect JSON, while postTime sends a form and reads the
 * reply as XML; authenticate puts the key on both kinds of request. Unusable list entries are
 * logged and skipped, but a missing user id or an error thrown by a read ends the whole load.
 */
#include "ZTProjectBubbleIntegration.h"

#include "core/ZTLocalized.h"
#include "core/integrations/ZTAPITokenAuthentication.h"
#include "core/integrations/ZTIntegrationError.h"
#include "core/integrations/ZTServiceReply.h"
#include "core/integrations/helper/ZTPostedTime.h"

#include "ztcore/ZTClock.h"
#include "ztcore/ZTDictionary.h"
#include "ztcore/ZTLog.h"
#include "ztcore/ZTPOSIXFormat.h"

// The note about unlisted projects describes the hasSubprojects() test in loadRemoteProjects; the
// two have to change together.
ZT_REGISTER_INTEGRATION(ZTProjectBubbleIntegration,
    .authenticationType = ZTAuthenticationType::apiToken, .SSLSupport = ZTSSLSupport::optional,
    .addressPlaceholder = "yourcompany.projectbubble.com", .setupForm = "ProjectBubble",
    .unlistedProjectsNote = "Projects without tasks for you are not listed.");

namespace {

const QString kKeyHeader = QStringLiteral("X-PROJECTBUBBLE-KEY");

// Covers the two top-level entries in which a JSON error may carry its text. Only the reads use
// it: postTime looks for its error text in XML.
ZTServiceReply::MessageReader errorMessage()
{
    return ZTServiceReply::jsonMessage({QStringLiteral("[error]"), QStringLiteral("[message]")});
}

// The item's name when it is text and it has an id; else it is logged and left out.
std::optional<std::pair<QString, QString>> nameAndID(
    const QVariantMap &item, const QString &nameKey)
{
    const QVariant name = item.value(nameKey);
    // A missing name gives an invalid QVariant, so it fails the same type test as a name that is a
    // number. The id is tested for presence only, since its type doesn't matter below.
    if (name.typeId() != QMetaType::QString || !item.contains(QStringLiteral("id"))) {
        ZT_LOG(QLatin1String("No name or ID in ") + ZTDictionary::description(item));
        return std::nullopt;
    }
    // Ids are text from here on, whatever JSON type they had, because they end up in labels,
    // queries and comparisons.
    return std::pair {name.toString(), ZTDictionary::description(item.value(QStringLiteral("id")))};
}

} // namespace

ZTIntegrationSettings ZTProjectBubbleIntegration::settings() const
{
    // Built once, at the first call. Unassigned tasks stay out until the user turns the option on.
    static const ZTIntegrationSettings table {
        {.key = includesNonAssignedTasks.key,
            .storedKey = ZTProjectBubbleIncludesNonAssignedTasksKey,
            .defaultValue = false,
            .kind = ZTIntegrationSetting::Kind::boolean,
            .caption = QStringLiteral("Include tasks assigned to nobody"),
            .toolTip = QStringLiteral("Tasks assigned only to other people are never listed.")},
    };
    return table;
}

void ZTProjectBubbleIntegration::authenticate(ZTURLRequest &request) const
{
    // Without a credential the key is an empty string and the request is still built; nothing is
    // thrown here.
    const auto credential = APITokenAuthentication();
    const QString key = credential ? credential->APIToken() : QString();
    request.setHeader(kKeyHeader, key);
}

// The common path of the user, project and task reads, so all three carry the key and report
// errors alike. An absent url is not tested here but handed on.
QVariantMap ZTProjectBubbleIntegration::load(const std::optional<QUrl> &url)
{
    return ZTServiceReply::jsonDictionary(
        *downloadCenter(), url, [this](ZTURLRequest &request) { authenticate(request); },
        ZTIntegrationNoConnectionError(), {}, errorMessage());
}

QString ZTProjectBubbleIntegration::userID()
{
    ZT_LOG(QStringLiteral("Getting User ID"));
    const QVariantMap user = load(requestURL(QStringLiteral("/api/user")));
    ZT_LOG(QLatin1String("User listing ") + ZTDictionary::description(user) + QLatin1Char('.'));
    // Without an id no task could be matched to the user, so the load stops here instead of
    // returning a list that lacks the user's own tasks.
    if (!user.contains(QStringLiteral("id")))
        throw ZTIntegrationErrorWithFailureReason(QStringLiteral("Cannot get user ID."));
    return ZTDictionary::description(user.value(QStringLiteral("id")));
}

QList<ZTIntegrationProjectPtr> ZTProjectBubbleIntegration::loadRemoteProjects()
{
    // Asked afresh at every load and kept only for it.
    const QString user = userID();
    const QVariantMap reply = load(requestURL(QStringLiteral("/api/projects")));
    ZT_LOG(QLatin1String("Received project list ") + ZTDictionary::description(reply)
        + QLatin1Char('.'));

    const auto self = shared_from_this();
    QList<ZTIntegrationProjectPtr> projects;
    // The reply is an object whose members are the projects. Its keys serve only the log; the id
    // comes from inside each member. QVariantMap iterates in text order of the keys, so a member
    // "10" comes before a member "9".
    for (auto member = reply.cbegin(); member != reply.cend(); ++member) {
        if (member->typeId() != QMetaType::QVariantMap) {
            ZT_LOG(QLatin1String("Non-dict value for ") + member.key() + QLatin1String(": ")
                + ZTDictionary::description(*member));
            continue;
        }
        const QVariantMap object = member->toMap();
        const auto named = nameAndID(object, QStringLiteral("project_name"));
        if (!named)
            continue;
        const auto &[name, identifier] = *named;
        const QString label = name + QLatin1String(" [") + identifier + QLatin1Char(']');
        // Tested before the tasks are asked for, so an archived or closed project costs no further
        // request.
        if (ZTDictionary::booleanForKey(object, QStringLiteral("archived"))
            || ZTDictionary::booleanForKey(object, QStringLiteral("closed"))) {
            ZT_LOG(QLatin1String("Skipping ") + label
                + QLatin1String(" because it's either archived or closed"));
            continue;
        }
        auto project = ZTIntegrationProject::create(name, identifier);
        project->setIntegration(self);
        addTasks(*project, user);
        // Time can only go to a task, so a project whose tasks were all filtered out, say three
        // completed ones, would be a dead entry in the list.
        if (!project->hasSubprojects()) {
            ZT_LOG(QLatin1String("Skipping ") + label + QLatin1String(" because it has no tasks"));
            continue;
        }
        projects.append(project);
    }
    return projects;
}

// Makes one request per project and appends to the project it is given. Errors are not caught here
// or in the caller, so one failed task list ends the load and no partial list is returned.
void ZTProjectBubbleIntegration::addTasks(ZTIntegrationProject &project, const QString &userID)
{
    const QVariantMap reply = load(requestURL(
        QStringLiteral("/api/tasks"), {{QStringLiteral("project_id"), project.projectID()}}));
    ZT_LOG(QLatin1String("Received tasks ") + ZTDictionary::description(reply));
    const bool includesNonAssigned = setting(includesNonAssignedTasks);
    const auto self = shared_from_this();
    for (auto member = reply.cbegin(); member != reply.cend(); ++member) {
        if (member->typeId() != QMetaType::QVariantMap) {
            ZT_LOG(QLatin1String("taskDict not a dictionary - ") + member.key()
                + QLatin1String(": ") + ZTDictionary::description(*member));
            continue;
        }
        const QVariantMap object = member->toMap();
        const auto named = nameAndID(object, QStringLiteral("task_name"));
        if (!named)
            continue;
        const auto &[name, identifier] = *named;
        const QString label = name + QLatin1String(" [") + identifier + QLatin1Char(']');
        if (ZTDictionary::booleanForKey(object, QStringLiteral("archived"))
            || ZTDictionary::booleanForKey(object, QStringLiteral("completed"))) {
            ZT_LOG(QLatin1String("Skipping ") + label
                + QLatin1String(" because it's either archived, or completed"));
            continue;
        }
        // No array and an empty array mean different things: without one the assignment is unknown
        // and the task is skipped, while an empty one means assigned to nobody.
        const auto users =
            ZTDictionary::arrayOfDictionariesForKeyPath(object, QStringLiteral("[users]"));
        if (!users) {
            ZT_LOG(QLatin1String("Users isn't an array! ") + ZTDictionary::description(object));
            continue;
        }
        // Tasks assigned only to other people are never listed.
        const bool mine = std::any_of(users->cbegin(), users->cend(), [&](const QVariantMap &user) {
            return ZTDictionary::descriptionWithDefaultValue(
                       ZTDictionary::valueForKeyPath(user, QStringLiteral("[id]")))
                == userID;
        });
        // For user "7", a task with users 7 and 9 is kept and one with only 9 is dropped; one with
        // no users is kept only when the setting is on.
        if (!mine && !(users->isEmpty() && includesNonAssigned)) {
            ZT_LOG(QLatin1String("Skipping ") + label + QLatin1String(" because it's unassigned."));
            continue;
        }
        // The task carries its parent's project id and its own id; postTime reads the latter back
        // as subprojectID().
        auto task = ZTIntegrationProject::create(name, project.projectID(), identifier);
        task->setIntegration(self);
        project.addSubproject(task);
    }
}

// Sends the time as whole seconds, without rounding to hours. The date is the day of posting, so
// work tracked before midnight and posted after it is filed under the new day. The empty task_id
// is only a fallback for a node without a task, which postableNodes() declares unfit for posting.
void ZTProjectBubbleIntegration::postTime(ZTIntegrationProject &project)
{
    // Each value is escaped once, by the form.
    const QVariantMap fields {
        {QStringLiteral("seconds"), ZTPOSIXFormat::unsignedInteger(project.time())},
        {QStringLiteral("date"),
            ZTPOSIXFormat::formatDate(ZTClock::now(), QStringLiteral("yyyyMMdd"))},
        {QStringLiteral("task_id"), project.subprojectID().value_or(QString())},
        {QStringLiteral("description"), ZTPostedTime::text(project)}};
    ZT_LOG(QLatin1String("Creating request (") + ZTDictionary::description(fields)
        + QLatin1String(")."));

    const ZTHTTPResponse reply = ZTServiceReply::send(
        *downloadCenter(), requestURL(QStringLiteral("/api/time_entries")),
        [&](ZTURLRequest &request) {
            authenticate(request);
            request.setHTTPMethod(QStringLiteral("POST"));
            request.addWWWFormContentToHeader();
            request.setHTTPBody(ZTDictionary::urlQueryString(fields).toUtf8());
        },
        ZTIntegrationGenericTimePostingError(),
        ZTServiceReply::xmlMessage({QStringLiteral("xml/error")}),
        // Taken when the reply has an "xml/id" node, under an error status only with a text
        // in it; another 2xx is uncertain.
        // Refused when it has an "xml/error" node instead.
        ZTServiceReply::xmlEntry(
            QStringLiteral("xml/id"), ZTServiceReply::xmlHas(QStringLiteral("xml/error"))));
    ZT_LOG(QLatin1String("Posted with response ") + reply.text());
}

// An entry is filed by its task_id, so a node without a task has nothing to be posted to.
ZTPostableNodes ZTProjectBubbleIntegration::postableNodes() const
{
    return {.required = {ZTPostableNodes::ID::subproject},
        .reason = QStringLiteral("Time can only be posted to a task.")};
}
