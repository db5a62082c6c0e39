/*
 * Lists projects, or projects with their open to-do items, and posts time to whichever of the two
 * the synchronization setting selects. That setting steers three places that must agree: what a
 * load builds, which address postTime uses and which nodes postableNodes accepts. Two ids of the
 * user are read: the one from the XML sign-in reply goes into time entries, and the one from
 * "/me.json" filters the to-do lists. The other replies are JSON and pass through loadItems, which
 * insists on an object. A reply without the expected list fails the load instead of passing as an
 * empty account.
 */
#include "ZTTeamworkPMIntegration.h"

#include "core/ZTLocalized.h"
#include "core/integrations/ZTAPITokenAuthentication.h"
#include "core/integrations/ZTIntegrationError.h"
#include "core/integrations/ZTListReader.h"
#include "core/integrations/ZTServiceReply.h"

#include "ztcore/ZTClock.h"
#include "ztcore/ZTDictionary.h"
#include "ztcore/ZTLog.h"
#include "ztcore/ZTPOSIXFormat.h"
#include "ztcore/ZTXMLDocument.h"

// Whole minutes match the entry built in postTime, which has fields for hours and minutes but none
// for seconds.
ZT_REGISTER_INTEGRATION(ZTTeamworkPMIntegration,
    .authenticationType = ZTAuthenticationType::apiToken, .SSLSupport = ZTSSLSupport::optional,
    .addressPlaceholder = "yourcompany.teamworkpm.net", .setupForm = "TeamworkPM",
    .unlistedProjectsNote =
        "When to-do items are synchronized, projects without open to-do items are not listed.",
    .postedTimeResolution = ZTTimeResolution::wholeMinutes());

namespace {

// The service reads the user from the token in the Basic user name; the
// password is not read, but a Basic header needs one.
const QString kFillerPassword = QStringLiteral("vek");

// Key under which userID keeps its result among the session values.
const QString kUserIDKey = QStringLiteral("userID");

// Error replies say what went wrong in "MESSAGE", beside "STATUS": "Error".
ZTServiceReply::MessageReader errorMessage()
{
    return ZTServiceReply::jsonMessage({QStringLiteral("[MESSAGE]")});
}

ZTIntegrationError invalidDataError()
{
    return ZTIntegrationErrorWithFailureReason(
        QStringLiteral("TeamworkPM's response contains invalid data."));
}

} // namespace

ZTIntegrationSettings ZTTeamworkPMIntegration::settings() const
{
    // An unknown stored mode reads as projects.
    static const ZTIntegrationSettings table {
        {.key = synchronizationType.key,
            .storedKey = ZTTeamworkPMSynchronizationTypeKey,
            .defaultValue = qint64(ZTTeamworkPMSynchronizationType::projects),
            .kind = ZTIntegrationSetting::Kind::choice,
            .caption = QString(),
            .options = {{qint64(ZTTeamworkPMSynchronizationType::projects),
                            QStringLiteral("Synchronize projects")},
                {qint64(ZTTeamworkPMSynchronizationType::todos),
                    QStringLiteral("Synchronize to-do items")}},
            .toolTip = QStringLiteral("What the project menu lists, and what time is posted to.")},
    };
    // The table is static, so it is built on the first call and later calls return copies of it.
    return table;
}

void ZTTeamworkPMIntegration::authenticate(ZTURLRequest &request) const
{
    const auto credential = APITokenAuthentication();
    // Without a credential the user name is empty and the request still goes out, leaving the
    // refusal to the server.
    request.setUsername(credential ? credential->APIToken() : QString(), kFillerPassword);
}

QString ZTTeamworkPMIntegration::userID()
{
    // The lambda is the loader for this key. It throws when the id is missing or empty, so an
    // unusable id is never handed back as a value.
    return sessionValue(kUserIDKey, [this] {
        const ZTXMLDocument reply = ZTServiceReply::xmlDocument(
            *downloadCenter(), requestURL(QStringLiteral("/authenticate.xml")),
            [this](ZTURLRequest &request) { authenticate(request); },
            ZTIntegrationNoConnectionError(), QStringLiteral("account"));
        const auto identifier =
            reply.stringValueOfFirstNodeOnXPath(QStringLiteral("account/userid"));
        if (!identifier || identifier->isEmpty()) {
            ZT_LOG(QLatin1String("No userID in ") + reply.xmlString());
            throw ZTIntegrationErrorWithFailureReason(QStringLiteral("Can't load user ID."));
        }
        return QVariant(*identifier);
    }).toString();
}

QVariantMap ZTTeamworkPMIntegration::loadItems(const std::optional<QUrl> &url)
{
    const auto center = downloadCenter();
    // Downloading and parsing are separate steps here because the raw response is needed again
    // below, to report a reply that parses but is not an object.
    const auto downloaded =
        center->download(url, [this](ZTURLRequest &request) { authenticate(request); });
    const QVariant reply =
        ZTServiceReply::json(*center, downloaded, ZTIntegrationNoConnectionError(), errorMessage());
    if (reply.typeId() != QMetaType::QVariantMap) {
        ZT_LOG(QLatin1String("Cannot cast result to a dictionary - ")
            + ZTDictionary::description(reply));
        ZTServiceReply::unusable(
            *downloaded, invalidDataError(), errorMessage(), QStringLiteral("no object"));
    }
    return reply.toMap();
}

QList<ZTIntegrationProjectPtr> ZTTeamworkPMIntegration::loadRemoteProjects()
{
    // Asked in both modes, so a wrong token shows at the first synchronization.
    userID();

    // Read in both modes, so a reply without a person id fails the load even when only projects
    // are listed. The id itself is used only for the to-do lists.
    const QVariantMap me = loadItems(requestURL(QStringLiteral("/me.json")));
    const auto personID = ZTDictionary::stringForKeyPath(me, QStringLiteral("[person][id]"));
    if (!personID) {
        ZT_LOG(QLatin1String("Can't find account ID in ") + ZTDictionary::description(me));
        throw ZTIntegrationErrorWithFailureReason(QStringLiteral("Can't find account ID."));
    }
    const bool todos = setting(synchronizationType) != ZTTeamworkPMSynchronizationType::projects;

    const QVariantMap reply = loadItems(requestURL(QStringLiteral("/projects.json")));
    // Tells a reply without a project list from an account without projects: the first is an
    // error, the second gives an empty result.
    if (!ZTDictionary::arrayOfDictionariesForKeyPath(reply, QStringLiteral("[projects]"))) {
        ZT_LOG(QLatin1String("No projects in ") + ZTDictionary::description(reply));
        throw ZTIntegrationGenericSyncError();
    }
    return ZTListReader::projects(ZTListReader::jsonItems(reply.value(QStringLiteral("projects")),
                                      QStringLiteral("[id]"), QStringLiteral("[name]")),
        shared_from_this(), [&](const auto &, const auto &project) {
            // In project mode each project is kept as it is, with no further request. In to-do
            // mode each costs one more request and is dropped if no open item was found.
            if (!todos)
                return true;
            addTodoLists(*project, *personID);
            return project->hasSubprojects();
        });
}

// Adds to the project only lists that hold at least one open item, which is what the caller's
// hasSubprojects test relies on.
void ZTTeamworkPMIntegration::addTodoLists(ZTIntegrationProject &project, const QString &personID)
{
    // The server does the filtering by person and sends the items, subtasks included, inside their
    // lists, so one request covers a whole project.
    const QVariantMap reply = loadItems(requestURL(QLatin1String("/projects/")
            + pathSegment(project.projectID()) + QLatin1String("/todo_lists.json"),
        {{QStringLiteral("responsible-party-id"), personID},
            {QStringLiteral("showTasks"), QStringLiteral("yes")},
            {QStringLiteral("getSubTasks"), QStringLiteral("yes")}}));
    if (!ZTDictionary::arrayOfDictionariesForKeyPath(reply, QStringLiteral("[todo-lists]"))) {
        ZT_LOG(QLatin1String("No todo lists in ") + ZTDictionary::description(reply));
        throw ZTIntegrationGenericSyncError();
    }
    const auto self = shared_from_this();
    for (const auto &list : ZTListReader::jsonItems(reply.value(QStringLiteral("todo-lists")),
             QStringLiteral("[id]"), QStringLiteral("[name]"))) {
        const auto items = ZTDictionary::arrayOfDictionariesForKeyPath(
            list.element, QStringLiteral("[todo-items]"));
        if (!items) {
            ZT_LOG(QLatin1String("[todolist] Missing name, ID or items in ")
                + ZTDictionary::description(list.element));
            continue;
        }
        if (items->isEmpty()) {
            ZT_LOG(QLatin1String("Skipping todo list ") + list.name
                + QLatin1String(" since it has no items."));
            continue;
        }
        auto listNode =
            ZTIntegrationProject::create(list.name, project.projectID(), list.identifier);
        listNode->setIntegration(self);
        for (const auto &todo :
            ZTListReader::jsonItems(list.element.value(QStringLiteral("todo-items")),
                QStringLiteral("[id]"), QStringLiteral("[content]"))) {
            // "completed" comes as true or 1.
            if (ZTDictionary::integerForKey(todo.element, QStringLiteral("completed")) > 0)
                continue;
            // The item shares the project and list IDs with its list node; the additional ID set
            // next is its own and is the one time is posted to.
            auto item =
                ZTIntegrationProject::create(todo.name, project.projectID(), list.identifier);
            item->setAdditionalID(todo.identifier);
            item->setIntegration(self);
            listNode->addSubproject(item);
        }
        // Decided after the loop because completed items are only dropped there: a list of three
        // completed items is not empty on arrival but adds nothing.
        if (listNode->hasSubprojects())
            project.addSubproject(listNode);
    }
}

void ZTTeamworkPMIntegration::postTime(ZTIntegrationProject &project)
{
    const quint64 seconds = project.time();
    // Used only in the description, in place of "%@". For 5430 seconds it reads "1.51", while the
    // entry below gets 1 hour and 30 minutes.
    const QString hoursText = ZTPOSIXFormat::fixed(double(seconds) / 3600.0, 2);
    QString description = project.lastEntryTitle();
    description.replace(QLatin1String("%@"), hoursText);

    // Project mode posts to the project, to-do mode to the item held in the additional ID. The
    // node has to come from a load in the same mode for that ID to be there.
    const QString path = (setting(synchronizationType) == ZTTeamworkPMSynchronizationType::projects
                                 ? QLatin1String("/projects/") + pathSegment(project.projectID())
                                 : QLatin1String("/todo_items/")
                                     + pathSegment(project.additionalID().value_or(QString())))
        + QLatin1String("/time_entries.json");

    // Fetched before the entry is built, so a failed lookup throws while nothing has been posted
    // yet.
    const QString personID = userID();
    // One moment for both texts: two readings could pair one day's date with
    // the next day's time around midnight.
    const QDateTime start = ZTClock::now().addSecs(-qint64(seconds));
    // Date and time are those of the start, counted back from now: two hours posted at 01:00 are
    // dated the day before, at 23:00. The remainder by 3600 is taken first and then divided by 60,
    // so 5430 gives 1830 and then 30 minutes; the last 30 seconds are dropped.
    const QVariantMap entry {{QStringLiteral("description"), description},
        {QStringLiteral("person-id"), personID},
        {QStringLiteral("date"), ZTPOSIXFormat::formatDate(start, QStringLiteral("yyyyMMdd"))},
        {QStringLiteral("time"), ZTPOSIXFormat::formatDate(start, QStringLiteral("HH:mm"))},
        {QStringLiteral("hours"), ZTPOSIXFormat::unsignedInteger(seconds / 3600)},
        {QStringLiteral("minutes"), ZTPOSIXFormat::unsignedInteger(seconds % 3600 / 60)},
        {QStringLiteral("isbillable"), QStringLiteral("1")}};
    const QVariantMap body {{QStringLiteral("time-entry"), entry}};

    const ZTHTTPResponse reply = ZTServiceReply::send(*downloadCenter(), requestURL(path),
        [&](ZTURLRequest &request) {
            authenticate(request);
            request.addJSONContentToHeader();
            request.setJSONBody(body);
            request.setHTTPMethod(QStringLiteral("POST"));
        },
        ZTIntegrationGenericTimePostingError(), errorMessage(),
        // Any 2xx carrying JSON is taken; the content is not read. Another 2xx is uncertain.
        {.confirms = [](const ZTHTTPResponse &reply) {
            return ZTDownloadCenter::parseJSON(reply.body()).has_value();
        }});
    // The text of the reply is kept in the log because the confirmation above only tests that it
    // parses.
    ZT_LOG(QLatin1String("Response ") + reply.text());
}

// Has to follow the same setting as postTime. In project mode nothing is required, since the
// project ID alone makes up the address.
ZTPostableNodes ZTTeamworkPMIntegration::postableNodes() const
{
    // Every node carries its project; in to-do mode only a to-do item carries the item.
    if (setting(synchronizationType) == ZTTeamworkPMSynchronizationType::projects)
        return {};
    return {.required = {ZTPostableNodes::ID::additional},
        .reason = QStringLiteral("In to-do mode time can only be posted to a to-do item. "
                                 "Synchronize the account and pick one.")};
}
