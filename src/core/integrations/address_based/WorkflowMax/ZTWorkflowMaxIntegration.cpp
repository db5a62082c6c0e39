/*
 * Works for one staff member, found by e-mail address in the organisation's staff list, and
 * exchanges XML with the service in both directions. loadRemoteProjects and postTime both begin
 * with keys and then getUserID, because the job list and the timesheet each need the staff id.
 * Lists are read through load, which puts both keys in the query and turns a reply that says
 * "ERROR" into a failure. Each job listed is then fetched by itself in addTasksToJob for its tasks
 * and client, and a job without tasks is dropped. The staff id is session data that loading and
 * posting share.
 */
#include "ZTWorkflowMaxIntegration.h"

#include "core/ZTLocalized.h"
#include "core/integrations/ZTIntegrationError.h"
#include "core/integrations/ZTListReader.h"
#include "core/integrations/ZTServiceReply.h"
#include "core/integrations/ZTUsernameAPITokenAuthentication.h"
#include "core/integrations/helper/ZTPostedTime.h"

#include "ztcore/ZTClock.h"
#include "ztcore/ZTLog.h"
#include "ztcore/ZTPOSIXFormat.h"
#include "ztcore/ZTXMLDocument.h"
#include "ztcore/ZTXMLElement.h"

// Both keys travel in the query: never in the clear.
ZT_REGISTER_INTEGRATION(ZTWorkflowMaxIntegration,
    .authenticationType = ZTAuthenticationType::usernameAPIToken,
    .SSLSupport = ZTSSLSupport::mandatory, .hardcodedAddress = "api.workflowmax.com",
    .usernameLabel = "Email", .setupForm = "WorkflowMax",
    .unlistedProjectsNote = "Jobs without tasks are not listed.",
    .postedTimeResolution = ZTTimeResolution::wholeMinutes());

namespace {

const QString kStaffIDSessionKey = QStringLiteral("staffID");
// The root element that load demands of every reply.
const QString kRoot = QStringLiteral("Response");

// Whatever its HTTP status, a reply may say "ERROR" and explain why.
ZTServiceReply::MessageReader errorMessage()
{
    return ZTServiceReply::xmlMessage({QStringLiteral("Response/ErrorDescription")});
}

// Compares the element's whole text: "ERROR" matches, "Error" or "ERROR" with a trailing space
// does not. load and postTime both use it, so reading and posting agree on what a refusal is.
ZTServiceReply::Predicate isRefusal()
{
    return ZTServiceReply::xmlHas(QStringLiteral("Response/Status[.='ERROR']"));
}

} // namespace

ZTIntegrationSettings ZTWorkflowMaxIntegration::settings() const
{
    // Built on the first call and shared by all accounts; it describes the setting and holds no
    // account's value.
    static const ZTIntegrationSettings table {
        {.key = accountKey.key,
            .storedKey = ZTWorkflowMaxAccountKeyKey,
            .defaultValue = QString(),
            .kind = ZTIntegrationSetting::Kind::text,
            .caption = QStringLiteral("Account key:"),
            .toolTip = QStringLiteral("The key of your organisation's WorkflowMax account."),
            // The staff list of another organisation knows other people.
            .dropsSessionData = true},
    };
    return table;
}

ZTWorkflowMaxIntegration::Keys ZTWorkflowMaxIntegration::keys() const
{
    // An empty key names no account: say so rather than send a request the service refuses.
    const QString key = setting(accountKey).trimmed();
    // The key was trimmed first, so one made of spaces counts as not set up, and a space pasted
    // around a real key does not reach the query.
    if (key.isEmpty())
        throw ZTIntegrationErrorWithFailureReason(ZTLocalized(
            QStringLiteral("There is no account key set up for this Workflow Max account.")));
    // Checked after the account key: when both are missing, the user is told about the account key
    // first.
    const auto credential = usernameAPITokenAuthentication();
    if (!credential)
        throw ZTIntegrationAuthenticationError();
    return {credential->username(), credential->APIToken(), key};
}

ZTXMLDocument ZTWorkflowMaxIntegration::load(const QString &path, const Keys &keys, bool incomplete)
{
    QueryItems query {
        {QStringLiteral("apiKey"), keys.apiKey}, {QStringLiteral("accountKey"), keys.accountKey}};
    // Only the job requests ask for this; the staff list is loaded without it.
    if (incomplete)
        query.append({QStringLiteral("complete"), QStringLiteral("false")});
    // The empty braces stand where other integrations sign the request; here the keys in the query
    // do that. Passing isRefusal makes an "ERROR" under status 200 throw instead of being read as
    // an empty list.
    return ZTServiceReply::xmlDocument(*downloadCenter(), requestURL(path, query), {},
        ZTIntegrationNoConnectionError(), kRoot, errorMessage(), isRefusal());
}

QString ZTWorkflowMaxIntegration::getUserID(const Keys &keys)
{
    // A staff id found earlier in the session is returned without a request, so posting after a
    // load does not fetch the staff list again.
    if (const auto cached = sessionValue(kStaffIDSessionKey)) {
        ZT_LOG(QStringLiteral("Returning cached key"));
        return cached->toString();
    }
    // The callback supplies the value when the session has none. When it throws, there is no id to
    // keep.
    return sessionValue(kStaffIDSessionKey, [&]() -> QVariant {
        const ZTXMLDocument reply = load(QStringLiteral("/staff.api/list"), keys);
        // Both sides are lowered before comparing, so the address may be typed in any mix of upper
        // and lower case.
        const QString email = keys.email.toLower();
        for (const auto &staff :
            ZTListReader::xmlItems(reply.nodesForXPath(QStringLiteral("Response/StaffList/Staff")),
                QStringLiteral("ID"), QStringLiteral("Email"))) {
            // The reader was given "Email" as the name element, so name holds the address here.
            // The first match wins.
            if (staff.name.toLower() == email)
                return staff.identifier;
        }
        ZT_LOG(QLatin1String("No user with email ") + keys.email + QLatin1String(" in ")
            + reply.xmlString() + QLatin1Char('.'));
        throw ZTIntegrationErrorWithFailureReason(
            QLatin1String("Can't find a user with email ") + keys.email + QLatin1Char('.'));
    }).toString();
}

QList<ZTIntegrationProjectPtr> ZTWorkflowMaxIntegration::loadRemoteProjects()
{
    // Missing keys throw here, before any request is made.
    const Keys account = keys();
    const QString staffID = getUserID(account);
    const ZTXMLDocument reply =
        load(QLatin1String("/job.api/staff/") + pathSegment(staffID), account, true);

    return ZTListReader::projects(
        ZTListReader::xmlItems(reply.nodesForXPath(QStringLiteral("Response/Jobs/Job")),
            QStringLiteral("ID"), QStringLiteral("Name")),
        shared_from_this(), [&](const auto &item, const auto &job) {
            // Must come before addTasksToJob, which appends the client to the name it finds. Job
            // J12 called "Site" becomes "[J12] Site" here and "[J12] Site [Client]" there; set
            // afterwards, this name would wipe out the client.
            job->setName(QLatin1Char('[') + item.identifier + QLatin1String("] ") + item.name);
            addTasksToJob(*job, account);
            // Tells the reader whether to keep the job.
            return job->hasSubprojects();
        });
}

void ZTWorkflowMaxIntegration::addTasksToJob(ZTIntegrationProject &job, const Keys &keys)
{
    // The service cannot serve a job whose id holds a slash, escaped or not.
    if (job.projectID().contains(QLatin1Char('/')))
        throw ZTIntegrationErrorWithFailureReason(QLatin1String("Cannot load tasks for job ")
            + job.name()
            + QLatin1String(" because its ID contains a slash ('/'). The slash character prevents "
                            "Vek from pulling tasks for this job. You need to change the ID of "
                            "this job in order to include this job in Vek."));
    const ZTXMLDocument reply =
        load(QLatin1String("/job.api/get/") + pathSegment(job.projectID()), keys, true);
    // A job without a client name keeps the name it has.
    if (const auto client =
            reply.stringValueOfFirstNodeOnXPath(QStringLiteral("Response/Job/Client/Name")))
        job.setName(job.name() + QLatin1String(" [") + *client + QLatin1Char(']'));

    const auto self = shared_from_this();
    QList<ZTIntegrationProjectPtr> tasks;
    for (const auto &task :
        ZTListReader::xmlItems(reply.nodesForXPath(QStringLiteral("Response/Job/Tasks/Task")),
            QStringLiteral("ID"), QStringLiteral("Name"))) {
        // A task carries its job's id as project id and its own as subproject id; postTime reads
        // both back for the timesheet.
        auto node = ZTIntegrationProject::create(task.name, job.projectID(), task.identifier);
        node->setIntegration(self);
        tasks.append(node);
    }
    job.addSubprojectsFromArray(tasks);
}

void ZTWorkflowMaxIntegration::postTime(ZTIntegrationProject &project)
{
    const Keys account = keys();
    // Resolved before the timesheet is built, so an unknown e-mail address fails with nothing
    // posted.
    const QString staffID = getUserID(account);

    ZTXMLElement timesheet(QStringLiteral("Timesheet"));
    // Time is sent in whole minutes, matching the resolution registered above: 3599 seconds
    // divided by 60 give 59, and the rest is dropped. The date is the day of posting, written
    // without separators.
    timesheet.addChild(QStringLiteral("Job"), project.projectID())
        .addChild(QStringLiteral("Staff"), staffID)
        .addChild(QStringLiteral("Task"), project.subprojectID().value_or(QString()))
        .addChild(QStringLiteral("Date"),
            ZTPOSIXFormat::formatDate(ZTClock::now(), QStringLiteral("yyyyMMdd")))
        .addChild(QStringLiteral("Minutes"), ZTPOSIXFormat::unsignedInteger(project.time() / 60))
        .addChild(QStringLiteral("Note"), ZTPostedTime::text(project));
    const QByteArray body = timesheet.xmlData();

    const ZTHTTPResponse reply = ZTServiceReply::send(*downloadCenter(),
        requestURL(QStringLiteral("/time.api/add"),
            {{QStringLiteral("apiKey"), account.apiKey},
                {QStringLiteral("accountKey"), account.accountKey}}),
        [&](ZTURLRequest &request) {
            request.setHTTPMethod(QStringLiteral("POST"));
            request.setHTTPBody(body);
            request.addXMLContentToHeader();
        },
        ZTIntegrationGenericTimePostingError(), errorMessage(),
        // Taken: any XML document but a web page that does not say "ERROR", under a 2xx,
        // or under any status where it names the new time (uncertain where not).
        // Another 2xx is uncertain.
        {.confirms =
                [refusal = isRefusal()](const ZTHTTPResponse &reply) {
                    // The path matches any root element except html, so a body that is not XML
                    // fails the first test and an "ERROR" document fails the second. A Response
                    // whose Status is "OK" passes both.
                    return ZTServiceReply::xmlHas(QStringLiteral("/*[not(self::html)]"))(reply)
                        && !refusal(reply);
                },
            // Refused when "Response/Status" is exactly "ERROR".
            .refuses = isRefusal(),
            .status = ZTPostStatus::ignored,
            .names =
                ZTServiceReply::xmlHas(QStringLiteral("Response/Time/ID[normalize-space()]"))});
    // Reached only when send did not throw.
    ZT_LOG(QLatin1String("Response ") + QString::fromUtf8(reply.body()));
}
