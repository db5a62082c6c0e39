/*
 * Signs in to a YouTrack server with a login form, reads issues in pages and posts time as a
 * "work" command on an issue. The sign-in is a cookie in the account's own jar; loadRemoteProjects
 * and postTime both call fetchCookies before their first request, and it signs in only when no
 * valid cookie is there. Projects are not asked for: they are put together from the short names
 * the issues carry. When reading the issues fails, or a post fails with 401 or 403, forgetSignIn
 * clears the cookies so that the next call signs in afresh.
 */
#include "ZTYouTrackIntegration.h"

#include "core/ZTLocalized.h"
#include "core/integrations/ZTIntegrationError.h"
#include "core/integrations/ZTServiceReply.h"
#include "core/integrations/ZTUsernamePasswordAuthentication.h"
#include "core/integrations/helper/ZTPostedTime.h"

#include "ztcore/ZTClock.h"
#include "ztcore/ZTCookieJar.h"
#include "ztcore/ZTLog.h"
#include "ztcore/ZTPOSIXFormat.h"
#include "ztcore/ZTPager.h"
#include "ztcore/ZTXMLDocument.h"

#include <QHash>
#include <QSet>

// Whole minutes are the finest unit that the command built in postTime can express.
ZT_REGISTER_INTEGRATION(ZTYouTrackIntegration,
    .authenticationType = ZTAuthenticationType::usernamePassword,
    .SSLSupport = ZTSSLSupport::optional,
    .addressPlaceholder = "yourcompany.myjetbrains.com/youtrack", .setupForm = "YouTrack",
    .unlistedProjectsNote = "Projects without unresolved issues are not listed.",
    .postedTimeResolution = ZTTimeResolution::wholeMinutes());

namespace {

// hasValidCookie looks for this name alone, while fetchCookies accepts any cookie as success. A
// server that sets only other cookies is therefore signed in to again before each load and each
// post.
const QString kSignInCookieName = QStringLiteral("jetbrains.charisma.main.security.PRINCIPAL");
// Sent as "max" and also given to the pager as the size of a full page; the two must stay equal
// for the end of the list to be recognised.
constexpr qsizetype kPageSize = 300;

// The server explains a refusal in a root element "error".
ZTServiceReply::MessageReader errorMessage()
{
    return ZTServiceReply::xmlMessage({QStringLiteral("error")});
}

bool isSignInRefusal(int status)
{
    return status == 401 || status == 403;
}

} // namespace

ZTIntegrationSettings ZTYouTrackIntegration::settings() const
{
    static const ZTIntegrationSettings table {
        {.key = customFilter.key,
            .storedKey = ZTYouTrackIntegrationCustomFilterKey,
            .defaultValue = QString(),
            .kind = ZTIntegrationSetting::Kind::text,
            .caption = QStringLiteral("Custom filter:"),
            .toolTip = QStringLiteral("A YouTrack search, such as \"for: me #Unresolved\". "
                                      "With a filter, resolved issues are listed too.")},
    };
    return table;
}

// The cookie is fetched, looked up and cleared under this one address, so the three steps agree on
// which cookies are meant.
std::optional<QUrl> ZTYouTrackIntegration::signInURL() const
{
    return requestURL(QStringLiteral("/rest/user/login"));
}

bool ZTYouTrackIntegration::hasValidCookie() const
{
    const auto url = signInURL();
    if (!url)
        return false;
    // The account's own jar: it is emptied when the address or the credentials
    // change, and another account's sign-in on the same server never stands in.
    const auto cookie = cookieJar()->cookieNamed(kSignInCookieName, *url);
    if (!cookie)
        return false;
    // A cookie without an expiry date counts as valid; one that expires at this very moment does
    // not. Only the jar is consulted, so a sign-in the server has dropped shows at the next
    // request.
    return !cookie->expiresDate || *cookie->expiresDate > ZTClock::now();
}

void ZTYouTrackIntegration::forgetSignIn()
{
    if (const auto url = signInURL())
        downloadCenter()->clearCookies(*url);
}

void ZTYouTrackIntegration::fetchCookies()
{
    if (hasValidCookie())
        return;
    const auto credential = usernamePasswordAuthentication();
    const auto center = downloadCenter();
    const auto reply = center->download(signInURL(), [&](ZTURLRequest &request) {
        request.setHTTPMethod(QStringLiteral("POST"));
        request.setAcceptType(QStringLiteral("*/*"));
        // An old cookie is not sent along, so the login rests on the name and password alone.
        request.setSendsStoredCookies(false);
        request.setFormBody({{QStringLiteral("login"), credential->username()},
            {QStringLiteral("password"), credential->password()}});
    });
    // With no reply at all, checked has to throw the connection error: the code after it reads
    // through reply.
    if (!reply)
        ZTServiceReply::checked(*center, reply, ZTIntegrationNoConnectionError());
    // Any cookie is the server's yes, whatever the status; a wrong password the
    // server lets through shows at the first page.
    if (!reply->cookies().isEmpty())
        return;
    ZT_LOG(QLatin1String("Can't sign in - ") + reply->text() + QLatin1Char('.'));
    throw ZTIntegrationErrorWithFailureReason(ZTLocalized(QStringLiteral("Can't sign in.")));
}

QList<ZTIntegrationProjectPtr> ZTYouTrackIntegration::loadRemoteProjects()
{
    // Stands outside the try block: a sign-in that fails here leaves no new cookie to forget.
    fetchCookies();

    const auto self = shared_from_this();
    const auto center = downloadCenter();
    QList<ZTIntegrationProjectPtr> projects;
    // Shares its pointers with projects: the hash finds a project by short name, the list keeps
    // the order of first appearance.
    QHash<QString, ZTIntegrationProjectPtr> byShortName;
    QSet<QString> taken;
    try {
        // Steps by offset, not by page number: with full pages, "after" is 0, then 300, then 600.
        ZTPager(ZTPager::Step::offset, kPageSize).run([&](qint64 after) {
            const QString filter = setting(customFilter);
            ZTAddressBasedIntegration::QueryItems query {
                {QStringLiteral("max"), ZTPOSIXFormat::integer(kPageSize)},
                {QStringLiteral("after"), ZTPOSIXFormat::integer(after)}};
            // Without a custom filter the parameter is left out altogether, and resolved issues
            // are dropped further down instead.
            if (!filter.isEmpty())
                query.append({QStringLiteral("filter"), filter});
            const ZTXMLDocument reply = ZTServiceReply::xmlDocument(*center,
                requestURL(QStringLiteral("/rest/issue"), query), {},
                ZTIntegrationNoConnectionError(), QStringLiteral("issueCompacts"), errorMessage());

            const QList<ZTXMLNode> issues =
                reply.nodesForXPath(QStringLiteral("issueCompacts/issue"));
            ZTPager::Page page;
            // Counts every issue received, including those skipped below. A page of 300 with 40
            // resolved is still a full page, so the next one is read.
            page.itemCount = issues.size();
            for (const ZTXMLNode &issue : issues) {
                const auto summary = issue.stringValueOfFirstNodeOnXPath(
                    QStringLiteral("field[@name='summary']/value"));
                const auto shortName = issue.stringValueOfFirstNodeOnXPath(
                    QStringLiteral("field[@name='projectShortName']/value"));
                const auto identifier = issue.stringValueOfAttributeNamed(QStringLiteral("id"));
                // The short name groups the issue and the id addresses it when time is posted, so
                // neither may be empty. An empty summary is let through, as it only affects the
                // displayed name.
                if (!summary || !shortName || !identifier || identifier->isEmpty()
                    || shortName->isEmpty()) {
                    ZT_LOG(QLatin1String("Missing name, ID, or similar ") + issue.xmlString());
                    continue;
                }
                // Noted before the repeat and resolved checks, so the pager sees the page as the
                // server sent it.
                page.identifiers.append(*identifier);
                // A page that shifted while we walked repeats issues already taken.
                if (taken.contains(*identifier))
                    continue;
                const bool resolved =
                    !issue.nodesForXPath(QStringLiteral("field[@name='resolved']/value")).isEmpty();
                // With a custom filter the user's own search decides, and resolved issues stay in.
                if (resolved && setting(customFilter).isEmpty()) {
                    ZT_LOG(QLatin1String("Issue '") + *summary
                        + QLatin1String("' is resolved, skipping."));
                    continue;
                }
                taken.insert(*identifier);
                auto project = byShortName.value(*shortName);
                // Created at the first issue that is kept, so a project with nothing but skipped
                // issues never appears. Issues AB-1, CD-4 and AB-2 give project AB with two
                // issues, then CD with one.
                if (!project) {
                    project = ZTIntegrationProject::create(*shortName, *shortName);
                    project->setIntegration(self);
                    byShortName.insert(*shortName, project);
                    projects.append(project);
                }
                auto node = ZTIntegrationProject::create(
                    *identifier + QLatin1String(" - ") + *summary, *shortName, *identifier);
                node->setIntegration(self);
                // The project is already in the list; adding through the shared pointer fills that
                // same object.
                project->addSubproject(node);
            }
            return std::optional(page);
        });
    } catch (const ZTIntegrationError &) {
        // A sign-in page, an error or a 401 in place of the list: the server may have
        // dropped the sign-in, which must not fail every sync until a restart.
        forgetSignIn();
        // Passes the original error on. The issues read so far are not returned, so a broken read
        // cannot pass for a complete, shorter list.
        throw;
    }
    return projects;
}

ZTPostableNodes ZTYouTrackIntegration::postableNodes() const
{
    return {.required = {ZTPostableNodes::ID::subproject},
        .reason =
            ZTLocalized(QStringLiteral("Time can be posted to an issue only, not to a project."))};
}

void ZTYouTrackIntegration::postTime(ZTIntegrationProject &project)
{
    const QString issue = project.subprojectID().value_or(QString());
    fetchCookies();

    const quint64 seconds = project.time();
    // Splits the time into hours and minutes and drops odd seconds: 5430 seconds give 1 hour, the
    // remaining 1830 give 30 minutes, and the command begins "work 1h30m ".
    const quint64 hours = seconds / 3600;
    const quint64 minutes = (seconds - hours * 3600) / 60;
    const QString command = QLatin1String("work ") + ZTPOSIXFormat::unsignedInteger(hours)
        + QLatin1Char('h') + ZTPOSIXFormat::unsignedInteger(minutes) + QLatin1String("m ")
        + ZTPostedTime::text(project);

    const auto center = downloadCenter();
    try {
        const ZTHTTPResponse reply = ZTServiceReply::send(*center,
            requestURL(
                QStringLiteral("/rest/issue/") + pathSegment(issue) + QStringLiteral("/execute")),
            [&](ZTURLRequest &request) {
                request.setHTTPMethod(QStringLiteral("POST"));
                request.setFormBody({{QStringLiteral("command"), command},
                    {QStringLiteral("disableNotifications"), QStringLiteral("true")}});
            },
            ZTIntegrationGenericTimePostingError(), errorMessage(),
            // Taken: status 200 that is no web page. Another 2xx may still have run the
            // command, so it is uncertain, not refused.
            {.confirms =
                    [](const ZTHTTPResponse &reply) {
                        // A sign-in page can arrive with status 200 too, so the status alone does
                        // not prove that the command ran.
                        return reply.statusCode() == 200 && !ZTServiceReply::isWebPage(reply);
                    },
                // Refused when an "error" document comes back; its text is the reason.
                .refuses = ZTServiceReply::xmlHas(QStringLiteral("/error"))});
        ZT_LOG(QLatin1String("Response: ") + reply.text());
    } catch (const ZTIntegrationError &) {
        // Narrower than in loadRemoteProjects: a rejected command or a lost connection says
        // nothing against the sign-in, so the cookies stay. The status is that of the center's
        // last request, so it must be read before another one is made.
        if (isSignInRefusal(center->lastStatusCode()))
            forgetSignIn();
        // The post is not repeated here, even after a dropped sign-in; the next call to postTime
        // signs in again.
        throw;
    }
}
