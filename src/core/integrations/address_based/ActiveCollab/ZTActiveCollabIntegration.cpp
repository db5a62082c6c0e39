/*
 * Loads projects from an ActiveCollab server's XML API and posts tracked time to it as forms. The
 * version setting picks the paths, the element names and the posting method, while apiURL builds
 * the address of each request and puts the token in its query. Loading leaves on the nodes the ids
 * that posting reads back later: project and task or ticket, and in version 3 the job type as
 * additional ID. Each post first asks the server for the user's ID, so a post takes two requests.
 */
#include "ZTActiveCollabIntegration.h"

#include "core/integrations/ZTAPITokenAuthentication.h"
#include "core/integrations/ZTIntegrationError.h"
#include "core/integrations/ZTListReader.h"
#include "core/integrations/ZTServiceReply.h"
#include "core/integrations/helper/ZTPostedTime.h"

#include "ztcore/ZTClock.h"
#include "ztcore/ZTLog.h"
#include "ztcore/ZTPOSIXFormat.h"
#include "ztcore/ZTXMLDocument.h"

ZT_REGISTER_INTEGRATION(ZTActiveCollabIntegration,
    .authenticationType = ZTAuthenticationType::apiToken, .SSLSupport = ZTSSLSupport::optional,
    .addressPlaceholder = "projects.example.com", .setupForm = "ActiveCollab",
    .unlistedProjectsNote = "Projects without open tasks are not listed.");

namespace {

// Error replies explain themselves in a "message" element; the server refuses an
// unknown API token with a bare 403, which is no missing permission.
ZTServiceReply::MessageReader errorMessage()
{
    const auto explanation = ZTServiceReply::xmlMessage({QStringLiteral("error/message")});
    // The inner reader is captured by value, because the returned lambda outlives this function's
    // locals. The order matters: a text from the server wins, and the sign-in wording stands in
    // only for a 403 that has none.
    return [explanation](const ZTHTTPResponse &reply) -> std::optional<QString> {
        if (auto text = explanation(reply))
            return text;
        if (reply.statusCode() == 403)
            return ZTIntegrationAuthenticationError().localizedFailureReason();
        return std::nullopt;
    };
}

QString today()
{
    // The day is that of posting, not the day the time was tracked: time gathered before midnight
    // and posted after it gets the new date.
    return ZTPOSIXFormat::formatDate(ZTClock::now(), QStringLiteral("yyyy-MM-dd"));
}

} // namespace

ZTIntegrationSettings ZTActiveCollabIntegration::settings() const
{
    // Built once and shared by every instance, so nothing in the table may depend on one
    // integration's state.
    static const ZTIntegrationSettings table {
        {.key = activeCollabVersion.key,
            .storedKey = ZTActiveCollabVersionKey,
            .defaultValue = qint64(ZTActiveCollabVersion::version2),
            .kind = ZTIntegrationSetting::Kind::choice,
            .caption = QStringLiteral("API version:"),
            .options = {{qint64(ZTActiveCollabVersion::version2), QStringLiteral("Version 2")},
                {qint64(ZTActiveCollabVersion::version3), QStringLiteral("Version 3")}},
            .unlistedValue = qint64(ZTActiveCollabVersion::version2)},
        billingSetting(),
    };
    return table;
}

ZTIntegrationSetting ZTActiveCollabIntegration::billingSetting()
{
    // The option values are the numbers of ZTActiveCollabBillingType, and both posting methods
    // send that number unchanged as the billable status. Renumbering the enum would therefore
    // change what the server records.
    return {.key = billing.key,
        .storedKey = ZTActiveCollabBillingTypeKey,
        .defaultValue = qint64(ZTActiveCollabBillingType::notBillable),
        .kind = ZTIntegrationSetting::Kind::choice,
        .caption = QStringLiteral("Billing status of posted time:"),
        .options = {{qint64(ZTActiveCollabBillingType::notBillable),
                        QStringLiteral("Not billable")},
            {qint64(ZTActiveCollabBillingType::billable), QStringLiteral("Billable")},
            {qint64(ZTActiveCollabBillingType::billableAndPending),
                QStringLiteral("Billable, pending payment")},
            {qint64(ZTActiveCollabBillingType::billed), QStringLiteral("Billed")}},
        .unlistedValue = qint64(ZTActiveCollabBillingType::notBillable)};
}

QString ZTActiveCollabIntegration::identifierOfPermalink(const QString &permalink)
{
    QString text = permalink;
    // Permalinks may hold their path escaped inside a query, so the slashes are restored before
    // the cut: "path_info=projects%2F7" becomes "path_info=projects/7" and gives "7". A text
    // without a slash comes back whole, and one that ends in a slash gives an empty string.
    text.replace(QLatin1String("%2F"), QLatin1String("/"));
    return text.section(u'/', -1);
}

std::optional<QUrl> ZTActiveCollabIntegration::apiURL(const QString &pathInfo) const
{
    // The server's path travels as the path_info parameter of a single script, so callers pass a
    // path such as "projects/7/tasks" and not a URL. Since the token sits in the same query, the
    // result must not be logged as it is.
    return requestURL(QStringLiteral("/api.php"),
        {{QStringLiteral("path_info"), pathInfo},
            {QStringLiteral("auth_api_token"), APITokenAuthentication()->APIToken()}});
}

ZTXMLDocument ZTActiveCollabIntegration::listing(const QString &pathInfo, const QString &root)
{
    // A sign-in page or another document is no empty list.
    return ZTServiceReply::xmlDocument(*downloadCenter(), apiURL(pathInfo), {},
        ZTIntegrationNoConnectionError(), root, errorMessage());
}

QList<ZTIntegrationProjectPtr> ZTActiveCollabIntegration::loadRemoteProjects()
{
    // Read once and handed down, so that one load keeps to the paths and element names of one
    // version.
    return loadProjects(setting(activeCollabVersion) == ZTActiveCollabVersion::version3);
}

QList<ZTIntegrationProjectPtr> ZTActiveCollabIntegration::loadProjects(bool version3)
{
    // Stays empty in version 2, which is why tickets get no children below. In version 3 it is
    // filled before any project is requested, and an empty list ends the load at once, as no task
    // could then take time.
    QList<ZTListReader::XMLItem> jobTypes;
    if (version3) {
        const ZTXMLDocument types =
            listing(QStringLiteral("info/job-types"), QStringLiteral("job_types"));
        jobTypes = ZTListReader::xmlItems(types.nodesForXPath(QStringLiteral("job_types/job_type")),
            QStringLiteral("id"), QStringLiteral("name"));
        if (jobTypes.isEmpty())
            throw ZTIntegrationErrorWithFailureReason(
                QStringLiteral("Couldn't load any job types."));
    }

    const ZTXMLDocument document = listing(QStringLiteral("projects"), QStringLiteral("projects"));
    const auto self = shared_from_this();
    // The plural serves as the last path segment, as the expected root element and as the first
    // step of the XPath; the singular names the entries. For project 7, version 3 reads
    // "projects/7/tasks" and picks "tasks/task".
    const QString kind = version3 ? QStringLiteral("tasks") : QStringLiteral("tickets");
    const QString itemName = version3 ? QStringLiteral("task") : QStringLiteral("ticket");
    return ZTListReader::projects(
        ZTListReader::xmlItems(document.nodesForXPath(QStringLiteral("projects/project")),
            QStringLiteral("permalink"), QStringLiteral("name")),
        self, [&](const auto &item, const auto &project) {
            // The reader was told to use the permalink as identifier, so the project's ID has to
            // be cut from it and set here before it is used in the path and on the nodes below.
            // Each project costs one more request.
            const QString projectID = identifierOfPermalink(item.identifier);
            project->setProjectID(projectID);
            const ZTXMLDocument items =
                listing(QStringLiteral("projects/") + projectID + QLatin1Char('/') + kind, kind);
            for (const auto &child :
                ZTListReader::xmlItems(items.nodesForXPath(kind + QLatin1Char('/') + itemName),
                    QStringLiteral("permalink"), QStringLiteral("name"))) {
                auto node = ZTIntegrationProject::create(
                    child.name, projectID, identifierOfPermalink(child.identifier));
                node->setIntegration(self);
                QList<ZTIntegrationProjectPtr> leaves;
                for (const auto &type : jobTypes) {
                    // A leaf repeats the project and task ids of its parents, so posting needs
                    // nothing but the leaf: job type 3 of task 12 in project 7 carries 7, 12 and
                    // 3.
                    auto leaf =
                        ZTIntegrationProject::create(type.name, projectID, node->subprojectID());
                    leaf->setAdditionalID(type.identifier);
                    leaf->setIntegration(self);
                    leaves.append(leaf);
                }
                node->addSubprojectsFromArray(leaves);
                project->addSubproject(node);
            }
            // A project that got no task or ticket is answered with false and left out, as the
            // note in the registration tells the user.
            return project->hasSubprojects();
        });
}

QString ZTActiveCollabIntegration::userID()
{
    const bool version3 = setting(activeCollabVersion) == ZTActiveCollabVersion::version3;
    const ZTXMLDocument info =
        ZTServiceReply::xmlDocument(*downloadCenter(), apiURL(QStringLiteral("/info")), {},
            ZTIntegrationNoConnectionError(), QStringLiteral("info"), errorMessage());
    // Version 3 gives the bare ID in an element of its own. Version 2 gives a permalink as the
    // text of logged_user, so its end still has to be cut off below.
    std::optional<QString> identifier = version3
        ? info.stringValueOfLastNodeOnXPath(QStringLiteral("info/logged_user/id"))
        : info.stringValueOfFirstNodeOnXPath(QStringLiteral("info/logged_user"));
    if (identifier && !version3)
        identifier = identifierOfPermalink(*identifier);
    ZT_LOG(QLatin1String("User ID: ") + identifier.value_or(QStringLiteral("none")));
    // An empty ID counts as a failure too, for instance from a permalink that ends in a slash;
    // otherwise the form would name no user.
    if (!identifier || identifier->isEmpty())
        throw ZTIntegrationErrorWithFailureReason(QStringLiteral("Cannot fetch user ID."));
    return *identifier;
}

void ZTActiveCollabIntegration::postTime(ZTIntegrationProject &project)
{
    if (setting(activeCollabVersion) == ZTActiveCollabVersion::version3)
        postToJobType(project);
    else
        postToProject(project);
}

ZTTimeResolution ZTActiveCollabIntegration::postedTimeResolution(const ZTIntegrationProject &) const
{
    // Must agree with postToJobType, which writes hours with one decimal: the smallest step it can
    // send is 0.1 hours, or six minutes.
    return setting(activeCollabVersion) == ZTActiveCollabVersion::version3
        ? ZTTimeResolution::tenthsOfAnHour()
        : ZTTimeResolution {};
}

void ZTActiveCollabIntegration::postToJobType(ZTIntegrationProject &project)
{
    const QString taskID = project.subprojectID().value_or(QString());
    const QString jobTypeID = project.additionalID().value_or(QString());
    // Asked for before the form is built: if this throws, no time has been sent yet.
    const QString user = userID();
    // The value has one decimal, so an hour and a half goes out as "1.5". The task is named twice,
    // as parent_id here and in the path of the URL.
    const QList<std::pair<QString, QString>> form {
        {QStringLiteral("submitted"), QStringLiteral("submitted")},
        {QStringLiteral("time_record[user_id]"), user},
        {QStringLiteral("time_record[value]"),
            ZTPOSIXFormat::fixed(ZTPostedTime::hours(project), 1)},
        {QStringLiteral("time_record[record_date]"), today()},
        {QStringLiteral("time_record[summary]"), ZTPostedTime::text(project)},
        {QStringLiteral("time_record[billable_status]"),
            ZTPOSIXFormat::integer(qint64(setting(billing)))},
        {QStringLiteral("time_record[job_type_id]"), jobTypeID},
        {QStringLiteral("time_record[parent_id]"), taskID}};
    const auto url = apiURL(QStringLiteral("/projects/") + project.projectID()
        + QStringLiteral("/tasks/") + taskID + QStringLiteral("/tracking/time/add"));
    ZTServiceReply::send(
        *downloadCenter(), url,
        [&](ZTURLRequest &request) {
            request.setHTTPMethod(QStringLiteral("POST"));
            request.setFormBody(form);
        },
        ZTIntegrationGenericTimePostingError(), errorMessage(),
        // Taken when the reply has a "time_record/id" node, under an error status only with a
        // text in it; another 2xx is uncertain.
        ZTServiceReply::xmlEntry(QStringLiteral("time_record/id")));
}

void ZTActiveCollabIntegration::postToProject(ZTIntegrationProject &project)
{
    const QString user = userID();
    // Version 2 expects the fields under "time" instead of "time_record", takes the text as
    // "body", and gets neither a task nor a job type.
    const QList<std::pair<QString, QString>> form {
        {QStringLiteral("submitted"), QStringLiteral("submitted")},
        {QStringLiteral("time[user_id]"), user},
        {QStringLiteral("time[value]"), ZTPostedTime::hoursText(project)},
        {QStringLiteral("time[record_date]"), today()},
        {QStringLiteral("time[body]"), ZTPostedTime::text(project)},
        {QStringLiteral("time[billable_status]"),
            ZTPOSIXFormat::integer(qint64(setting(billing)))}};
    // A ticket's time goes to its project.
    const auto url =
        apiURL(QStringLiteral("/projects/") + project.projectID() + QStringLiteral("/time/add"));
    // The query holds the API token, so the URL passes through loggableURL before it reaches the
    // log.
    ZT_LOG(QLatin1String("ActiveCollab URL ")
        + (url ? ZTDownloadCenter::loggableURL(*url) : QStringLiteral("(none)")));
    ZTServiceReply::send(
        *downloadCenter(), url,
        [&](ZTURLRequest &request) {
            request.setHTTPMethod(QStringLiteral("POST"));
            request.setFormBody(form);
        },
        // Any 2xx but a web page is taken; its body is not read.
        ZTIntegrationGenericTimePostingError(), errorMessage());
}

ZTPostableNodes ZTActiveCollabIntegration::postableNodes() const
{
    // Version 2 takes time on any node's project; version 3 only on a job type of a task.
    if (setting(activeCollabVersion) != ZTActiveCollabVersion::version3)
        return {};
    // Only the leaves built by loadProjects for version 3 carry both ids. A ticket node loaded
    // under version 2 has no additional ID, so it does not qualify after a switch to version 3.
    return {.required = {ZTPostableNodes::ID::subproject, ZTPostableNodes::ID::additional},
        .reason = QStringLiteral("Time can only be posted to a job type of a task.")};
}
