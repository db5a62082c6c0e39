/*
 * Trades the user's e-mail address and password for an API key, then either lists the projects or
 * creates one time entry with that key. Both public methods start with
 * authenticateAndReturnAPIKey, and authorize puts its result into the request that follows. A
 * failed sign-in throws first, so nothing is listed or posted after it. The key is passed along as
 * a local value and is not stored in the object.
 */
#include "ZTDingIntegration.h"

#include "core/integrations/ZTFormSignIn.h"
#include "core/integrations/ZTIntegrationError.h"
#include "core/integrations/ZTListReader.h"
#include "core/integrations/ZTServiceReply.h"
#include "core/integrations/helper/ZTPostedTime.h"

#include "ztcore/ZTClock.h"
#include "ztcore/ZTDictionary.h"
#include "ztcore/ZTLog.h"
#include "ztcore/ZTPOSIXFormat.h"
#include "ztcore/ZTString.h"

ZT_REGISTER_INTEGRATION(ZTDingIntegration,
    .authenticationType = ZTAuthenticationType::usernamePassword,
    .SSLSupport = ZTSSLSupport::mandatory, .hardcodedAddress = "api.ding.io",
    .usernameLabel = "Email",
    .postedTimeResolution = ZTTimeResolution::hundredthsOfAnHour());

namespace {

ZTServiceReply::MessageReader errorMessage()
{
    return ZTServiceReply::jsonMessage({QStringLiteral("[error]"), QStringLiteral("[message]")});
}

// Used by both the listing and the post, so the two requests carry the key in the same header
// form.
void authorize(ZTURLRequest &request, const QString &key)
{
    request.addSecret(key);
    request.setHeader(QStringLiteral("AUTHORIZATION"), QLatin1String("Token token=") + key);
}

// What the reply's "success" says, read as the service's booleans are (1, "yes" and
// "TRUE" are true); nothing when the reply has none.
std::optional<bool> saysSuccess(const ZTHTTPResponse &reply)
{
    const auto root = ZTDownloadCenter::parseJSON(reply.body());
    // A body that is not JSON, a JSON list and an object without the field all end here. The empty
    // result equals neither true nor false, so such a reply neither confirms nor refuses a post.
    if (!root || root->typeId() != QMetaType::QVariantMap
        || !root->toMap().contains(QStringLiteral("success")))
        return std::nullopt;
    return ZTDictionary::booleanForKey(root->toMap(), QStringLiteral("success"));
}

} // namespace

QString ZTDingIntegration::authenticateAndReturnAPIKey()
{
    // The two names after the path are the form fields for the user name and the password.
    const QVariantMap reply = ZTFormSignIn(*this, QStringLiteral("/v1/auth"),
        QStringLiteral("email"), QStringLiteral("password"), errorMessage());
    const auto key = reply.value(QStringLiteral("key"));
    // A key that is missing, empty or not a text counts as a failed sign-in, even if the request
    // itself went through.
    if (key.typeId() != QMetaType::QString || key.toString().isEmpty()) {
        ZT_LOG(QStringLiteral("Failed to authenticate"));
        throw ZTIntegrationErrorWithFailureReason(QStringLiteral("Could not authenticate."));
    }
    return key.toString();
}

QList<ZTIntegrationProjectPtr> ZTDingIntegration::loadRemoteProjects()
{
    const QString key = authenticateAndReturnAPIKey();
    // The list is required: a reply without "projects" throws instead of passing for an account
    // that has none.
    const QVariantMap reply = ZTServiceReply::jsonDictionary(
        *downloadCenter(), requestURL(QStringLiteral("/v1/projects")),
        [&](ZTURLRequest &request) { authorize(request, key); }, ZTIntegrationNoConnectionError(),
        ZTServiceReply::Required::listAt(QStringLiteral("[projects]"),
            ZTIntegrationErrorWithFailureReason(
                QStringLiteral("Response doesn't contain projects."))),
        errorMessage());
    return ZTListReader::projects(ZTListReader::jsonItems(reply.value(QStringLiteral("projects")),
                                      QStringLiteral("[id]"), QStringLiteral("[name]")),
        shared_from_this());
}

void ZTDingIntegration::postTime(ZTIntegrationProject &project)
{
    const QString key = authenticateAndReturnAPIKey();
    // The date is the day of the post by the program's clock. Hours go out with two decimals,
    // which fits the registered resolution of hundredths: one and a half hours become "1.50".
    const QList<std::pair<QString, QString>> fields {
        {QStringLiteral("entry[comment]"), ZTPostedTime::text(project)},
        {QStringLiteral("entry[date]"),
            ZTPOSIXFormat::formatDate(ZTClock::now(), QStringLiteral("yyyy-MM-dd"))},
        {QStringLiteral("entry[project_id]"), project.projectID()},
        {QStringLiteral("entry[time]"), ZTPOSIXFormat::fixed(ZTPostedTime::hours(project), 2)},
    };
    // The service reads the field names with their brackets as written.
    QStringList pairs;
    // Only the values are escaped. The names are constants and keep their brackets.
    for (const auto &[name, value] : fields)
        pairs.append(name + QLatin1Char('=') + ZTString::encodingIllegalURLCharacters(value));
    const QByteArray body = pairs.join(QLatin1Char('&')).toUtf8();

    ZTServiceReply::send(*downloadCenter(), requestURL(QStringLiteral("/v1/entries")),
        [&](ZTURLRequest &request) {
            // The key from the sign-in at the top of this method serves this one request.
            authorize(request, key);
            request.setHTTPMethod(QStringLiteral("POST"));
            request.setHTTPBody(body);
            request.addWWWFormContentToHeader();
        },
        ZTIntegrationErrorWithFailureReason(QStringLiteral("Invalid server response.")),
        errorMessage(),
        // Taken when the reply's "success" reads true under a 2xx. Under an error status
        // it says only that something was done, not which entry: uncertain.
        {.confirms = [](const ZTHTTPResponse &reply) { return saysSuccess(reply) == true; },
            // Refused when it reads false. A 2xx without "success" is uncertain: the
            // service may have made the entry.
            .refuses = [](const ZTHTTPResponse &reply) { return saysSuccess(reply) == false; },
            .status = ZTPostStatus::doubts});
}
