/*
 * Builds a tree of projects, tasks and work types from an Intervals account and posts worked time
 * to its leaves. The projects are fetched first, then the work types and the user's open tasks for
 * each one, all through load(), which adds the token and the error texts. A leaf holds the three
 * ids that a time entry needs, and postTime() reads them back from it. The user's own person id is
 * needed both to filter tasks and to post; it is kept as a session value and carried across runs
 * in the account's dictionary.
 */
#include "ZTIntervalsIntegration.h"

#include "core/integrations/ZTAPITokenAuthentication.h"
#include "core/integrations/ZTIntegrationError.h"
#include "core/integrations/ZTListReader.h"
#include "core/integrations/ZTServiceReply.h"
#include "core/integrations/helper/ZTPostedTime.h"

#include "ztcore/ZTClock.h"
#include "ztcore/ZTDictionary.h"
#include "ztcore/ZTLog.h"
#include "ztcore/ZTPOSIXFormat.h"
#include "ztcore/ZTXMLDocument.h"
#include "ztcore/ZTXMLElement.h"

// The resolution of hundredths of an hour has to agree with the two decimals that postTime()
// writes; change them together.
ZT_REGISTER_INTEGRATION(ZTIntervalsIntegration,
    .authenticationType = ZTAuthenticationType::apiToken, .SSLSupport = ZTSSLSupport::mandatory,
    .hardcodedAddress = "api.myintervals.com", .setupForm = "Intervals",
    .unlistedProjectsNote = ZTServiceTraits::projectsWithoutTasksNote,
    .postedTimeResolution = ZTTimeResolution::hundredthsOfAnHour());

namespace {

// The token is the Basic user name; the service reads no password, but one is needed.
const QString kFillerPassword = QStringLiteral("X");
// Lists come whole: the service's largest page.
const QString kLimit = QStringLiteral("999");
// Names the session value that personID() fills and that the two dictionary methods save and
// restore.
const QString kPersonIDSessionKey = QStringLiteral("personID");
const QString kRoot = QStringLiteral("intervals");

ZTServiceReply::MessageReader errorMessage()
{
    return ZTServiceReply::xmlMessage({QStringLiteral("intervals/error/message")});
}

} // namespace

ZTIntegrationSettings ZTIntervalsIntegration::settings() const
{
    // Built once, at the first call, and shared by every account of this kind, so it may hold only
    // defaults and captions, never an account's own values.
    static const ZTIntegrationSettings table {
        {.key = isBillable.key,
            .storedKey = ZTIntervalsBillableKey,
            .defaultValue = false,
            .kind = ZTIntegrationSetting::Kind::boolean,
            .caption = QStringLiteral("Billable")},
    };
    return table;
}

QVariantMap ZTIntervalsIntegration::dictionaryRepresentation() const
{
    QVariantMap dictionary = ZTAddressBasedIntegration::dictionaryRepresentation();
    // Only an id of the current token is written: one of a former token would book
    // time to its owner.
    const auto cached = sessionValue(kPersonIDSessionKey);
    // The key is removed, not just left alone, so that the result has no id without a session
    // value behind it, whatever the base class put into the map.
    if (cached)
        dictionary.insert(ZTIntervalsCachedUserIDKey, cached->toString());
    else
        dictionary.remove(ZTIntervalsCachedUserIDKey);
    return dictionary;
}

void ZTIntervalsIntegration::initWithDictionary(const QVariantMap &dictionary)
{
    // The base part is restored first and the person id is then set on top of the state it leaves.
    ZTAddressBasedIntegration::initWithDictionary(dictionary);
    // Kept as a session value, so a later change of the token drops it.
    const QVariant stored = dictionary.value(ZTIntervalsCachedUserIDKey);
    // A missing entry, or one that is not a string, is ignored; personID() then asks the service
    // when the id is first needed.
    if (stored.typeId() == QMetaType::QString)
        setSessionValue(kPersonIDSessionKey, stored.toString());
}

// Common path of the reading requests. The token goes in as the user name, the reply must have the
// root element "intervals", and the caller's error is the one to raise when the service gives
// nothing better.
ZTXMLDocument ZTIntervalsIntegration::load(const QString &path, const QueryItems &query,
    const QString &token, const ZTIntegrationError &error)
{
    return ZTServiceReply::xmlDocument(
        *downloadCenter(), requestURL(path, query),
        [&](ZTURLRequest &request) { request.setUsername(token, kFillerPassword); }, error, kRoot,
        errorMessage());
}

QList<ZTIntegrationProjectPtr> ZTIntervalsIntegration::loadRemoteProjects()
{
    const auto credential = APITokenAuthentication();
    // Without a credential the token is an empty string and the request is still made.
    const QString token = credential ? credential->APIToken() : QString();
    const ZTXMLDocument reply = load(QStringLiteral("/project/"),
        {{QStringLiteral("limit"), kLimit}, {QStringLiteral("active"), QStringLiteral("true")}},
        token, ZTIntegrationNoConnectionError());
    ZT_LOG(QLatin1String("Document ") + reply.xmlString());

    return ZTListReader::projects(
        ZTListReader::xmlItems(reply.nodesForXPath(QStringLiteral("intervals/project/item")),
            QStringLiteral("id"), QStringLiteral("name")),
        shared_from_this(), [&](const auto &, const auto &project) {
            // Runs for each project and makes two requests of its own, for work types and for
            // tasks. Ten projects therefore cost 1 + 10 * 2 = 21 requests, and one more when the
            // person id is not cached yet.
            addTasksToProject(*project, token);
            return project->hasSubprojects();
        });
}

QList<ZTIntervalsIntegration::WorkType> ZTIntervalsIntegration::workTypesForProjectID(
    const QString &projectID, const QString &token)
{
    const ZTXMLDocument reply = load(QStringLiteral("/projectworktype/"),
        {{QStringLiteral("limit"), kLimit}, {QStringLiteral("projectid"), projectID},
            {QStringLiteral("active"), QStringLiteral("t")}},
        token, ZTIntegrationErrorWithFailureReason(QStringLiteral("No worktypes are defined.")));
    ZT_LOG(QLatin1String("Work types document ") + reply.xmlString());
    QList<WorkType> workTypes;
    // WorkType is filled by position, name before identifier. Both are strings, so a change in the
    // order of its fields would still compile and swap them.
    for (const auto &item : ZTListReader::xmlItems(
             reply.nodesForXPath(QStringLiteral("intervals/projectworktype/item")),
             QStringLiteral("worktypeid"), QStringLiteral("worktype")))
        workTypes.append({item.name, item.identifier});
    return workTypes;
}

QString ZTIntervalsIntegration::personID(const QString &token)
{
    // The lambda runs only when the session has no id yet, and what it returns becomes the session
    // value. If it throws, there is no value to keep and the next call asks again.
    return sessionValue(kPersonIDSessionKey, [&]() -> QVariant {
        ZT_LOG(QStringLiteral("User ID not cached"));
        const ZTXMLDocument reply =
            load(QStringLiteral("/me/"), {}, token, ZTIntegrationNoConnectionError());
        ZT_LOG(QLatin1String("Person ID document: ") + reply.xmlString());
        const auto identifier =
            reply.stringValueOfFirstNodeOnXPath(QStringLiteral("intervals/me/item/id"));
        // Empty text counts as missing. Otherwise an empty id would be kept for the session and
        // written into the account's dictionary.
        if (!identifier || identifier->isEmpty())
            throw ZTIntegrationErrorWithFailureReason(QStringLiteral("Can't find user ID."));
        return *identifier;
    }).toString();
}

void ZTIntervalsIntegration::addTasksToProject(ZTIntegrationProject &project, const QString &token)
{
    const QString projectID = project.projectID();
    // Fetched before the tasks because the number of work types decides the shape of the tree
    // under every task of this project.
    const QList<WorkType> workTypes = workTypesForProjectID(projectID, token);
    const QString person = personID(token);
    const ZTXMLDocument reply = load(QStringLiteral("/task/"),
        {{QStringLiteral("limit"), kLimit}, {QStringLiteral("projectid"), projectID},
            {QStringLiteral("assigneeid"), person},
            {QStringLiteral("excludeclosed"), QStringLiteral("t")}},
        token, ZTIntegrationNoConnectionError());
    ZT_LOG(QLatin1String("XML document ") + reply.xmlString());

    for (const auto &task :
        ZTListReader::xmlItems(reply.nodesForXPath(QStringLiteral("intervals/task/item")),
            QStringLiteral("id"), QStringLiteral("title"))) {
        // With one work type the task is the leaf; else the task holds a leaf per type.
        ZTIntegrationProject *parent = &project;
        // For a task "Layout" and the work types "Design" and "Review" this gives a node "Layout"
        // with the leaves "Layout (Design)" and "Layout (Review)". With "Design" alone, "Layout
        // (Design)" hangs directly under the project.
        if (workTypes.size() != 1) {
            auto taskNode = ZTIntegrationProject::create(task.name, projectID, task.identifier);
            project.addSubproject(taskNode);
            // A plain pointer that is used after taskNode has gone out of scope. The node must
            // already be among the project's children by then, since they keep it alive.
            parent = taskNode.get();
        }
        for (const WorkType &workType : workTypes) {
            auto leaf = ZTIntegrationProject::create(
                task.name + QLatin1String(" (") + workType.name + QLatin1Char(')'), projectID,
                task.identifier);
            // The leaves of one task share its project and task ids, so this third id is what
            // tells them apart when time is posted.
            leaf->setAdditionalID(workType.identifier);
            parent->addSubproject(leaf);
        }
    }
}

void ZTIntervalsIntegration::postTime(ZTIntegrationProject &project)
{
    const auto credential = APITokenAuthentication();
    const QString token = credential ? credential->APIToken() : QString();
    const QString date = ZTPOSIXFormat::formatDate(ZTClock::now(), QStringLiteral("yyyy-MM-dd"));
    const QString description = ZTPostedTime::text(project);
    // Decimal hours with two places: 1 hour 30 minutes is sent as 1.50, and 20 minutes as 0.33.
    const QString hours = ZTPOSIXFormat::fixed(ZTPostedTime::hours(project), 2);
    // May make a request of its own when the id is not cached. It comes before the post, so a
    // failure here leaves nothing booked.
    const QString person = personID(token);

    ZTXMLElement time(QStringLiteral("time"));
    // The node is expected to be a leaf made by addTasksToProject(): the work type comes from its
    // additional id and the task from its subproject id. A missing one is sent as an empty
    // element.
    time.addChild(QStringLiteral("worktypeid"), project.additionalID().value_or(QString()))
        .addChild(QStringLiteral("personid"), person)
        .addChild(QStringLiteral("date"), date)
        .addChild(QStringLiteral("time"), hours)
        .addChild(QStringLiteral("billable"),
            setting(isBillable) ? QStringLiteral("1") : QStringLiteral("0"))
        .addChild(QStringLiteral("description"), description)
        .addChild(QStringLiteral("taskid"), project.subprojectID().value_or(QString()));
    const QByteArray body = time.xmlData();

    const ZTHTTPResponse reply =
        ZTServiceReply::send(*downloadCenter(), requestURL(QStringLiteral("/time/")),
            [&](ZTURLRequest &request) {
                request.setHTTPMethod(QStringLiteral("POST"));
                request.setHTTPBody(body);
                request.addXMLContentToHeader();
                request.setUsername(token, kFillerPassword);
            },
            ZTIntegrationGenericTimePostingError(), errorMessage(),
            // Any 2xx carrying an XML document but a web page is taken, unread; another 2xx
            // is uncertain.
            {.confirms = ZTServiceReply::xmlHas(QStringLiteral("/*[not(self::html)]"))});
    // Reached only when send() has not thrown; the reply is logged and otherwise not used.
    ZT_LOG(QLatin1String("Response ") + QString::fromUtf8(reply.body()));
}
