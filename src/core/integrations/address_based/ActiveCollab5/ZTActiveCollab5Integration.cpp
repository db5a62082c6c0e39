/*
 * Signs in to ActiveCollab's cloud service, then loads projects and posts time through the JSON
 * API at the account's address. Signing in is a chain: email and password give an intent, and the
 * intent gives a token. Both are session values with a copy in the keychain, so that a later run
 * can start without signing in. Requests that need the token go through withToken, which also
 * brings the keychain back in line when a call fails. Loading builds a tree of projects, tasks and
 * job types, and posting reads its three ids from a job-type leaf.
 */
#include "ZTActiveCollab5Integration.h"

#include "core/integrations/ZTIntegrationError.h"
#include "core/integrations/ZTListReader.h"
#include "core/integrations/ZTServiceReply.h"
#include "core/integrations/ZTUsernamePasswordAuthentication.h"

#include "ztcore/ZTClock.h"
#include "ztcore/ZTDictionary.h"
#include "ztcore/ZTDownloadCenter.h"
#include "ztcore/ZTKeychainAccess.h"
#include "ztcore/ZTLog.h"
#include "ztcore/ZTPOSIXFormat.h"

ZT_REGISTER_INTEGRATION(ZTActiveCollab5Integration,
    .authenticationType = ZTAuthenticationType::usernamePassword,
    .SSLSupport = ZTSSLSupport::optional, .addressPlaceholder = "app.activecollab.com/account_id",
    .usernameLabel = "Email", .setupForm = "ActiveCollab5",
    .postedTimeResolution = ZTTimeResolution::wholeMinutes());

namespace {

// Session keys, one per keychain item.
const QString kTokenSessionKey = QStringLiteral("apiToken");
const QString kIntentSessionKey = QStringLiteral("intent");

// Pairs each keychain item with the session key whose value it keeps. Reading at start and writing
// back both walk this list, but secretSessionKeys and withToken name the session keys themselves,
// so a new secret has to be added there as well.
const QList<std::pair<QString, QString>> kKeychainItems {
    {ZTActiveCollabAPITokenKey, kTokenSessionKey}, {ZTActiveCollabIntentKey, kIntentSessionKey}};

ZTServiceReply::MessageReader errorMessage()
{
    return ZTServiceReply::jsonMessage({QStringLiteral("[message]")});
}

// A text the service gave at the key path, or nothing.
std::optional<QString> textAt(const QVariantMap &reply, const QString &keyPath)
{
    const auto value = ZTDictionary::valueForKeyPath(reply, keyPath);
    // A number, an object or an empty text counts as missing, so that the sign-in steps fail there
    // instead of sending on a useless intent or token.
    if (!value || value->typeId() != QMetaType::QString || value->toString().isEmpty())
        return std::nullopt;
    return value->toString();
}

// Requests of this service carry no stored cookies: the token alone says who asks.
void prepareJSONRequest(ZTURLRequest &request, const QString &method,
    const std::optional<QVariantMap> &payload = std::nullopt)
{
    // A GET passes no payload and so gets neither a body nor the JSON content header.
    if (payload) {
        request.setJSONBody(*payload);
        request.addJSONContentToHeader();
    }
    request.setHTTPMethod(method);
    request.setSendsStoredCookies(false);
}

// True when the keychain took the value; a refusal is logged, and the value
// serves this run only (a later save tries again).
bool storedInKeychain(const QString &value, const QString &username, const QString &item)
{
    const auto failure = ZTKeychainAccess::sharedAccess().store(value, username, item);
    // The log names the item and the reason, but not the value, which is a secret.
    if (failure)
        ZT_LOG_WARNING(QLatin1String("Could not keep ") + item + QLatin1String(" in the keychain: ")
            + failure->reason);
    return !failure;
}

bool isCompletedOrTrashed(const QVariantMap &item)
{
    return ZTDictionary::booleanForKey(item, QStringLiteral("is_completed"))
        || ZTDictionary::booleanForKey(item, QStringLiteral("is_trashed"));
}

} // namespace

ZTIntegrationSettings ZTActiveCollab5Integration::settings() const
{
    // The same key, so the setting binds to this class's "billing" as well.
    static const ZTIntegrationSettings table {ZTActiveCollabIntegration::billingSetting()};
    return table;
}

void ZTActiveCollab5Integration::initWithDictionary(const QVariantMap &dictionary)
{
    // Runs before the keychain is asked, as the items there are looked up under integrationID().
    ZTAddressBasedIntegration::initWithDictionary(dictionary);
    ZTKeychainAccess &keychain = ZTKeychainAccess::sharedAccess();
    // Guards m_keptInKeychain, the record of what the keychain is known to hold. The saving
    // methods compare against it to spare needless writes.
    std::lock_guard guard(m_keychainMutex);
    for (const auto &[item, sessionKey] : kKeychainItems) {
        const ZTKeychainRead stored = keychain.read(integrationID(), item);
        std::optional<QString> value = stored.password;
        if (stored.failure)
            // Unknown this run: the next request signs in again for it.
            ZT_LOG_WARNING(QLatin1String("Could not read ") + item
                + QLatin1String(" from the keychain: ") + stored.failure->reason);
        if (value) {
            m_keptInKeychain.insert(item, *value);
        } else if (const QVariant legacy = dictionary.value(item);
                   legacy.typeId() == QMetaType::QString && !legacy.toString().isEmpty()) {
            // Older records held it in the clear; the record is written without it.
            value = legacy.toString();
            // The item is noted as kept only if the keychain took it. After a refusal the value
            // still enters the session below, and the next save finds no note and tries again.
            if (storedInKeychain(*value, integrationID(), item)) {
                m_keptInKeychain.insert(item, *value);
                ZT_LOG(QLatin1String("Moved ") + item + QLatin1String(" to the keychain."));
            }
        }
        // With no value from either source the session stays without one, and the first request
        // that needs it fetches it.
        if (value)
            setSessionValue(sessionKey, *value);
    }
}

QVariantMap ZTActiveCollab5Integration::dictionaryRepresentation() const
{
    // Writing the record also updates the keychain, although the method is const. This gives a
    // secret the keychain refused earlier another chance to be stored.
    keepSessionInKeychain();
    return ZTAddressBasedIntegration::dictionaryRepresentation();
}

QStringList ZTActiveCollab5Integration::secretSessionKeys() const
{
    return {kTokenSessionKey, kIntentSessionKey};
}

void ZTActiveCollab5Integration::keepSessionInKeychain() const
{
    // Held for the whole loop, because keepInKeychain reads and changes m_keptInKeychain without
    // taking the lock itself.
    std::lock_guard guard(m_keychainMutex);
    for (const auto &[item, sessionKey] : kKeychainItems) {
        const auto value = sessionValue(sessionKey);
        // A session value that is gone is passed on as nothing, which asks for the removal of its
        // keychain item.
        keepInKeychain(item, value ? std::optional(value->toString()) : std::nullopt);
    }
}

void ZTActiveCollab5Integration::keepInKeychain(
    const QString &item, const std::optional<QString> &value) const
{
    ZTKeychainAccess &keychain = ZTKeychainAccess::sharedAccess();
    const auto kept = m_keptInKeychain.constFind(item);
    if (!value) {
        // Only an item noted as kept is removed, and the note goes only when the removal succeeds.
        // After a failed removal the next call therefore tries again.
        if (kept != m_keptInKeychain.constEnd() && keychain.removePassword(integrationID(), item))
            m_keptInKeychain.remove(item);
        return;
    }
    // An unchanged value is not written again, so frequent saves do not touch the keychain.
    if (kept != m_keptInKeychain.constEnd() && *kept == *value)
        return;
    if (storedInKeychain(*value, integrationID(), item))
        m_keptInKeychain.insert(item, *value);
}

std::optional<QUrl> ZTActiveCollab5Integration::apiURL(const QString &path) const
{
    // The path is given without a leading slash: "projects" leads to "/api/v1/projects" at the
    // account's address.
    return requestURL(QLatin1String("/api/v1/") + path);
}

QString ZTActiveCollab5Integration::intent()
{
    // Set only when the session had no intent and the lambda ran, so that a value already at hand
    // causes no keychain work.
    bool fetched = false;
    const QString value = sessionValue(kIntentSessionKey, [&] {
        fetched = true;
        return QVariant(fetchIntent());
    }).toString();
    // Comes after sessionValue has returned, because keepSessionInKeychain reads the session and
    // not the value fetched here.
    if (fetched)
        keepSessionInKeychain();
    return value;
}

QString ZTActiveCollab5Integration::fetchIntent()
{
    const auto credential = usernamePasswordAuthentication();
    const QString password = credential ? credential->password() : QString();
    const QVariantMap body {
        {QStringLiteral("email"), credential ? credential->username() : QString()},
        {QStringLiteral("password"), password}};
    // This step goes to the shared cloud login host and not to the account's address, so the URL
    // is not built by apiURL.
    const QVariantMap reply = ZTServiceReply::jsonDictionary(
        *downloadCenter(),
        QUrl(QLatin1String("https://") + cloudLoginHost + QLatin1String("/api/v1/external/login")),
        [&](ZTURLRequest &request) { prepareJSONRequest(request, QStringLiteral("POST"), body); },
        ZTIntegrationNoConnectionError(), {}, errorMessage());
    const auto intent = textAt(reply, QStringLiteral("[user][intent]"));
    // A successful reply without an intent counts as a failed sign-in, so the chain stops before a
    // token is asked for.
    if (!intent) {
        ZT_LOG(QStringLiteral("The cloud login answered without a login intent."));
        throw ZTIntegrationAuthenticationError();
    }
    return *intent;
}

QString ZTActiveCollab5Integration::fetchAPIToken(const QString &intent)
{
    const QVariantMap body {{QStringLiteral("intent"), intent},
        {QStringLiteral("client_name"), QStringLiteral("Vek")},
        {QStringLiteral("client_vendor"), QStringLiteral("Orvandell Software")}};
    // Sent to the account's own address and without a token header, as this is the request that
    // obtains the token.
    const QVariantMap reply = ZTServiceReply::jsonDictionary(
        *downloadCenter(), apiURL(QStringLiteral("issue-token-intent")),
        [&](ZTURLRequest &request) { prepareJSONRequest(request, QStringLiteral("POST"), body); },
        ZTIntegrationNoConnectionError(), {}, errorMessage());
    const auto token = textAt(reply, QStringLiteral("[token]"));
    if (!token) {
        ZT_LOG(QStringLiteral("The account issued no token for the login intent."));
        throw ZTIntegrationAuthenticationError();
    }
    return *token;
}

QString ZTActiveCollab5Integration::apiToken()
{
    bool fetched = false;
    const QString value = sessionValue(kTokenSessionKey, [&] {
        fetched = true;
        // The intent is asked for only when the token is missing. If the session still holds an
        // intent, a new token costs one request; otherwise it costs two, the cloud login and then
        // this one.
        return QVariant(fetchAPIToken(intent()));
    }).toString();
    if (fetched)
        keepSessionInKeychain();
    return value;
}

void ZTActiveCollab5Integration::withToken(
    const std::function<void(ZTDownloadCenter &center, const QString &token)> &call)
{
    try {
        // Both keys are named because the token depends on the intent: a refusal can concern
        // either of them.
        withSessionValues({kTokenSessionKey, kIntentSessionKey}, [&] {
            // Asked for inside the lambda, so that each run of it uses the token the session holds
            // at that moment, or fetches a new one.
            const QString token = apiToken();
            call(*downloadCenter(), token);
        });
    } catch (const ZTIntegrationError &) {
        // A refused token or intent leaves the keychain as it leaves the session.
        keepSessionInKeychain();
        // The error goes on to the caller after the keychain is updated; without this a failed
        // load or post would look like a success.
        throw;
    }
}

QVariant ZTActiveCollab5Integration::replyAt(const QString &path)
{
    // Filled from inside the lambda, since withToken returns nothing. A failed request throws, so
    // the caller gets no empty reply in place of an error.
    QVariant reply;
    withToken([&](ZTDownloadCenter &center, const QString &token) {
        reply = ZTServiceReply::json(
            center, apiURL(path),
            [&](ZTURLRequest &request) {
                request.setHeader(QStringLiteral("X-Angie-AuthApiToken"), token);
                prepareJSONRequest(request, QStringLiteral("GET"));
            },
            ZTIntegrationNoConnectionError(), errorMessage());
    });
    return reply;
}

QList<ZTIntegrationProjectPtr> ZTActiveCollab5Integration::loadRemoteProjects()
{
    // A load takes one request for the job types, one for the projects and one for each project
    // that is neither completed nor trashed: five for three such projects.
    const QVariant jobTypesReply = replyAt(QStringLiteral("job-types"));
    if (!ZTListReader::jsonObjects(jobTypesReply)) {
        ZT_LOG(QLatin1String("Can't convert job types ") + ZTDictionary::description(jobTypesReply)
            + QLatin1String(" to a list of objects."));
        throw ZTIntegrationGenericSyncError();
    }
    const QList<ZTListReader::JSONItem> jobTypes =
        ZTListReader::jsonItems(jobTypesReply, QStringLiteral("[id]"), QStringLiteral("[name]"));
    // Without a job type no task could take time, and an empty tree would read as
    // "every project is gone".
    if (jobTypes.isEmpty())
        throw ZTIntegrationErrorWithFailureReason(QStringLiteral("Couldn't load any job types."));

    const QVariant projectsReply = replyAt(QStringLiteral("projects"));
    if (!ZTListReader::jsonObjects(projectsReply)) {
        ZT_LOG(QLatin1String("Can't convert projects ") + ZTDictionary::description(projectsReply)
            + QLatin1String(" to a list of objects."));
        throw ZTIntegrationGenericSyncError();
    }

    const auto self = shared_from_this();
    QList<ZTIntegrationProjectPtr> projects;
    for (const auto &project :
        ZTListReader::jsonItems(projectsReply, QStringLiteral("[id]"), QStringLiteral("[name]"))) {
        // Tested before the tasks are requested, so a closed project costs no request.
        if (isCompletedOrTrashed(project.element)) {
            ZT_LOG(QLatin1String("Skipping project ") + project.name
                + QLatin1String(" as it's completed or trashed."));
            continue;
        }
        const QVariant tasksReply = replyAt(
            QLatin1String("projects/") + pathSegment(project.identifier) + QLatin1String("/tasks"));
        // The tasks sit under "tasks" in an object, while job types and projects come as plain
        // lists. So the reply has to be an object, and the value under that key a list of objects.
        const auto taskList = ZTDictionary::valueForKeyPath(tasksReply, QStringLiteral("[tasks]"));
        if (tasksReply.typeId() != QMetaType::QVariantMap || !taskList
            || !ZTListReader::jsonObjects(*taskList)) {
            ZT_LOG(QLatin1String("Invalid task list ") + ZTDictionary::description(tasksReply)
                + QLatin1Char('.'));
            // One unreadable task list ends the whole load and drops the projects built so far.
            // Skipping just this project would make it look as if it were gone.
            throw ZTIntegrationGenericSyncError();
        }
        QList<ZTIntegrationProjectPtr> tasks;
        for (const auto &task :
            ZTListReader::jsonItems(*taskList, QStringLiteral("[id]"), QStringLiteral("[name]"))) {
            if (isCompletedOrTrashed(task.element)) {
                ZT_LOG(QLatin1String("Skipping task ") + task.name
                    + QLatin1String(" as it's completed or trashed."));
                continue;
            }
            // Each task gets job-type nodes of its own.
            QList<ZTIntegrationProjectPtr> leaves;
            for (const auto &jobType : jobTypes) {
                // The leaf carries all three ids postTime needs: job type 3 of task 12 in project
                // 7 holds 7, 12 and 3. The task node made below holds only the first two.
                auto leaf =
                    ZTIntegrationProject::create(jobType.name, project.identifier, task.identifier);
                leaf->setAdditionalID(jobType.identifier);
                leaf->setIntegration(self);
                leaves.append(leaf);
            }
            if (leaves.isEmpty()) {
                ZT_LOG(QLatin1String("Skipping task ") + task.name
                    + QLatin1String(" as there are no jobs."));
                continue;
            }
            auto node =
                ZTIntegrationProject::create(task.name, project.identifier, task.identifier);
            node->setIntegration(self);
            node->addSubprojectsFromArray(leaves);
            tasks.append(node);
        }
        // Reached with no tasks when the list was empty or its tasks were all completed or
        // trashed. Nothing in such a project could take time, so it is left out.
        if (tasks.isEmpty()) {
            ZT_LOG(QLatin1String("Skipping project ") + project.name
                + QLatin1String(" as there are no tasks."));
            continue;
        }
        auto node = ZTIntegrationProject::create(project.name, project.identifier);
        node->setIntegration(self);
        node->addSubprojectsFromArray(tasks);
        projects.append(node);
    }
    return projects;
}

QString ZTActiveCollab5Integration::hoursAndMinutes(quint64 seconds)
{
    // Whole minutes only, in step with the registered resolution; left-over seconds are dropped.
    // 3930 seconds are 65 minutes and give "1:05", where the padding keeps it from reading "1:5".
    // Hours do not wrap at a day: 90000 seconds give "25:00".
    const quint64 minutes = seconds / 60;
    return ZTPOSIXFormat::unsignedInteger(minutes / 60) + QLatin1Char(':')
        + ZTPOSIXFormat::unsignedInteger(minutes % 60).rightJustified(2, QLatin1Char('0'));
}

void ZTActiveCollab5Integration::postTime(ZTIntegrationProject &project)
{
    // The ids are kept as text on the node but sent as numbers, so "12" becomes 12. A missing or
    // unreadable id would become 0, which is why postableNodes asks for numeric ids. The record is
    // built outside withToken, so its date and value do not depend on how long signing in takes.
    const QVariantMap record {
        {QStringLiteral("task_id"),
            ZTPOSIXFormat::parseInteger(project.subprojectID().value_or(QString())).value_or(0)},
        {QStringLiteral("value"), hoursAndMinutes(project.time())},
        {QStringLiteral("job_type_id"),
            ZTPOSIXFormat::parseInteger(project.additionalID().value_or(QString())).value_or(0)},
        {QStringLiteral("record_date"),
            ZTPOSIXFormat::formatDate(ZTClock::now(), QStringLiteral("yyyy-MM-dd"))}};
    // Only the project is part of the path; the task and the job type travel in the record.
    const auto url = apiURL(QLatin1String("projects/") + pathSegment(project.projectID())
        + QLatin1String("/time-records"));
    withToken([&](ZTDownloadCenter &center, const QString &token) {
        ZTServiceReply::send(
            center, url,
            [&](ZTURLRequest &request) {
                request.setHeader(QStringLiteral("X-Angie-AuthApiToken"), token);
                prepareJSONRequest(request, QStringLiteral("POST"), record);
            },
            ZTIntegrationGenericTimePostingError(), errorMessage(),
            // Taken when the reply has "single", whatever its value, and under an error status
            // only with a value; another 2xx is uncertain.
            ZTServiceReply::jsonEntry(QStringLiteral("[single]")));
    });
}

ZTPostableNodes ZTActiveCollab5Integration::postableNodes() const
{
    // The record needs the task and the job type as numbers: nothing is sent for
    // a project or a task, or for ids the service did not give.
    return {.required = {ZTPostableNodes::ID::subproject, ZTPostableNodes::ID::additional},
        .numeric = true,
        .reason = QStringLiteral("Time can only be posted to a job type of a task.")};
}
