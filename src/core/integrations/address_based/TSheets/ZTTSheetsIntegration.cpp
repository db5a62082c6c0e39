/*
 * Loads job codes as a tree of up to three levels and posts time to one of them. Every request is
 * a call of /api.php whose "action" query item names the operation. signedInToken() has to run
 * before anything else, as the token it returns goes with the later calls; loading and posting
 * each sign in anew. jobCodes() then calls itself level by level and stores each job code's ID in
 * the slot for its level, from which postTime() picks the deepest.
 */
#include "ZTTSheetsIntegration.h"

#include "core/integrations/ZTIntegrationError.h"
#include "core/integrations/ZTListReader.h"
#include "core/integrations/ZTServiceReply.h"
#include "core/integrations/ZTUsernamePasswordAPITokenAuthentication.h"
#include "core/integrations/helper/ZTPostedTime.h"

#include "ztcore/ZTAlert.h"
#include "ztcore/ZTClock.h"
#include "ztcore/ZTDictionary.h"
#include "ztcore/ZTLog.h"
#include "ztcore/ZTPOSIXFormat.h"

// The resolution of hundredths of an hour goes with the two decimals to which postTime() formats
// the hours; change them together.
ZT_REGISTER_INTEGRATION(ZTTSheetsIntegration,
    .authenticationType = ZTAuthenticationType::usernamePasswordAPIToken,
    .SSLSupport = ZTSSLSupport::optional, .addressPlaceholder = "yourcompany.tsheets.com",
    .postedTimeResolution = ZTTimeResolution::hundredthsOfAnHour());

namespace {

const QString kOutputFormat = QStringLiteral("output_format");
const QString kJSON = QStringLiteral("json");
// Job codes below the third level are not loaded.
constexpr int kDeepestLevel = 2;

// Error replies explain themselves in "message".
ZTServiceReply::MessageReader errorMessage()
{
    return ZTServiceReply::jsonMessage({QStringLiteral("[message]")});
}

// A missing "status", or one that isn't text, such as true or 1, counts as not ok.
bool isOK(const QVariantMap &reply)
{
    const QVariant status = reply.value(QStringLiteral("status"));
    return status.typeId() == QMetaType::QString && status.toString() == QLatin1String("ok");
}

// Gives nullopt for a body that isn't JSON and for JSON that isn't an object, such as a list. Both
// posting rules are then false, and the HTTP status is left to decide.
std::optional<QVariantMap> replyObject(const ZTHTTPResponse &reply)
{
    const auto root = ZTDownloadCenter::parseJSON(reply.body());
    if (!root || root->typeId() != QMetaType::QVariantMap)
        return std::nullopt;
    return root->toMap();
}

// The reply object's "status" is the text "ok", exactly ("OK" does not count).
bool confirmsTime(const ZTHTTPResponse &reply)
{
    const auto root = replyObject(reply);
    return root && isOK(*root);
}

// The reply object says how the request went, and it went wrong ("fail", "OK", 1...):
// nothing was added. Without a "status" the reply says nothing either way.
bool refusesTime(const ZTHTTPResponse &reply)
{
    // {"status": "fail"} is refused; {"status": "ok"} and {} are not. The presence of the key is
    // tested first because isOK() alone can't tell a missing status from a bad one.
    const auto root = replyObject(reply);
    return root && root->contains(QStringLiteral("status")) && !isOK(*root);
}

} // namespace

// Runs one named operation and returns its reply object. The empty braces stand for no request
// setup and no required list: the token or key is among the arguments, and callers check the
// content of the reply themselves.
QVariantMap ZTTSheetsIntegration::action(
    const QString &name, const QueryItems &arguments, const ZTIntegrationError &error)
{
    return ZTServiceReply::jsonDictionary(*downloadCenter(),
        requestURL(
            QStringLiteral("/api.php"), QueryItems {{QStringLiteral("action"), name}} + arguments),
        {}, error, {}, errorMessage());
}

// Signs in with two calls in a fixed order: the API key is exchanged for a token, then the login
// call ties user name and password to that token. The token is handed out only after the login has
// answered "ok".
QString ZTTSheetsIntegration::signedInToken()
{
    const auto credential = usernamePasswordAPITokenAuthentication();
    const QVariantMap tokenReply = action(QStringLiteral("get_token"),
        {{QStringLiteral("api_key"), credential->APIToken()}, {kOutputFormat, kJSON}},
        ZTIntegrationNoConnectionError());
    const QVariant token = tokenReply.value(QStringLiteral("token"));
    if (token.typeId() != QMetaType::QString) {
        ZT_LOG(QLatin1String("Missing token in ") + ZTDictionary::description(tokenReply));
        throw ZTIntegrationErrorWithFailureReason(QStringLiteral("Failed to obtain token."));
    }

    const QVariantMap login = action(QStringLiteral("login"),
        {{QStringLiteral("token"), token.toString()},
            {QStringLiteral("username"), credential->username()},
            {QStringLiteral("password"), credential->password()}, {kOutputFormat, kJSON}},
        ZTIntegrationNoConnectionError());
    if (!isOK(login)) {
        ZT_LOG(QLatin1String("Can't sign in ") + ZTDictionary::description(login));
        throw ZTIntegrationErrorWithFailureReason(QStringLiteral("Failed to login."));
    }
    return token.toString();
}

// Loads the job codes below one parent and, for each that has children, calls itself one level
// down. At level 0 the parent is null and isn't read; at levels 1 and 2 it must be set. tooDeep is
// shared by the whole recursion and is only ever set, never cleared.
QList<ZTIntegrationProjectPtr> ZTTSheetsIntegration::jobCodes(
    const QString &token, int level, const ZTIntegrationProjectPtr &parent, bool &tooDeep)
{
    // The top level is asked for with parent "0", deeper ones with the ID the parent received at
    // its own level.
    QString parentID = QStringLiteral("0");
    if (level == 1)
        parentID = parent->projectID();
    else if (level == 2)
        parentID = parent->subprojectID().value_or(QString());

    const QVariantMap reply = action(QStringLiteral("get_jobcodes"),
        {{QStringLiteral("token"), token}, {kOutputFormat, kJSON},
            {QStringLiteral("per_page"), QStringLiteral("999")},
            {QStringLiteral("active"), QStringLiteral("yes")},
            {QStringLiteral("parent_ids"), parentID},
            {QStringLiteral("assigned_to"), usernamePasswordAPITokenAuthentication()->username()}},
        ZTIntegrationNoConnectionError());
    const auto results =
        ZTDictionary::valueForKeyPath(reply, QStringLiteral("[jobcodes][results]"));
    QVariantList listed;
    // Stays false unless the results have one of the two accepted shapes, so missing results or a
    // list with content end in the exception below.
    bool usable = false;
    if (results && results->typeId() == QMetaType::QVariantMap) {
        const QVariantMap byID = results->toMap();
        // An empty object passes too, as all_of is true for an empty range. The map is ordered by
        // its keys as text, so values() puts the entry under "10" before the one under "9".
        usable = std::all_of(byID.cbegin(), byID.cend(),
            [](const QVariant &value) { return value.typeId() == QMetaType::QVariantMap; });
        listed = byID.values();
    } else if (results && results->typeId() == QMetaType::QVariantList) {
        // No job codes come as an empty list rather than an empty object.
        usable = results->toList().isEmpty();
    }
    if (!usable) {
        ZT_LOG(QLatin1String("Missing results in ") + ZTDictionary::description(reply));
        throw ZTIntegrationErrorWithFailureReason(
            QStringLiteral("Missing results in jobcodes listing."));
    }

    const auto self = shared_from_this();
    QList<ZTIntegrationProjectPtr> nodes;
    for (const auto &item :
        ZTListReader::jsonItems(listed, QStringLiteral("[id]"), QStringLiteral("[name]"))) {
        // Each level fills one more slot. With job code 7 below 5 below 3, the nodes hold project
        // ID 3; then project ID 3 and subproject ID 5; then 3, 5 and additional ID 7.
        ZTIntegrationProjectPtr node;
        if (level == 0) {
            node = ZTIntegrationProject::create(item.name, item.identifier);
        } else if (level == 1) {
            node = ZTIntegrationProject::create(item.name, parent->projectID(), item.identifier);
        } else {
            node = ZTIntegrationProject::create(
                item.name, parent->projectID(), parent->subprojectID());
            node->setAdditionalID(item.identifier);
        }
        node->setIntegration(self);
        if (ZTDictionary::integerForKey(item.element, QStringLiteral("has_children")) == 1) {
            if (level < kDeepestLevel) {
                const auto children = jobCodes(token, level + 1, node, tooDeep);
                node->addSubprojectsFromArray(children);
            } else {
                // The job code itself is kept and can take time; just its children are not
                // fetched.
                tooDeep = true;
            }
        }
        nodes.append(node);
    }
    return nodes;
}

QList<ZTIntegrationProjectPtr> ZTTSheetsIntegration::loadRemoteProjects()
{
    const QString token = signedInToken();
    bool tooDeep = false;
    const auto projects = jobCodes(token, 0, nullptr, tooDeep);
    // The order of the two tests matters: exchange() runs only when something was too deep, so a
    // load without deep job codes doesn't use up the one notice. It returns the old value while
    // setting the flag, so later loads see true and stay quiet.
    if (tooDeep && !m_toldAboutDeepJobCodes.exchange(true)) {
        ZTAlert alert;
        alert.setMessageText(shownName());
        alert.setInformativeText(QStringLiteral(
            "There are too many levels of job codes for Vek to handle. Vek can only handle up to "
            "three levels of job codes. Job codes at levels 4+ will not be loaded. This message "
            "will only be shown this one time."));
        alert.runModal();
    }
    return projects;
}

void ZTTSheetsIntegration::postTime(ZTIntegrationProject &project)
{
    const QString notes = ZTPostedTime::text(project);
    // Always two decimals: 1.5 hours are sent as "1.50".
    const QString hours = ZTPOSIXFormat::fixed(ZTPostedTime::hours(project), 2);
    // The entry is dated with the day of posting, taken from the clock.
    const QString date = ZTPOSIXFormat::formatDate(ZTClock::now(), QStringLiteral("yyyy-MM-dd"));
    // The deepest ID a node has wins: 3, 5 and 7 give 7, 3 and 5 give 5, and a top-level node
    // gives its project ID.
    const QString jobCode =
        project.additionalID().value_or(project.subprojectID().value_or(project.projectID()));

    // Signing in comes before the posting request, so if it throws, no time has been sent.
    const QString token = signedInToken();
    ZTServiceReply::send(*downloadCenter(),
        requestURL(QStringLiteral("/api.php"),
            {{QStringLiteral("action"), QStringLiteral("add_manual_time")},
                {QStringLiteral("token"), token}, {kOutputFormat, kJSON},
                {QStringLiteral("date"), date}, {QStringLiteral("hours"), hours},
                {QStringLiteral("job_code_id"), jobCode}, {QStringLiteral("notes"), notes}}),
        {}, ZTIntegrationGenericTimePostingError(), errorMessage(),
        // Taken on status "ok" under a 2xx; under an error status that "ok" names no entry:
        // uncertain. Refused on any other "status" or an error status; any other 2xx is
        // uncertain.
        {.confirms = confirmsTime, .refuses = refusesTime, .status = ZTPostStatus::doubts});
}
