/*
 * Lists work items as projects with tasks, and posts hours to a task or to an hour type, all under
 * a session opened by signing in. session() returns the cached session or opens one, withSession()
 * runs a piece of work with it, and authorize() adds its ID to the request. A load fetches its
 * lists within one withSession() call, builds the tree without further requests and then signs
 * out. A post leaves its session cached for the next call. Hour types hang under a node with a
 * fixed project ID, by which postTime() tells them from tasks.
 */
#include "ZTAtTaskIntegration.h"

#include "core/integrations/ZTIntegrationError.h"
#include "core/integrations/ZTServiceReply.h"
#include "core/integrations/ZTUsernamePasswordAuthentication.h"
#include "core/integrations/helper/ZTPostedTime.h"

#include "ztcore/ZTClock.h"
#include "ztcore/ZTDictionary.h"
#include "ztcore/ZTLog.h"
#include "ztcore/ZTPOSIXFormat.h"

#include <QHash>

// The resolution matches the two decimals of the hours in postTime(): the smallest step is 0.01 h,
// or 36 s.
ZT_REGISTER_INTEGRATION(ZTAtTaskIntegration,
    .authenticationType = ZTAuthenticationType::usernamePassword,
    .SSLSupport = ZTSSLSupport::optional, .addressPlaceholder = "yourcompany.attask-ondemand.com",
    .setupForm = "AtTask",
    .postedTimeResolution = ZTTimeResolution::hundredthsOfAnHour());

namespace {

// Names the cached session value. That value is a map, and the next two keys are its fields.
const QString kSessionKey = QStringLiteral("session");
const QString kSessionIDKey = QStringLiteral("sessionID");
const QString kOpenedAtKey = QStringLiteral("openedAt");
// A session is taken for an hour after its sign-in, then ended and opened anew.
constexpr qint64 kSessionLifetime = 3600;
// Lists come whole: the service's largest answer, no paging.
const QString kLimit = QStringLiteral("999");

// The service explains a refusal in "error", under any status.
ZTServiceReply::MessageReader errorMessage()
{
    return ZTServiceReply::jsonMessage({QStringLiteral("[error][message]")});
}

ZTServiceReply::Predicate refusal()
{
    // Sign-in and the list requests pass this on, so that a reply with status 200 but an "error"
    // in its body is not taken for a result.
    return ZTServiceReply::jsonHas(QStringLiteral("[error]"));
}

std::optional<QString> text(const QVariantMap &dictionary, const QString &key)
{
    // Strict about the type: a number is not turned into text but counts as missing. An empty text
    // is let through, unlike in identifier().
    const QVariant value = dictionary.value(key);
    if (value.typeId() != QMetaType::QString)
        return std::nullopt;
    return value.toString();
}

// An id as text, a number in decimal; an empty one names nothing.
std::optional<QString> identifier(const QVariantMap &dictionary)
{
    // The number 12 and the text "12" both give "12", so IDs can be compared and used as hash keys
    // whichever way they arrive.
    auto value = ZTDictionary::stringForKeyPath(dictionary, QStringLiteral("[ID]"));
    if (!value || value->isEmpty())
        return std::nullopt;
    return value;
}

// The answer is a JSON object, whatever it holds.
bool isJSONObject(const ZTHTTPResponse &reply)
{
    // An empty object is enough, while an array or a body that is not JSON is not.
    const auto root = ZTDownloadCenter::parseJSON(reply.body());
    return root && root->typeId() == QMetaType::QVariantMap;
}

} // namespace

ZTIntegrationSettings ZTAtTaskIntegration::settings() const
{
    // A new account takes the work items only; an entry without the key was
    // written when the General Hours were always loaded.
    static const ZTIntegrationSettings table {
        {.key = synchronizeAllTasks.key,
            .storedKey = ZTAtTaskSynchronizeAllTasksKey,
            .defaultValue = true,
            .kind = ZTIntegrationSetting::Kind::boolean,
            .caption = QStringLiteral("Synchronize all tasks")},
    };
    return table;
}

// Returns the ID together with the time of sign-in, not the bare ID, because session() needs the
// time to work out the age.
QVariant ZTAtTaskIntegration::signIn()
{
    const auto credential = usernamePasswordAuthentication();
    const QVariantMap reply = ZTServiceReply::jsonDictionary(
        *downloadCenter(),
        requestURL(QStringLiteral("/attask/api/login"),
            {{QStringLiteral("username"), credential->username()},
                {QStringLiteral("password"), credential->password()}}),
        [&](ZTURLRequest &request) { request.setHTTPMethod(QStringLiteral("POST")); },
        ZTIntegrationErrorWithFailureReason(QStringLiteral("Cannot sign in.")), {}, errorMessage(),
        refusal());
    const auto sessionID =
        ZTDictionary::stringForKeyPath(reply, QStringLiteral("[data][sessionID]"));
    // Throwing here keeps a session without an ID from being returned to session() as a usable
    // one.
    if (!sessionID || sessionID->isEmpty()) {
        ZT_LOG(QLatin1String("Can't find session ID in ") + ZTDictionary::description(reply));
        throw ZTIntegrationErrorWithFailureReason(QStringLiteral("Invalid sign in response."));
    }
    return QVariantMap {{kSessionIDKey, *sessionID}, {kOpenedAtKey, ZTClock::now()}};
}

void ZTAtTaskIntegration::signOut(const Session &session)
{
    // Dropped first, so no other call takes a session that is ending.
    dropSessionValue(kSessionKey, session.cached);
    // Whatever the answer, the session is gone for this account.
    downloadCenter()->download(requestURL(QStringLiteral("/attask/api/logout"),
                                   {{QStringLiteral("sessionID"), session.identifier}}),
        [&](ZTURLRequest &request) {
            request.setHTTPMethod(QStringLiteral("POST"));
            // This request does not pass through authorize(), so the ID has to be masked here too.
            request.addSecret(session.identifier);
        });
}

ZTAtTaskIntegration::Session ZTAtTaskIntegration::session()
{
    // This first lookup only reads the cache and does not sign in. A session past its age is
    // signed out, which also drops it from the cache, so the second lookup below finds none and
    // opens a new one.
    if (const auto cached = sessionValue(kSessionKey)) {
        const QVariantMap values = cached->toMap();
        // The age is in milliseconds, hence the factor of 1000 below. A session opened at 10:00:00
        // is still taken at exactly 11:00:00 and is ended from one millisecond later.
        const qint64 age = values.value(kOpenedAtKey).toDateTime().msecsTo(ZTClock::now());
        if (age > kSessionLifetime * 1000)
            signOut({*cached, values.value(kSessionIDKey).toString()});
    }
    const QVariant cached = sessionValue(kSessionKey, [this] { return signIn(); });
    // The cached value is returned beside the ID because signOut() needs it to drop the session.
    return {cached, cached.toMap().value(kSessionIDKey).toString()};
}

void ZTAtTaskIntegration::withSession(const std::function<void(const Session &)> &request)
{
    // Ended by the service, or by a load that finished while this call used it.
    withSessionValues({kSessionKey}, [&] { request(session()); });
}

void ZTAtTaskIntegration::authorize(ZTURLRequest &request, const Session &session) const
{
    // The session is kept with its opening time, so it cannot be declared as a
    // secret session value: its ID is masked here.
    request.addSecret(session.identifier);
    request.setAcceptType(ZTURLRequest::ContentType::json);
    request.setContentType(ZTURLRequest::ContentType::json);
    // The ID also goes into a header, besides the "sessionID" query item that objectsAt() and
    // postTime() add themselves.
    request.setHeader(QStringLiteral("SessionID"), session.identifier);
}

QList<QVariantMap> ZTAtTaskIntegration::objectsAt(
    const Session &session, const QString &path, QueryItems query)
{
    // The query was passed by value, so these additions do not reach the caller's list.
    query.append({QStringLiteral("sessionID"), session.identifier});
    query.append({QStringLiteral("$$LIMIT"), kLimit});
    const auto url = requestURL(path, query);
    ZT_LOG(QLatin1String("Will be getting objects from url ")
        + (url ? ZTDownloadCenter::loggableURL(*url) : QStringLiteral("(no URL)")));
    const QVariantMap reply = ZTServiceReply::jsonDictionary(
        *downloadCenter(), url, [&](ZTURLRequest &request) { authorize(request, session); },
        ZTIntegrationNoConnectionError(),
        ZTServiceReply::Required::listAt(QStringLiteral("[data]")), errorMessage(), refusal());
    const auto objects =
        ZTDictionary::arrayOfDictionariesForKeyPath(reply, QStringLiteral("[data]"));
    ZT_LOG(QLatin1String("Received data: ")
        + ZTDictionary::description(reply.value(QStringLiteral("data"))));
    // If the lookup above gave nothing, the caller gets an empty list and not an error.
    return objects.value_or(QList<QVariantMap>());
}

// Groups the flat list by project, in order of first appearance. Items A of project 1, B of
// project 2 and C of project 1 give project 1 with A and C, then project 2 with B. An item that
// lacks its project, its name or an ID is logged and skipped, and the rest still load.
QList<ZTIntegrationProjectPtr> ZTAtTaskIntegration::workItemTree(
    const QList<QVariantMap> &workItems)
{
    const auto self = shared_from_this();
    QList<ZTIntegrationProjectPtr> projects;
    // Finds a project already made for an earlier item. The list beside it is what keeps the
    // order, which a hash does not.
    QHash<QString, ZTIntegrationProjectPtr> projectsByID;
    for (const QVariantMap &item : workItems) {
        const QVariant projectValue = item.value(QStringLiteral("project"));
        if (projectValue.typeId() != QMetaType::QVariantMap) {
            ZT_LOG(QLatin1String("Can't find projectDict in ") + ZTDictionary::description(item));
            continue;
        }
        const QVariantMap projectDictionary = projectValue.toMap();
        const auto name = text(item, QStringLiteral("name"));
        const auto projectID = identifier(projectDictionary);
        const auto taskID = identifier(item);
        if (!name || !projectID || !taskID) {
            ZT_LOG(QLatin1String("Can't find name, projectID, or subprojectID in ")
                + ZTDictionary::description(item));
            continue;
        }
        ZTIntegrationProjectPtr parent = projectsByID.value(*projectID);
        if (!parent) {
            // Needed only when the project is first met. If this item lacks the project's name, a
            // later item that has it can still create the project.
            const auto projectName = text(projectDictionary, QStringLiteral("name"));
            if (!projectName) {
                ZT_LOG(QLatin1String("Can't find project name in ")
                    + ZTDictionary::description(projectDictionary));
                continue;
            }
            // The item has passed its checks by now and its task is added below, so no project in
            // the result is without a task.
            parent = ZTIntegrationProject::create(*projectName, *projectID);
            parent->setIntegration(self);
            projectsByID.insert(*projectID, parent);
            projects.append(parent);
        }
        auto task = ZTIntegrationProject::create(*name, *projectID, *taskID);
        task->setIntegration(self);
        parent->addSubproject(task);
    }
    return projects;
}

// Each hour type gets the same fixed project ID as the node itself and its own ID as subproject
// ID, which is the pair postTime() reads.
ZTIntegrationProjectPtr ZTAtTaskIntegration::generalHours(const QList<QVariantMap> &hourTypes)
{
    auto node =
        ZTIntegrationProject::create(QStringLiteral("General Hours"), ZTAtTaskGeneralHoursID);
    node->setIntegration(shared_from_this());
    for (const QVariantMap &hourType : hourTypes) {
        const auto name = text(hourType, QStringLiteral("name"));
        const auto hourTypeID = identifier(hourType);
        if (!name || !hourTypeID) {
            ZT_LOG(QLatin1String("genHourDict is missing name or ID: ")
                + ZTDictionary::description(hourType));
            continue;
        }
        node->addSubproject(
            ZTIntegrationProject::create(*name, ZTAtTaskGeneralHoursID, *hourTypeID));
    }
    // Null tells the load to append nothing, so the node does not show up without an hour type.
    if (node->subprojects().isEmpty())
        return nullptr;
    return node;
}

QList<ZTIntegrationProjectPtr> ZTAtTaskIntegration::loadRemoteProjects()
{
    const bool allTasks = setting(synchronizeAllTasks);
    ZT_LOG(allTasks ? QStringLiteral("Synchronizing all tasks.")
                    : QStringLiteral("Synchronizing assigned tasks."));
    // Declared outside the callback because the tree is built and the session ended after it
    // returns. The callback assigns to these and does not append, so another run would replace the
    // results of the one before.
    Session used;
    QList<QVariantMap> workItems;
    QList<QVariantMap> hourTypes;
    withSession([&](const Session &session) {
        used = session;
        // The "project" field has to be asked for: workItemTree() skips an item that comes without
        // it.
        workItems = objectsAt(session, QStringLiteral("/attask/api/work/myWork"),
            {{QStringLiteral("fields"), QStringLiteral("project,status,priority")}});
        // The same condition guards the use of the hour types below, which are left unfetched when
        // all tasks are synchronized.
        if (!allTasks)
            hourTypes = objectsAt(session, QStringLiteral("/attask/api/hourt/search"), {});
    });
    QList<ZTIntegrationProjectPtr> projects = workItemTree(workItems);
    if (!allTasks) {
        if (auto node = generalHours(hourTypes))
            projects.append(node);
    }
    // Ends the session noted in the callback. Calling session() here instead could open a new one
    // just to close it.
    signOut(used);
    return projects;
}

void ZTAtTaskIntegration::postTime(ZTIntegrationProject &project)
{
    // Holds a task's ID or an hour type's ID, depending on the node. With subproject ID 8, a node
    // under the General Hours sends "hourTypeID" 8, and one under a project sends "taskID" 8.
    const QString subprojectID = project.subprojectID().value_or(QString());
    // An hour type's hours are general hours: they belong to no task.
    const QString target = project.projectID() == ZTAtTaskGeneralHoursID
        ? QStringLiteral("hourTypeID")
        : QStringLiteral("taskID");
    // Worked out before the session is taken, so each run of the callback posts the same values;
    // 5400 s give "1.50".
    const QString hours = ZTPOSIXFormat::fixed(ZTPostedTime::hours(project), 2);
    const QString description = project.lastEntryTitle();
    withSession([&](const Session &session) {
        // The whole entry travels in the query items of the URL; no body is set on the request.
        const ZTHTTPResponse reply = ZTServiceReply::send(*downloadCenter(),
            requestURL(QStringLiteral("/attask/api/hour/"),
                {{QStringLiteral("sessionID"), session.identifier},
                    {QStringLiteral("hours"), hours}, {target, subprojectID},
                    {QStringLiteral("description"), description}}),
            [&](ZTURLRequest &request) {
                request.setHTTPMethod(QStringLiteral("POST"));
                authorize(request, session);
            },
            ZTIntegrationGenericTimePostingError(), errorMessage(),
            // Any 2xx carrying a JSON object is taken, whatever it holds; another 2xx is
            // uncertain.
            {.confirms = isJSONObject});
        ZT_LOG(QLatin1String("Response ") + reply.text());
    });
}

ZTPostableNodes ZTAtTaskIntegration::postableNodes() const
{
    // A project and the General Hours node itself name no task or hour type.
    return {.required = {ZTPostableNodes::ID::subproject},
        .reason = QStringLiteral("Time can only be posted to a task or an hour type.")};
}
