/*
 * Signs in to BigTime with a JSON POST, reads the account's projects as one flat list and posts
 * time entries for the signed-in staff member. Loading and posting both go through withSession(),
 * which hands them a Session built from the map kept under kSessionKey; signIn() supplies that
 * map. After the sign-in, authorize() puts the token and firm in the headers of a request, while
 * the staff id goes into the body of a time entry. session() throws out a map that is about to
 * expire before it looks the value up, so that the lookup can sign in again.
 */
#include "ZTBigTimeIntegration.h"

#include "core/integrations/ZTIntegrationError.h"
#include "core/integrations/ZTListReader.h"
#include "core/integrations/ZTServiceReply.h"
#include "core/integrations/ZTUsernamePasswordAuthentication.h"
#include "core/integrations/helper/ZTPostedTime.h"

#include "ztcore/ZTClock.h"
#include "ztcore/ZTDictionary.h"
#include "ztcore/ZTLog.h"
#include "ztcore/ZTPOSIXFormat.h"

ZT_REGISTER_INTEGRATION(ZTBigTimeIntegration,
    .authenticationType = ZTAuthenticationType::usernamePassword,
    .SSLSupport = ZTSSLSupport::mandatory, .hardcodedAddress = "iq.bigtime.net",
    .usernameLabel = "Email");

namespace {

// The service's public API host.
const QString kHost = QStringLiteral("iq.bigtime.net");
// Needs both outer slashes, since endpoint() puts the host before it and the resource after it
// with no separator of its own.
const QString kAPIPath = QStringLiteral("/BigtimeData/api/v2/");
const QString kSessionKey = QStringLiteral("session");

// A token serves a day; one with a minute or less left is renewed first.
constexpr qint64 kTokenLifetime = 86400;
constexpr qint64 kRenewalMargin = 60;

// Error replies explain themselves in "Message".
ZTServiceReply::MessageReader errorMessage()
{
    return ZTServiceReply::jsonMessage({QStringLiteral("[Message]"), QStringLiteral("[error]")});
}

} // namespace

// Joins the parts as plain text and parses them strictly, so the resource must already be valid in
// a URL. "project" ends up as the path /BigtimeData/api/v2/project.
std::optional<QUrl> ZTBigTimeIntegration::endpoint(const QString &resource)
{
    return QUrl(QStringLiteral("https://") + kHost + kAPIPath + resource, QUrl::StrictMode);
}

void ZTBigTimeIntegration::authorize(ZTURLRequest &request, const Session &session)
{
    // The token lives inside the session's map, which secretSessionKeys() cannot mask.
    request.addSecret(session.token);
    request.setHeader(QStringLiteral("X-Auth-Token"), session.token);
    request.setHeader(QStringLiteral("X-Auth-Realm"), session.firm);
}

QVariant ZTBigTimeIntegration::signIn()
{
    const auto credential = usernamePasswordAuthentication();
    const QVariantMap reply = ZTServiceReply::jsonDictionary(
        *downloadCenter(), endpoint(QStringLiteral("session")),
        [&](ZTURLRequest &request) {
            request.setHTTPMethod(QStringLiteral("POST"));
            request.setContentType(ZTURLRequest::ContentType::json);
            request.setJSONBody(QVariantMap {{QStringLiteral("UserId"), credential->username()},
                {QStringLiteral("Pwd"), credential->password()}});
        },
        ZTIntegrationAuthenticationError(), {}, errorMessage());
    // Both values stay QVariants until their type has been checked: toString() would turn a JSON
    // number into text and hide that the reply is not in the expected shape.
    const QVariant token = reply.value(QStringLiteral("token"));
    const QVariant firm = reply.value(QStringLiteral("firm"));
    const qint64 staffID = ZTDictionary::integerForKey(reply, QStringLiteral("staffsid"));
    // Without the staff id a post would land in nobody's timesheet.
    if (token.typeId() != QMetaType::QString || firm.typeId() != QMetaType::QString
        || staffID == 0) {
        // Only the member names are logged, because the values can include a live token.
        QStringList members = reply.keys();
        ZT_LOG(QLatin1String("Error authenticating: the reply has ") + members.join(u',')
            + QLatin1Char('.'));
        throw ZTIntegrationAuthenticationError();
    }
    // The expiry is stored as a point in time, the moment of the sign-in plus 86400 seconds, so
    // that session() can compare it with the clock on a later call.
    return QVariantMap {{QStringLiteral("token"), token}, {QStringLiteral("firm"), firm},
        {QStringLiteral("staffsid"), staffID},
        {QStringLiteral("expires"), ZTClock::now().addSecs(kTokenLifetime)}};
}

ZTBigTimeIntegration::Session ZTBigTimeIntegration::session()
{
    if (const auto cached = sessionValue(kSessionKey)) {
        const QDateTime expires = cached->toMap().value(QStringLiteral("expires")).toDateTime();
        // With 61 seconds left the session is kept, with 60 it is dropped; an expiry already past
        // gives a negative number and is dropped too. A map without an expiry yields an invalid
        // QDateTime, for which secsTo() returns 0, so it goes the same way.
        if (ZTClock::now().secsTo(expires) <= kRenewalMargin)
            dropSessionValue(kSessionKey, *cached);
    }
    const QVariantMap values = sessionValue(kSessionKey, [this] { return signIn(); }).toMap();
    return {values.value(QStringLiteral("token")).toString(),
        values.value(QStringLiteral("firm")).toString(),
        values.value(QStringLiteral("staffsid")).toLongLong()};
}

void ZTBigTimeIntegration::withSession(const std::function<void(const Session &)> &request)
{
    // session() is called inside the block, so a second run after a refused token works with the
    // new session and not with a copy of the old one.
    withSessionValues({kSessionKey}, [&] { request(session()); });
}

QList<ZTIntegrationProjectPtr> ZTBigTimeIntegration::loadRemoteProjects()
{
    // The request assigns this list and does not append to it, so a repeated run cannot leave
    // entries twice.
    QVariantList list;
    withSession([&](const Session &session) {
        list = ZTServiceReply::jsonArray(
            *downloadCenter(), endpoint(QStringLiteral("project")),
            [&](ZTURLRequest &request) { authorize(request, session); },
            ZTIntegrationNoConnectionError(), errorMessage());
    });
    return ZTListReader::projects(ZTListReader::jsonItems(list, QStringLiteral("[SystemId]"),
                                      QStringLiteral("[DisplayName]")),
        shared_from_this(), [](const auto &item, const auto &project) {
            // The id is read again from the raw element as an integer and stored as plain digits,
            // because postTime() turns the project id back into a number for "projectsid".
            const qint64 identifier =
                ZTDictionary::integerForKey(item.element, QStringLiteral("SystemId"));
            // Zero counts as no id. Returning false leaves the project out of the list, and the
            // log entry shows which element was dropped.
            if (identifier == 0) {
                ZT_LOG(QLatin1String("Project dictionary ID or name in ")
                    + ZTDictionary::description(item.element));
                return false;
            }
            project->setProjectID(ZTPOSIXFormat::integer(identifier));
            return true;
        });
}

void ZTBigTimeIntegration::postTime(ZTIntegrationProject &project)
{
    // Built once outside the block, so a repeated request carries the same text.
    const QString notes = ZTPostedTime::text(project);
    withSession([&](const Session &session) {
        // Built inside the block because the staff id belongs to the session, which may be a new
        // one on a second run. The date is today's, with month and day unpadded: the seventh of
        // March is sent with 3 and 7, not 03 and 07.
        const QVariantMap body {{QStringLiteral("staffsid"), session.staffID},
            {QStringLiteral("projectsid"), ZTDictionary::integerValue(project.projectID())},
            {QStringLiteral("dt"),
                ZTPOSIXFormat::formatDate(ZTClock::now(), QStringLiteral("yyyy-M-d"))},
            {QStringLiteral("hours_in"), ZTPostedTime::hours(project)},
            {QStringLiteral("notes"), notes}};
        ZTServiceReply::send(
            *downloadCenter(), endpoint(QStringLiteral("time")),
            [&](ZTURLRequest &request) {
                request.setContentType(ZTURLRequest::ContentType::json);
                authorize(request, session);
                request.setJSONBody(body);
                request.setHTTPMethod(QStringLiteral("POST"));
            },
            ZTIntegrationGenericTimePostingError(), errorMessage(),
            // Taken when the reply has "SID", whatever its value, and under an error status
            // only with a value; another 2xx is uncertain.
            ZTServiceReply::jsonEntry(QStringLiteral("[SID]")));
    });
}
