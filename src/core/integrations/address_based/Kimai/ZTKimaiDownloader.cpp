/*
 * Loads the projects and tasks of a Kimai server and posts time as timesheet records, using
 * JSON-RPC calls to a single path. Loading and posting both start with apiKey, which signs in when
 * the session holds no key, and send that key as the first parameter. Refusals arrive with status
 * 200, so the replies are judged by their JSON. An error under a success status may mean an
 * expired key: the key is dropped and the error passed on, and the next attempt signs in afresh.
 */
#include "ZTKimaiDownloader.h"

#include "core/integrations/ZTIntegrationError.h"
#include "core/integrations/ZTListReader.h"
#include "core/integrations/ZTServiceReply.h"
#include "core/integrations/ZTUsernamePasswordAuthentication.h"
#include "core/integrations/helper/ZTPostedTime.h"

#include "ztcore/ZTClock.h"
#include "ztcore/ZTDictionary.h"
#include "ztcore/ZTLog.h"
#include "ztcore/ZTPOSIXFormat.h"

ZT_REGISTER_INTEGRATION(ZTKimaiDownloader,
    .authenticationType = ZTAuthenticationType::usernamePassword,
    .SSLSupport = ZTSSLSupport::optional,
    .unlistedProjectsNote = ZTServiceTraits::projectsWithoutTasksNote);

namespace {

// The name of the session value that apiKey stores, the error paths drop and secretSessionKeys
// reports; they must agree on it.
const QString kAPIKey = QStringLiteral("apiKey");
// Has no time zone, so the server receives bare clock times.
const QString kDateFormat = QStringLiteral("yyyy-MM-dd HH:mm:ss");

// A JSON-RPC error explains itself in "message"; Kimai's own refusals in "msg".
ZTServiceReply::MessageReader errorMessage()
{
    return ZTServiceReply::jsonMessage(
        {QStringLiteral("[error][message]"), QStringLiteral("[result][error][msg]")});
}

// Kimai answers every call with 200: a JSON-RPC error or an unsuccessful result
// is how it says no.
ZTServiceReply::Predicate refusal()
{
    const auto rpcError = ZTServiceReply::jsonHas(QStringLiteral("[error]"));
    const auto unsuccessful =
        ZTServiceReply::jsonEquals(QStringLiteral("[result][success]"), QStringLiteral("false"));
    // Captures both predicates by copy, since the returned function outlives this one.
    return [=](const ZTHTTPResponse &reply) { return rpcError(reply) || unsuccessful(reply); };
}

// Accepts JSON strings only: "1" gives its text, while the number 1, a boolean or a missing key
// gives nothing. The visibility tests below depend on this.
std::optional<QString> text(const QVariantMap &element, const QString &key)
{
    const QVariant value = element.value(key);
    if (value.typeId() != QMetaType::QString)
        return std::nullopt;
    return value.toString();
}

} // namespace

QVariantMap ZTKimaiDownloader::envelope(const QString &method, const QVariantList &parameters)
{
    // The parameters are positional, so their order in the list matters. A fixed id is enough
    // because each HTTP request carries one call and its reply comes back on the same exchange.
    return {{QStringLiteral("jsonrpc"), QStringLiteral("2.0")}, {QStringLiteral("method"), method},
        {QStringLiteral("params"), parameters}, {QStringLiteral("id"), QStringLiteral("1")}};
}

// Hands back the reply unjudged, and callers must check it before use. postTime builds the same
// request itself, because ZTServiceReply::send does its own sending and judging.
std::optional<ZTHTTPResponse> ZTKimaiDownloader::call(
    const QString &method, const QVariantList &parameters)
{
    return downloadCenter()->download(
        requestURL(QStringLiteral("/core/json.php")), [&](ZTURLRequest &request) {
            request.setHTTPMethod(QStringLiteral("POST"));
            request.setAcceptType(ZTURLRequest::ContentType::json);
            request.setContentType(ZTURLRequest::ContentType::json);
            request.setJSONBody(envelope(method, parameters));
        });
}

QString ZTKimaiDownloader::apiKey()
{
    // The block does the sign-in and its result becomes the session's key. It leaves by an
    // exception when there is no usable key, so a failed sign-in does not yield an empty one.
    return sessionValue(kAPIKey, [this]() -> QVariant {
        const auto credential = usernamePasswordAuthentication();
        const auto reply =
            call(QStringLiteral("authenticate"), {credential->username(), credential->password()});
        // Anything but the server's JSON-RPC answer (a page of a wrong address) is no
        // refusal of the credentials.
        const QVariantMap root = ZTServiceReply::jsonDictionary(
            *downloadCenter(), reply, ZTIntegrationNoConnectionError(), {}, errorMessage());
        // Comes after jsonDictionary, which has to reject a missing reply before it is
        // dereferenced here. That call was given no refusal test, so the server's own words can be
        // told apart from a plain authentication error.
        if (refusal()(*reply)) {
            ZT_LOG(QStringLiteral("Error authenticating: the server refused."));
            if (const auto explanation = errorMessage()(*reply))
                throw ZTIntegrationErrorWithFailureReason(*explanation);
            throw ZTIntegrationAuthenticationError();
        }
        const auto key =
            ZTDictionary::valueForKeyPath(root, QStringLiteral("[result][items][0][apiKey]"));
        // A key of another JSON type is treated like a missing one.
        if (!key || key->typeId() != QMetaType::QString) {
            ZT_LOG(QStringLiteral("Error authenticating: the reply holds no API key."));
            throw ZTIntegrationAuthenticationError();
        }
        return *key;
    }).toString();
}

QList<ZTIntegrationProjectPtr> ZTKimaiDownloader::loadRemoteProjects()
{
    // Kept in a variable so that the error path drops the very key this call used.
    const QString key = apiKey();
    const auto reply = call(QStringLiteral("getProjects"), {key, true});
    QVariantMap root;
    // A missing project list under a success status drops the key too, at the cost of one more
    // sign-in. After a failed HTTP status the key stays, as such a failure does not show that the
    // key was rejected.
    try {
        root = ZTServiceReply::jsonDictionary(*downloadCenter(), reply,
            ZTIntegrationNoConnectionError(),
            ZTServiceReply::Required::listAt(QStringLiteral("[result][items]"),
                ZTIntegrationErrorWithFailureReason(QStringLiteral("Invalid projects response."))),
            errorMessage(), refusal());
    } catch (const ZTIntegrationError &) {
        // A key the server no longer takes: the next call signs in again.
        if (ZTServiceReply::isSuccessful(reply))
            dropSessionValue(kAPIKey, key);
        throw;
    }
    // The list at this path was required above, so the value exists here.
    return projectsOf(*ZTDictionary::valueForKeyPath(root, QStringLiteral("[result][items]")));
}

QList<ZTIntegrationProjectPtr> ZTKimaiDownloader::projectsOf(const QVariant &items)
{
    return ZTListReader::projects(ZTListReader::jsonItems(items, QStringLiteral("[projectID]"),
                                      QStringLiteral("[name]"), ZTListReader::Identifier::text),
        shared_from_this(), [](const auto &item, const auto &project) {
            const QVariantMap &element = item.element;
            // A project is hidden only by the string "0"; one without the field stays in the list.
            // Returning false from this callback leaves the project out.
            if (ZTDictionary::booleanForKey(element, QStringLiteral("trash"))
                || text(element, QStringLiteral("visible")) == QLatin1String("0")) {
                ZT_LOG(QLatin1String("Project ") + item.name
                    + QLatin1String(" is in trash or not visible - skipping"));
                return false;
            }
            const auto tasks =
                ZTDictionary::arrayOfDictionariesForKeyPath(element, QStringLiteral("[tasks]"));
            QList<ZTIntegrationProjectPtr> nodes;
            if (tasks) {
                for (const auto &task : ZTListReader::jsonItems(
                         element.value(QStringLiteral("tasks")), QStringLiteral("[activityID]"),
                         QStringLiteral("[name]"), ZTListReader::Identifier::text)) {
                    // Stricter than for projects: a task needs the string "1", so a task without
                    // the field is skipped.
                    if (text(task.element, QStringLiteral("visible")) != QLatin1String("1")) {
                        ZT_LOG(QLatin1String("Task ") + task.name
                            + QLatin1String(" is not visible - skipping"));
                        continue;
                    }
                    // Carries the project's and the task's identifiers, which postTime sends back
                    // as projectId and taskId.
                    nodes.append(
                        ZTIntegrationProject::create(task.name, item.identifier, task.identifier));
                }
            }
            // Covers a missing task list, an empty one and one whose tasks were all skipped.
            if (nodes.isEmpty()) {
                ZT_LOG(QLatin1String("Project ") + item.name
                    + QLatin1String(" has no tasks - skipping: ")
                    + ZTDictionary::description(element));
                return false;
            }
            for (const auto &node : nodes)
                project->addSubproject(node);
            return true;
        });
}

void ZTKimaiDownloader::postTime(ZTIntegrationProject &project)
{
    const QString comment = ZTPostedTime::text(project);
    const QString key = apiKey();
    // Read once, after a possible sign-in, so the wait does not shift the record and both ends
    // come from the same instant.
    const QDateTime now = ZTClock::now();
    // Far beyond any real run; keeps the date arithmetic in range.
    const qint64 seconds = qint64(qMin<quint64>(project.time(), quint64(INT32_MAX)));
    // The record ends now and starts the run's length earlier: 5400 seconds posted at 15:00:00
    // give a start of 13:30:00.
    const QVariantMap record {{QStringLiteral("projectId"), project.projectID()},
        {QStringLiteral("taskId"), project.subprojectID().value_or(QString())},
        {QStringLiteral("start"), ZTPOSIXFormat::formatDate(now.addSecs(-seconds), kDateFormat)},
        {QStringLiteral("end"), ZTPOSIXFormat::formatDate(now, kDateFormat)},
        {QStringLiteral("commentType"), QStringLiteral("1")}, {QStringLiteral("comment"), comment},
        {QStringLiteral("statusId"), QStringLiteral("1")}};
    const auto center = downloadCenter();
    try {
        ZTServiceReply::send(
            *center, requestURL(QStringLiteral("/core/json.php")),
            [&](ZTURLRequest &request) {
                request.setHTTPMethod(QStringLiteral("POST"));
                request.setAcceptType(ZTURLRequest::ContentType::json);
                request.setContentType(ZTURLRequest::ContentType::json);
                request.setJSONBody(envelope(QStringLiteral("setTimesheetRecord"), {key, record}));
            },
            ZTIntegrationGenericTimePostingError(), errorMessage(),
            // Taken when the reply has "[result][items][0][id]", whatever its value, and under
            // an error status only with a value; another 2xx is uncertain.
            ZTServiceReply::jsonEntry(QStringLiteral("[result][items][0][id]")));
    } catch (const ZTIntegrationError &) {
        // A throwing send returns no reply, so the status is taken from the center's last request.
        // Another download in between would falsify it.
        const int status = center->lastHTTPStatusCode();
        if (status >= 200 && status < 300)
            dropSessionValue(kAPIKey, key);
        throw;
    }
}

// postTime takes taskId from the subproject, so a project node alone has no task to book on.
ZTPostableNodes ZTKimaiDownloader::postableNodes() const
{
    return {.required = {ZTPostableNodes::ID::subproject},
        .reason = QStringLiteral("Time can only be posted to a task.")};
}

// The key stands in for the password in later calls and is therefore listed as a secret.
QStringList ZTKimaiDownloader::secretSessionKeys() const
{
    return {kAPIKey};
}
