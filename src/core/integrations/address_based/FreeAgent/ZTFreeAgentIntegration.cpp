/*
 * Turns FreeAgent's paged lists of contacts, active projects and tasks into a tree, and posts
 * tracked time to a task as timeslips. The service's URLs serve as IDs. loadRemoteProjects picks a
 * tree with or without contacts, and the two place these URLs in different ID fields; postTimeslip
 * picks them out again by the same setting. Reads go through getObjectAtURL and posts through
 * send, and both report a lost authorization as notAuthorizedError. Time beyond a day is split
 * into recorded steps, so a repeated post goes on where the last one stopped.
 */
#include "ZTFreeAgentIntegration.h"

#include "core/ZTLocalized.h"
#include "core/integrations/ZTIntegrationError.h"
#include "core/integrations/ZTServiceReply.h"
#include "core/integrations/helper/ZTIntegrationProject.h"

#include "ztcore/ZTAppSetup.h"
#include "ztcore/ZTClock.h"
#include "ztcore/ZTDictionary.h"
#include "ztcore/ZTLog.h"
#include "ztcore/ZTPOSIXFormat.h"
#include "ztcore/ZTPager.h"
#include "ztcore/ZTTime.h"

ZT_REGISTER_INTEGRATION(ZTFreeAgentIntegration, .addressPlaceholder = "yourcompany.freeagent.com",
    .setupForm = "FreeAgent",
    .unlistedProjectsNote = "Projects without active tasks are not listed.");

namespace {

// Stands in for a contact's URL as the project ID of the group without a contact. It is not sent
// in a timeslip: in the tree with contacts the project's URL is taken from the subproject ID.
const QString kNoClientAssignedID = QStringLiteral("---QVNoClientAssignedID---");
const QString kPageSize = QStringLiteral("100");
// In seconds. It is the longest timeslip, and also the length assumed for a recorded step that
// does not tell its seconds.
constexpr qint64 kDay = 86400;

// The program's registered client at the service.
const QString kClientID = QStringLiteral("Qm7TzR2pLx9VwK4cYs8NdJ");
const QString kClientSecret = QStringLiteral("Hb6CsP8pRg0XrT7wQl4IjX");
const QString kRedirectionScheme = QStringLiteral("vekfreeagent");

// FreeAgent explains a refusal in a list of errors, or in one error.
ZTServiceReply::MessageReader errorMessage()
{
    // The paths cover three shapes: a list, of which the first message is taken, an object holding
    // "error", and an object holding the message directly.
    return ZTServiceReply::jsonMessage({QStringLiteral("[errors][0][message]"),
        QStringLiteral("[errors][error][message]"), QStringLiteral("[errors][message]")});
}

ZTIntegrationError invalidResponseError()
{
    return ZTIntegrationErrorWithFailureReason(
        ZTLocalized(QStringLiteral("FreeAgent returned invalid response object.")));
}

// A field of a reply element: text only, anything else counts as missing.
std::optional<QString> text(const QVariantMap &element, const QString &key)
{
    const QVariant value = element.value(key);
    // An empty text counts as missing too, so a contact with an empty "organisation_name" falls
    // back to the person's names.
    if (value.typeId() != QMetaType::QString || value.toString().isEmpty())
        return std::nullopt;
    return value.toString();
}

QString printed(const QVariant &value)
{
    return ZTDictionary::description(value);
}

// The list under the key, or the error: a reply without it is no empty list.
QList<QVariantMap> requiredList(
    const QVariantMap &reply, const QString &key, const QString &logPrefix, const QString &failure)
{
    const auto list = ZTDictionary::arrayOfDictionariesForKeyPath(
        reply, QLatin1Char('[') + key + QLatin1Char(']'));
    // Only a missing list is an error. An empty one is returned as it is, and the page walks need
    // it to find their end.
    if (!list) {
        ZT_LOG(logPrefix + printed(reply));
        throw ZTIntegrationErrorWithFailureReason(ZTLocalized(failure));
    }
    return *list;
}

// Pages 1, 2, ... until a page is empty or brings no URL not seen before (a
// server that ignores the page asked for).
void walkPages(const std::function<ZTPager::Page(qint64 page)> &readPage)
{
    // A page size of one: a page short of 100 does not end the walk, only an empty one.
    ZTPager(ZTPager::Step::pageNumber, 1).run([&](qint64 page) {
        // The page's item count and identifiers steer the walk. If a server answers page 2 with
        // page 1 again, the count is not zero but the URLs are all known, and the walk still ends.
        return std::optional(readPage(page));
    });
}

} // namespace

// The host, the authentication identifier and the OAuth configuration all follow the testing mode.
// They must change together, or a token of one server would be used at the other.
QString ZTFreeAgentIntegration::APIHost()
{
    return ZTAppSetup::isTestingMode() ? sandboxAPIHost : productionAPIHost;
}

QString ZTFreeAgentIntegration::authenticationIdentifier(bool sandbox)
{
    // The suffix gives the sandbox an identifier of its own, so its authorization is told apart
    // from the one for the real service.
    return staticIntegrationIdentifier() + (sandbox ? QStringLiteral("_sandbox") : QString());
}

ZTOAuth2Configuration ZTFreeAgentIntegration::configuration(bool sandbox)
{
    const QString base =
        QStringLiteral("https://") + (sandbox ? sandboxAPIHost : productionAPIHost);
    ZTOAuth2Configuration configuration(QUrl(base + QStringLiteral("/v2/approve_app")), kClientID,
        authenticationIdentifier(sandbox), kRedirectionScheme, kClientSecret,
        QUrl(base + QStringLiteral("/v2/token_endpoint")));
    // The client's ID and secret go to the token endpoint in an HTTP basic header instead of in
    // the form body.
    configuration.setClientAuthentication(ZTOAuth2Configuration::ClientAuthentication::httpBasic);
    return configuration;
}

QString ZTFreeAgentIntegration::authenticationIdentifier() const
{
    return authenticationIdentifier(ZTAppSetup::isTestingMode());
}

ZTOAuth2Configuration ZTFreeAgentIntegration::authenticationConfiguration() const
{
    return configuration(ZTAppSetup::isTestingMode());
}

ZTIntegrationError ZTFreeAgentIntegration::notAuthorizedError() const
{
    return ZTIntegrationErrorWithFailureReason(ZTLocalized(QStringLiteral(
        "You haven't authorized this account with FreeAgent. Edit this account and press the "
        "Authorize button.")));
}

ZTIntegrationSettings ZTFreeAgentIntegration::settings() const
{
    // This value decides more than the look of the tree: it also sets which ID field holds the
    // project and which the task. Loading and posting therefore have to see the same value.
    static const ZTIntegrationSettings table {
        {.key = includesContactsInProjectHierarchy.key,
            .storedKey = ZTFreeAgentIncludesContactsInProjectHierarchyKey,
            .defaultValue = true,
            .kind = ZTIntegrationSetting::Kind::boolean,
            .caption = QStringLiteral("Group projects by contact")},
    };
    return table;
}

// The API host itself: the connectivity probe and the address form name the
// server the requests go to.
QString ZTFreeAgentIntegration::hardcodedAddress() const
{
    return APIHost();
}

void ZTFreeAgentIntegration::throwIfNotAuthorized(const ZTDownloadCenter &center) const
{
    // The token could not be renewed, or the service refused it after its renewal
    // (revoked): only a new authorization helps.
    const auto &error = center.lastError();
    if ((error && error->kind() == ZTDownloadCenterError::Kind::notAuthorized)
        || center.lastStatusCode() == 401)
        throw notAuthorizedError();
}

QVariantMap ZTFreeAgentIntegration::getObjectAtURL(const std::optional<QUrl> &url)
{
    // The error and the status examined below belong to this object, so the download, the check
    // and the parsing must share it.
    const auto center = downloadCenter();
    const auto reply = center->download(url);
    // Comes before the parsing: otherwise a 401 would be reported as a bad reply, without the
    // advice to authorize again.
    throwIfNotAuthorized(*center);
    return ZTServiceReply::jsonDictionary(
        *center, reply, invalidResponseError(), {}, errorMessage());
}

void ZTFreeAgentIntegration::checkPermissionsLevel()
{
    const QVariantMap reply = getObjectAtURL(requestURL(QStringLiteral("/v2/users/me")));
    // A reply without a level counts as level 0 and is refused below.
    const qint64 level =
        ZTDictionary::integerForKeyPath(reply, QStringLiteral("[user][permission_level]"))
            .value_or(0);
    // Level 3 is the lowest that passes.
    if (level <= 2)
        throw ZTIntegrationErrorWithFailureReason(
            ZTLocalized(QStringLiteral("You haven't set the API permission high enough for Vek. "
                                       "It has to be set to Contacts & Projects or higher.")));
}

// The service names a user by URL, and this URL goes into the timeslip's "user" field as it is. A
// missing one throws before anything is posted.
QString ZTFreeAgentIntegration::getUserID()
{
    const QVariantMap reply = getObjectAtURL(requestURL(QStringLiteral("/v2/users/me")));
    const auto url = ZTDictionary::stringForKeyPath(reply, QStringLiteral("[user][url]"));
    if (!url || url->isEmpty()) {
        ZT_LOG(QLatin1String("Can't find user ID in ") + printed(reply));
        throw ZTIntegrationErrorWithFailureReason(
            ZTLocalized(QStringLiteral("Cannot find user ID.")));
    }
    return *url;
}

QList<ZTIntegrationProjectPtr> ZTFreeAgentIntegration::loadRemoteProjects()
{
    ZT_LOG(QStringLiteral("Synchronization begins."));
    // The destructor writes the closing log line on each way out, including an error thrown in the
    // middle of the load.
    struct Ended {
        ~Ended() { ZT_LOG(QStringLiteral("Synchronization ended.")); }
    } ended;
    if (setting(includesContactsInProjectHierarchy)) {
        ZT_LOG(QStringLiteral("Synchronizing with clients."));
        return synchronizeWithClients();
    }
    ZT_LOG(QStringLiteral("Synchronizing project only."));
    return synchronizeProjectsOnly();
}

// Gives the contacts in the order of the pages, one node per URL and still without children.
// synchronizeWithClients fills them and drops those that stay empty.
QList<ZTIntegrationProjectPtr> ZTFreeAgentIntegration::loadAllClients()
{
    const auto self = shared_from_this();
    QList<ZTIntegrationProjectPtr> clients;
    QSet<QString> taken;
    walkPages([&](qint64 page) {
        ZT_LOG(QLatin1String("Loading page n\u00ba ") + ZTPOSIXFormat::integer(page)
            + QLatin1String(" of clients"));
        // Asked once, ahead of the first contacts request, so that too low a permission is
        // reported by its own message and not as a failed listing.
        if (page == 1)
            checkPermissionsLevel();
        const QVariantMap reply = getObjectAtURL(requestURL(QStringLiteral("/v2/contacts"),
            {{QStringLiteral("page"), ZTPOSIXFormat::integer(page)},
                {QStringLiteral("per_page"), kPageSize}}));
        ZTPager::Page read;
        for (const QVariantMap &contact :
            requiredList(reply, QStringLiteral("contacts"), QStringLiteral("No clients in "),
                QStringLiteral("Response contains no clients."))) {
            auto name = text(contact, QStringLiteral("organisation_name"));
            // Without an organisation the person's names are used: both joined by a blank, or
            // whichever one exists. With neither, the contact is skipped.
            if (!name) {
                const auto first = text(contact, QStringLiteral("first_name"));
                const auto last = text(contact, QStringLiteral("last_name"));
                if (first && last)
                    name = *first + QLatin1Char(' ') + *last;
                else
                    name = first ? first : last;
            }
            const auto url = text(contact, QStringLiteral("url"));
            if (!name || !url) {
                ZT_LOG(QLatin1String("No name or URL in ") + printed(contact));
                continue;
            }
            // Only usable contacts are counted here, unlike in the walks over projects and tasks,
            // which count whatever the page holds.
            ++read.itemCount;
            // Noted before the test for repeats, so that the pager also learns of URLs already
            // seen and can tell that a page brought nothing new.
            read.identifiers.append(*url);
            // A page that shifted while we walked repeats contacts already taken.
            if (taken.contains(*url))
                continue;
            taken.insert(*url);
            // The URL is the project ID because a project names its contact by that URL, and
            // synchronizeWithClients compares the two.
            auto node = ZTIntegrationProject::create(*name, *url);
            node->setIntegration(self);
            clients.append(node);
        }
        // A page without a usable contact ends the list.
        if (read.itemCount == 0)
            ZT_LOG(QLatin1String("Loaded ") + ZTPOSIXFormat::integer(clients.size())
                + QLatin1String(" clients."));
        return read;
    });
    return clients;
}

// Hands over each project that has a name and a URL, page by page, while the walk is still
// running. Repeats are not filtered here: both callers keep a set of the URLs they have taken. The
// callback may send requests of its own, and an error it throws ends the walk.
void ZTFreeAgentIntegration::loadProjects(
    const std::function<void(const QString &name, const QString &url, const QVariantMap &project)>
        &visit)
{
    walkPages([&](qint64 page) {
        const QString pageText = ZTPOSIXFormat::integer(page);
        ZT_LOG(QLatin1String("Loading page n\u00ba ") + pageText + QLatin1String(" of projects."));
        const QVariantMap reply = getObjectAtURL(requestURL(QStringLiteral("/v2/projects"),
            {{QStringLiteral("view"), QStringLiteral("active")}, {QStringLiteral("page"), pageText},
                {QStringLiteral("per_page"), kPageSize}}));
        const QList<QVariantMap> projects = requiredList(reply, QStringLiteral("projects"),
            QStringLiteral("Can't find projects in "),
            QStringLiteral("Can't find projects in response. Make sure you have enabled API "
                           "access in FreeAgent's settings."));
        ZTPager::Page read;
        // Counts the elements as sent, before those without a name or URL are skipped, so a single
        // bad element does not make a page look empty.
        read.itemCount = projects.size();
        if (projects.isEmpty()) {
            ZT_LOG(QLatin1String("Page n\u00ba ") + pageText
                + QLatin1String(" contains no projects."));
            return read;
        }
        ZT_LOG(
            QLatin1String("Got project list: ") + printed(reply.value(QStringLiteral("projects"))));
        for (const QVariantMap &project : projects) {
            const auto name = text(project, QStringLiteral("name"));
            const auto url = text(project, QStringLiteral("url"));
            if (!name || !url) {
                ZT_LOG(QLatin1String("No name or URL in ") + printed(project));
                continue;
            }
            // Recorded before the visit, since the callback may pass over the project as a repeat.
            read.identifiers.append(*url);
            visit(*name, *url, project);
        }
        return read;
    });
}

QList<ZTIntegrationProjectPtr> ZTFreeAgentIntegration::synchronizeWithClients()
{
    const auto self = shared_from_this();
    // The contacts have to be complete before the first project is visited, because its owner is
    // looked up among them.
    const QList<ZTIntegrationProjectPtr> clients = loadAllClients();
    const auto unassigned = ZTIntegrationProject::create(
        ZTLocalized(QStringLiteral("No Client Assigned")), kNoClientAssignedID);
    unassigned->setIntegration(self);

    QSet<QString> taken;
    loadProjects([&](const QString &name, const QString &url, const QVariantMap &project) {
        // A page that shifted while we walked repeats projects already taken.
        if (taken.contains(url))
            return;
        // Marked as taken before the tasks are loaded, so a repeated project costs no second round
        // of task requests, even if it turns out to have no tasks.
        taken.insert(url);
        // This default stays when the project names no contact, and also when it names one that is
        // not in the list, such as a contact skipped for lack of a name.
        ZTIntegrationProjectPtr owner = unassigned;
        if (const auto contact = text(project, QStringLiteral("contact"))) {
            for (const auto &client : clients) {
                if (client->projectID() == *contact) {
                    owner = client;
                    break;
                }
            }
        }
        // The owner's URL goes first and the project's own second. With contact 5, project 7 and
        // task 9, the project node holds contacts/5 and projects/7; its task repeats both and adds
        // tasks/9 as additional ID.
        auto node = ZTIntegrationProject::create(name, owner->projectID(), url);
        node->setIntegration(self);
        // The tasks are loaded before the node is attached, since a project without active tasks
        // is to be left out.
        loadTasksForProject(*node);
        if (node->hasSubprojects())
            owner->addSubproject(node);
    });

    // Contacts keep their loading order, those without a listed project fall away, and the group
    // without a contact comes last.
    QList<ZTIntegrationProjectPtr> result;
    for (const auto &client : clients) {
        if (client->hasSubprojects())
            result.append(client);
    }
    if (unassigned->hasSubprojects())
        result.append(unassigned);
    return result;
}

QList<ZTIntegrationProjectPtr> ZTFreeAgentIntegration::synchronizeProjectsOnly()
{
    // The contacts are not loaded on this path, so the check that loadAllClients makes has to be
    // made here.
    checkPermissionsLevel();
    const auto self = shared_from_this();
    QList<ZTIntegrationProjectPtr> result;
    QSet<QString> taken;
    loadProjects([&](const QString &name, const QString &url, const QVariantMap &) {
        if (taken.contains(url))
            return;
        taken.insert(url);
        // Here the project's URL is the project ID and there is no subproject ID.
        // loadTasksForProject recognizes the flat tree by that absence.
        auto node = ZTIntegrationProject::create(name, url);
        node->setIntegration(self);
        loadTasksForProject(*node);
        if (node->hasSubprojects())
            result.append(node);
    });
    return result;
}

// Works for both trees and tells them apart by the subproject ID of the node it is given. Only
// active tasks become children; the caller then uses hasSubprojects to decide whether the project
// is listed.
void ZTFreeAgentIntegration::loadTasksForProject(ZTIntegrationProject &project)
{
    const auto self = shared_from_this();
    // With contacts the project's URL is the subproject ID; in the flat tree it is the project ID.
    const QString projectURL = project.subprojectID().value_or(project.projectID());
    // The request takes the last path segment: ".../projects/7" gives "7".
    const QString number = projectURL.split(QLatin1Char('/')).last();
    const QString name = project.name();
    QSet<QString> taken;
    walkPages([&](qint64 page) {
        const QString pageText = ZTPOSIXFormat::integer(page);
        ZT_LOG(QLatin1String("Loading page n\u00ba ") + pageText
            + QLatin1String(" of tasks for project ") + name + QLatin1Char('.'));
        const QVariantMap reply = getObjectAtURL(requestURL(QStringLiteral("/v2/tasks"),
            {{QStringLiteral("project"), number}, {QStringLiteral("page"), pageText},
                {QStringLiteral("per_page"), kPageSize}}));
        const QList<QVariantMap> tasks = requiredList(reply, QStringLiteral("tasks"),
            QStringLiteral("No tasks in "), QStringLiteral("Response contains no tasks."));
        ZTPager::Page read;
        // Inactive tasks count as well, so a page that holds nothing else is not mistaken for the
        // end of the list.
        read.itemCount = tasks.size();
        if (tasks.isEmpty()) {
            ZT_LOG(
                QLatin1String("Page n\u00ba ") + pageText + QLatin1String(" contains no tasks."));
            ZT_LOG(QLatin1String("Done loading tasks for ") + name + QLatin1String(": ")
                + ZTPOSIXFormat::integer(project.subprojects().size()) + QLatin1String(" tasks."));
            return read;
        }
        ZT_LOG(QLatin1String("Got task list page ") + pageText + QLatin1String(" for ") + name
            + QLatin1String(": ") + printed(reply.value(QStringLiteral("tasks"))));
        QList<ZTIntegrationProjectPtr> nodes;
        for (const QVariantMap &task : tasks) {
            const auto taskName = text(task, QStringLiteral("name"));
            const auto status = text(task, QStringLiteral("status"));
            const auto url = text(task, QStringLiteral("url"));
            if (!taskName || !status || !url) {
                ZT_LOG(
                    QLatin1String("taskDict is missing required information - ") + printed(task));
                continue;
            }
            // Inactive tasks are recorded too: the URLs show the pager that the page was new, even
            // when none of its tasks is kept.
            read.identifiers.append(*url);
            if (*status != QLatin1String("Active")) {
                ZT_LOG(QLatin1String("Skipping task ") + *taskName
                    + QLatin1String(" as its status isn't active (") + *status + QLatin1Char(')'));
                continue;
            }
            if (taken.contains(*url))
                continue;
            taken.insert(*url);
            ZTIntegrationProjectPtr node;
            // In the flat tree the task's URL fits into the subproject ID. With contacts that
            // field already holds the project, so the task moves to the additional ID.
            if (!project.subprojectID()) {
                node = ZTIntegrationProject::create(*taskName, project.projectID(), *url);
            } else {
                node = ZTIntegrationProject::create(
                    *taskName, project.projectID(), project.subprojectID());
                node->setAdditionalID(*url);
            }
            node->setIntegration(self);
            nodes.append(node);
        }
        // Added page by page, so the total logged at the empty last page covers the pages before
        // it.
        project.addSubprojectsFromArray(nodes);
        return read;
    });
}

// In the flat tree a subproject ID marks a task. With contacts a project node has one too, and
// postTime tests the additional ID to tell the two apart.
ZTPostableNodes ZTFreeAgentIntegration::postableNodes() const
{
    return {.required = {ZTPostableNodes::ID::subproject},
        .reason = ZTLocalized(QStringLiteral(
            "The project you are posting to doesn't have a task ID (subproject ID)."))};
}

void ZTFreeAgentIntegration::postTime(ZTIntegrationProject &project)
{
    const quint64 total = project.time();
    // No time means no timeslip, and the service is not contacted.
    if (total == 0)
        return;
    // Read once and handed on, so that the check below and all timeslips of this post use the same
    // layout of IDs.
    const bool withContacts = setting(includesContactsInProjectHierarchy);
    // A project node of the contacts hierarchy has its own reason, which one
    // declaration of the postable nodes cannot give beside the other.
    if (withContacts && !project.additionalID())
        throw ZTIntegrationCannotPostError(ZTLocalized(QStringLiteral(
            "The project you are posting to doesn't have a task ID (additional ID).")));
    // A timeslip holds a day at most. Each is a step of its own: one the service
    // took is never sent again when the post is tried again.
    const auto step = [](int day) { return QStringLiteral("timeslip %1").arg(day); };
    // What the service took of an earlier, partial post. Less time now than that
    // cannot be posted: timeslips are never taken back from here.
    const auto held = [&] {
        // Adds up the recorded steps from day 1 to the first one missing. This works because the
        // loop below performs them in order and stops at a failure, leaving no gaps. Results of
        // "86400" and "3600" give 90000 s. A negative number counts as 0 and an unreadable one as
        // a whole day.
        quint64 seconds = 0;
        for (int day = 1;; ++day) {
            const auto taken = project.postingSteps().result(step(day));
            if (!taken)
                return seconds;
            // A step recorded without its seconds was a whole day: only a post's
            // last timeslip is shorter, and with it the post was done.
            seconds +=
                quint64(std::max<qint64>(0, ZTPOSIXFormat::parseInteger(*taken).value_or(kDay)));
        }
    };
    // Equal amounts pass, and the loop then finds its steps already done. With 86400 s held and
    // 50000 s tracked now, the post is refused before anything is sent.
    if (const quint64 before = held(); before > total) {
        ZT_LOG(QStringLiteral("FreeAgent holds %1 s of an earlier post; %2 s are tracked.")
                   .arg(before)
                   .arg(total));
        throw ZTIntegrationCannotPostError(ZTLocalized(
            QStringLiteral("FreeAgent already holds %@ from an earlier post of '%@', more than "
                           "the %@ tracked now. Vek cannot take time back: correct the "
                           "timeslips in FreeAgent. The time stays on the project."),
            {ZTTime::timeString(before), project.shownName(), ZTTime::timeString(total)}));
    }
    try {
        int day = 1;
        // 200000 s become timeslips of 86400, 86400 and 27200 s. Since the cuts fall on whole
        // days, a step taken earlier still matches its place when more time has been tracked
        // since.
        for (qint64 remaining = qint64(total); remaining > 0; ++day) {
            const qint64 chunk = std::min(remaining, kDay);
            project.postingSteps().perform(step(day), [&] {
                postTimeslip(chunk, project, withContacts);
                // The step's recorded result is its length in seconds, which held() parses on a
                // later attempt.
                return QString::number(chunk);
            });
            // Also subtracted for a step that was skipped as already taken, so the remainder
            // covers only what is still to be sent.
            remaining -= chunk;
        }
    } catch (const ZTIntegrationError &error) {
        // The days already taken stay at the service: the user is told, so the
        // failure is not read as none of the time having gone.
        const quint64 taken = held();
        // If nothing was taken there is nothing to add, and a cancellation by the user must stay
        // recognizable as one. Both go on unchanged.
        if (taken == 0 || error.code() == ZTIntegrationUserCancelledErrorCode)
            throw;
        throw error.addingSentence(ZTLocalized(
            QStringLiteral("FreeAgent took %@ of the %@ in timeslips before this one; they are "
                           "not sent again."),
            {ZTTime::timeString(taken), ZTTime::timeString(total)}));
    }
}

// Sends one timeslip of at most a day. It first asks the service for the user's URL, so each
// timeslip costs two requests. It returns only when the service has taken the timeslip and throws
// otherwise, which keeps the calling step from being recorded.
void ZTFreeAgentIntegration::postTimeslip(
    qint64 seconds, const ZTIntegrationProject &project, bool withContacts)
{
    ZT_LOG(QStringLiteral("Preparing to post."));
    // Seven decimals keep single seconds apart: 5400 s give "1.5000000" and 100 s give
    // "0.0277778".
    const QString hours = ZTPOSIXFormat::fixed(double(seconds) / 3600.0, 7);
    QString comment = project.lastEntryTitle();
    // Every "%@" in the title is replaced by the hours of this timeslip, not by the total. A post
    // split over several days thus gets a comment with its own figure in each.
    comment.replace(QLatin1String("%@"), hours);

    const auto center = downloadCenter(); // not authorized: nothing is sent
    if (const auto clientAccount = account())
        ZT_LOG(QLatin1String("Account ") + clientAccount->identifier());
    const QString user = getUserID();

    // With contacts the task is the additional ID and the project the subproject ID; in the flat
    // tree they are the subproject ID and the project ID. The contact is not sent. The checks made
    // before the post ensure that the task field is filled.
    const QVariantMap timeslip {{QStringLiteral("hours"), hours},
        {QStringLiteral("dated_on"),
            ZTPOSIXFormat::formatDate(ZTClock::now(), QStringLiteral("yyyy-MM-dd'T'HH:mm:ssZ"))},
        {QStringLiteral("task"),
            withContacts ? project.additionalID().value_or(QString())
                         : project.subprojectID().value_or(QString())},
        {QStringLiteral("project"),
            withContacts ? project.subprojectID().value_or(QString()) : project.projectID()},
        {QStringLiteral("user"), user}, {QStringLiteral("comment"), comment}};
    const QVariantMap body {{QStringLiteral("timeslip"), timeslip}};
    ZT_LOG(QLatin1String("Will be posting ") + printed(body));

    try {
        const ZTHTTPResponse reply = ZTServiceReply::send(
            *center, requestURL(QStringLiteral("/v2/timeslips")),
            [&](ZTURLRequest &request) {
                request.setJSONBody(body);
                request.setHTTPMethod(QStringLiteral("POST"));
                request.addJSONAcceptToHeader();
                request.addJSONContentToHeader();
                // The request relies on its authorization alone; cookies kept from other exchanges
                // stay out of it.
                request.setSendsStoredCookies(false);
            },
            ZTIntegrationGenericTimePostingError(), errorMessage(),
            // Taken when the reply has "timeslip", and under an error status only with
            // a value; another 2xx is uncertain.
            // Refused when the reply carries "errors" instead.
            ZTServiceReply::jsonEntry(
                QStringLiteral("[timeslip]"), ZTServiceReply::jsonHas(QStringLiteral("[errors]"))));
        ZT_LOG(QLatin1String("Got response ") + reply.text());
    } catch (const ZTIntegrationError &) {
        // A lost authorization replaces the error caught here with the advice to authorize again.
        // For other causes the call returns, and the original error goes on to postTime, which may
        // add what was already taken.
        throwIfNotAuthorized(*center);
        throw;
    }
}
