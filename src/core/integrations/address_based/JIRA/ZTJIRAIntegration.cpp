/*
 * Lists issues from a JIRA tracker, grouped either by project or by the user's favourite filters,
 * and posts worked time to an issue as a work log. Reading goes through loadJSON(), which relies
 * on the session cookie while one is valid, sends the login otherwise, and signs in again once
 * when the tracker no longer knows the session. postTime() follows the same scheme but repeats
 * only after a 401. In both modes an issue is a child node with its key as subproject id, which is
 * all that posting needs to find it.
 */
#include "ZTJIRAIntegration.h"

#include "core/ZTLocalized.h"
#include "core/integrations/ZTIntegrationError.h"
#include "core/integrations/ZTListReader.h"
#include "core/integrations/ZTServiceReply.h"
#include "core/integrations/ZTUsernamePasswordAuthentication.h"
#include "core/integrations/helper/ZTPostedTime.h"

#include "ztcore/ZTClock.h"
#include "ztcore/ZTCookieJar.h"
#include "ztcore/ZTDictionary.h"
#include "ztcore/ZTLog.h"
#include "ztcore/ZTPOSIXFormat.h"
#include "ztcore/ZTPager.h"

#include <QHash>
#include <QSet>

ZT_REGISTER_INTEGRATION(ZTJIRAIntegration,
    .authenticationType = ZTAuthenticationType::usernamePassword,
    .SSLSupport = ZTSSLSupport::optional, .addressPlaceholder = "example.com/jira",
    .setupForm = "JIRA",
    .unlistedProjectsNote = "Projects without open issues for you are not listed.");

namespace {

const QString kAPIPath = QStringLiteral("/rest/api/latest");
// The cookie whose presence stands for a live session. Only its existence and expiry date are
// looked at, not its value.
const QString kSessionCookieName = QStringLiteral("atlassian.xsrf.token");

// The issue searches of projects mode.
namespace JQLQuery {
const QString onlyAssignedIssues =
    QStringLiteral("(resolution is empty) and assignee=currentUser()");
const QString unassignedIssues =
    QStringLiteral("(resolution is empty) and (assignee=currentUser() or assignee is empty)");
} // namespace JQLQuery

// Asked for as maxResults and given to the pager as the expected page size; the two must stay the
// same.
constexpr qint64 kSearchPageSize = 999;

// Error replies name the problem in "errorMessages" (or "message" behind a proxy).
ZTServiceReply::MessageReader errorMessage()
{
    return ZTServiceReply::jsonMessage(
        {QStringLiteral("[errorMessages][0]"), QStringLiteral("[message]")});
}

// An empty list passes, since all_of is true for no elements. An account without projects or
// filters is thus an empty result and not an error.
bool isArrayOfObjects(const QVariant &value)
{
    // Tested first because toList() gives an empty list for a value it cannot convert, such as an
    // error object, and that would then pass as "no entries".
    if (value.typeId() != QMetaType::QVariantList)
        return false;
    const QVariantList list = value.toList();
    return std::all_of(list.cbegin(), list.cend(),
        [](const QVariant &element) { return element.typeId() == QMetaType::QVariantMap; });
}

// The issues of a search reply; throws when the reply has none to give.
QList<QVariantMap> searchedIssues(const QVariant &reply)
{
    // Reading ahead of the type check does no harm: toMap() of something that is not a map gives
    // an empty one, and the missing value then fails the check.
    const QVariant issues = reply.toMap().value(QStringLiteral("issues"));
    if (reply.typeId() != QMetaType::QVariantMap || !isArrayOfObjects(issues)) {
        ZT_LOG(QLatin1String("Invalid issues dict ") + ZTDictionary::description(reply));
        throw ZTIntegrationErrorWithFailureReason(
            ZTLocalized(QStringLiteral("Invalid issue data received.")));
    }
    QList<QVariantMap> result;
    for (const QVariant &issue : issues.toList())
        result.append(issue.toMap());
    return result;
}

// The issues of a search reply with their key and summary; others are logged and skipped.
QList<ZTListReader::JSONItem> listedIssues(const QVariant &reply)
{
    // The issue key serves as identifier and is read as text, being of the form "ABC-12". An issue
    // listed without a summary is not usable here, though searchedIssues() still counts it.
    return ZTListReader::jsonItems(reply.toMap().value(QStringLiteral("issues")),
        QStringLiteral("[key]"), QStringLiteral("[fields][summary]"),
        ZTListReader::Identifier::text);
}

QString issueTitle(const ZTListReader::JSONItem &issue)
{
    // Gives, for example, "ABC-12 - Fix the login page".
    return issue.identifier + QLatin1String(" - ") + issue.name;
}

} // namespace

std::optional<ZTJIRASynchronizationType> ZTJIRASynchronizationTypeFromRawValue(qint64 rawValue)
{
    // The numbers must match the enum's own values, because settings() offers and defaults to
    // those values as integers. An unknown number yields nothing, and the caller decides what that
    // means.
    switch (rawValue) {
    case 0:
        return ZTJIRASynchronizationType::projects;
    case 1:
        return ZTJIRASynchronizationType::filters;
    default:
        return std::nullopt;
    }
}

ZTIntegrationSettings ZTJIRAIntegration::settings() const
{
    // A new account lists favourite filters and signs in with every request; an
    // entry without the keys reads as projects with cookies allowed, and any
    // stored mode but projects as filters.
    static const ZTIntegrationSettings table {
        {.key = synchronizationType.key,
            .storedKey = ZTJIRASynchronizationTypeKey,
            .defaultValue = qint64(ZTJIRASynchronizationType::filters),
            .kind = ZTIntegrationSetting::Kind::choice,
            .caption = QString(),
            .options = {{qint64(ZTJIRASynchronizationType::projects),
                            QStringLiteral("Projects with my open issues")},
                {qint64(ZTJIRASynchronizationType::filters), QStringLiteral("Favourite filters")}},
            .toolTip = QStringLiteral("What the project menu lists, and what time is posted to."),
            .unlistedValue = qint64(ZTJIRASynchronizationType::filters)},
        {.key = includesUnassignedIssues.key,
            .storedKey = ZTJIRAIncludesUnassignedIssuesKey,
            .defaultValue = false,
            .kind = ZTIntegrationSetting::Kind::boolean,
            .caption = QStringLiteral("Include unassigned issues")},
        {.key = ignoresSessionCookies.key,
            .storedKey = ZTJIRAIgnoresSessionCookiesKey,
            .defaultValue = true,
            .kind = ZTIntegrationSetting::Kind::boolean,
            .caption = QStringLiteral("Sign in with every request (ignore session cookies)")},
    };
    return table;
}

std::optional<QUrl> ZTJIRAIntegration::sessionReferenceURL() const
{
    // Serves two ends: the address of the filter list, and the address for which session cookies
    // are looked up and cleared.
    return requestURL(kAPIPath + QStringLiteral("/filter/favourite"));
}

bool ZTJIRAIntegration::hasValidCookie() const
{
    // With cookies ignored there is never a valid one, so every request carries the login and the
    // retries for an ended session do not come into play.
    if (setting(ignoresSessionCookies))
        return false;
    const auto url = sessionReferenceURL();
    if (!url)
        return false;
    // The account's own jar: another account's session on the same tracker, or
    // this account's from before its credentials changed, never stands in.
    const auto cookie = cookieJar()->cookieNamed(kSessionCookieName, *url);
    if (!cookie)
        return false;
    // A cookie without an expiry date lasts as long as the session and counts as valid. One that
    // expires at this very moment counts as expired.
    return !cookie->expiresDate || *cookie->expiresDate > ZTClock::now();
}

void ZTJIRAIntegration::invalidateCookie()
{
    // Clears the cookies that apply to the reference address, not just the one that is tested.
    // Without a valid address there is nothing to clear.
    if (const auto url = sessionReferenceURL())
        downloadCenter()->clearCookies(*url);
}

// Fetches and parses one JSON reply, with at most one repeat. The modifier, when given, runs on
// each attempt, after the login has been set. The last flag makes a 400 reply end the session as
// well.
QVariant ZTJIRAIntegration::loadJSON(const std::optional<QUrl> &url,
    const std::function<void(ZTURLRequest &)> &modifier, bool clearsSessionOnBadRequest)
{
    const auto credential = usernamePasswordAuthentication();
    bool signedIn = false;
    // Runs anew for each download and decides each time whether the login is needed. signedIn
    // lives outside it so that the code below can tell how the latest attempt was made.
    const auto prepare = [&](ZTURLRequest &request) {
        signedIn = !hasValidCookie();
        if (signedIn)
            request.setUsername(credential->username(), credential->password());
        if (modifier)
            modifier(request);
    };
    const auto center = downloadCenter();
    auto reply = center->download(url, prepare);
    // A tracker whose session has ended answers as to nobody: 401, or the
    // anonymous view, which would list none of the user's issues.
    const auto anonymous = [&] {
        // No reply at all is not taken as an ended session and leads to no second attempt.
        return reply
            && (reply->statusCode() == 401
                || reply->header(QStringLiteral("X-AUSERNAME")) == QLatin1String("anonymous"));
    };
    // Only a request that relied on the cookie is repeated. If the login was sent and still
    // refused, sending the same login again would change nothing.
    if (!signedIn && anonymous()) {
        ZT_LOG(QStringLiteral("The session has ended; signing in again."));
        // Has to come before the second download: with the cookie gone, hasValidCookie() is false
        // and prepare() adds the login.
        invalidateCookie();
        reply = center->download(url, prepare);
    }
    // The flag is set by the issue search of projects mode. Dropping the cookies makes the next
    // request sign in; this reply itself still goes on to be read below.
    if (reply && reply->statusCode() == 400 && clearsSessionOnBadRequest)
        invalidateCookie();
    return ZTServiceReply::json(*center, reply, ZTIntegrationNoConnectionError(), errorMessage());
}

QList<ZTIntegrationProjectPtr> ZTJIRAIntegration::loadRemoteProjects()
{
    // Anything but projects mode takes the filter path, in line with the value that settings()
    // gives for unlisted entries.
    return setting(synchronizationType) == ZTJIRASynchronizationType::projects
        ? synchronizeWithProjects()
        : synchronizeWithFilters();
}

QList<ZTIntegrationProjectPtr> ZTJIRAIntegration::synchronizeWithProjects()
{
    const QVariant list = loadJSON(requestURL(kAPIPath + QStringLiteral("/project")));
    if (!isArrayOfObjects(list)) {
        ZT_LOG(QLatin1String("Projects aren't in an array! ") + ZTDictionary::description(list));
        // A list of the wrong shape also ends the session, so that the next attempt starts with a
        // fresh login.
        invalidateCookie();
        throw ZTIntegrationErrorWithFailureReason(
            ZTLocalized(QStringLiteral("Invalid project data received.")));
    }

    const auto self = shared_from_this();
    // A QHash has no useful order, so the keys are kept beside it in the order in which the
    // tracker listed the projects.
    QStringList order;
    QHash<QString, ZTIntegrationProjectPtr> byKey;
    for (const auto &item : ZTListReader::jsonItems(list, QStringLiteral("[key]"),
             QStringLiteral("[name]"), ZTListReader::Identifier::text)) {
        auto node = ZTIntegrationProject::create(item.name, item.identifier);
        node->setIntegration(self);
        // With a repeated key the later node replaces the earlier one in the hash, but the key
        // stays in its first place and the project is listed once.
        if (!byKey.contains(item.identifier))
            order.append(item.identifier);
        byKey.insert(item.identifier, node);
    }

    const QString jql = setting(includesUnassignedIssues) ? JQLQuery::unassignedIssues
                                                          : JQLQuery::onlyAssignedIssues;
    // Issues can move between pages while they are being read, as the pages are cut by offset.
    // Keys already handled are remembered across pages so that an issue is not added twice.
    QSet<QString> seen;
    // A tracker may cap a page below what was asked; its total says whether more follow.
    ZTPager(ZTPager::Step::offset, kSearchPageSize).run([&](qint64 startAt) {
        const QVariant reply =
            loadJSON(requestURL(kAPIPath + QStringLiteral("/search.json"),
                         {{QStringLiteral("jql"), jql},
                             {QStringLiteral("startAt"), QString::number(startAt)},
                             {QStringLiteral("maxResults"), QString::number(kSearchPageSize)}}),
                {}, true);
        // Counts everything the tracker sent, including issues that are skipped below, because the
        // next offset has to follow the tracker's own count. With pages capped at 100 and a total
        // of 250, the offsets are 0, 100 and 200. The call also throws on a malformed reply, which
        // listedIssues() alone would not show as an error.
        const qsizetype pageSize = searchedIssues(reply).size();
        ZTPager::Page page {pageSize, {},
            ZTDictionary::integerForKeyPath(reply, QStringLiteral("[total]")), std::nullopt};
        for (const auto &issue : listedIssues(reply)) {
            const auto projectKey = ZTDictionary::stringForKeyPath(
                issue.element, QStringLiteral("[fields][project][key]"));
            if (!projectKey) {
                ZT_LOG(QLatin1String("issueDict missing summary or key ")
                    + ZTDictionary::description(issue.element));
                continue;
            }
            const QString title = issueTitle(issue);
            // Recorded before the test for repeats, so the pager is also told of issues that an
            // earlier page had already brought.
            page.identifiers.append(issue.identifier);
            if (seen.contains(issue.identifier))
                continue;
            seen.insert(issue.identifier);
            // The hash gives a null pointer for an unknown key, which happens when an issue
            // belongs to a project that the project list did not contain. Such an issue is logged
            // and left out.
            const auto project = byKey.value(*projectKey);
            if (!project) {
                ZT_LOG(QLatin1String("Couldn't find project for issue ") + title);
                continue;
            }
            // The children are hung onto the nodes held in the hash, which are the same objects
            // that are returned at the end.
            project->addSubproject(
                ZTIntegrationProject::create(title, project->projectID(), issue.identifier));
        }
        return std::optional(page);
    });

    QList<ZTIntegrationProjectPtr> projects;
    for (const QString &key : order) {
        const auto &project = byKey.value(key);
        // Can be judged only after the last page, since any page may bring the first issue of a
        // project.
        if (project->hasSubprojects())
            projects.append(project);
    }
    return projects;
}

// Moves a filter's search address onto the account's own address, so the request goes where the
// user pointed the account, whatever host the tracker gives for itself. Of a path such as
// "/jira/rest/api/2/search?jql=x" the part "/rest/api/2/search?jql=x" is kept. An invalid address,
// or one without "/rest/api/", gives nothing.
std::optional<QUrl> ZTJIRAIntegration::filterSearchURL(const QString &searchURL) const
{
    const QUrl given(searchURL, QUrl::StrictMode);
    // Path and query are taken in encoded form. Decoding would turn an escaped "&" inside the
    // filter's query into a separator and change the search.
    const QString path = given.path(QUrl::FullyEncoded);
    const qsizetype rest = path.indexOf(QLatin1String("/rest/api/"));
    if (!given.isValid() || rest < 0)
        return std::nullopt;
    QString pathAndQuery = path.mid(rest);
    if (given.hasQuery())
        pathAndQuery += QLatin1Char('?') + given.query(QUrl::FullyEncoded);
    return requestURL(pathAndQuery);
}

QList<ZTIntegrationProjectPtr> ZTJIRAIntegration::synchronizeWithFilters()
{
    const QVariant list = loadJSON(sessionReferenceURL());
    if (!isArrayOfObjects(list)) {
        ZT_LOG(QLatin1String("Filters aren't in an array! ") + ZTDictionary::description(list));
        invalidateCookie();
        throw ZTIntegrationErrorWithFailureReason(
            ZTLocalized(QStringLiteral("Invalid filter data received.")));
    }

    const auto self = shared_from_this();
    QList<ZTIntegrationProjectPtr> filters;
    for (const auto &filter :
        ZTListReader::jsonItems(list, QStringLiteral("[id]"), QStringLiteral("[name]"))) {
        // The type is tested because a missing entry is an invalid QVariant; both that and a value
        // of another type end in the skip below.
        const QVariant searchURL = filter.element.value(QStringLiteral("searchUrl"));
        const auto url = searchURL.typeId() == QMetaType::QString
            ? filterSearchURL(searchURL.toString())
            : std::nullopt;
        if (!url) {
            ZT_LOG(QLatin1String("filterDict missing name or ID ")
                + ZTDictionary::description(filter.element));
            continue;
        }
        auto node = ZTIntegrationProject::create(filter.name, filter.identifier);
        node->setIntegration(self);

        // One search per filter. A failure here is not caught, so it ends the whole load instead
        // of leaving out this filter alone.
        const QVariant reply = loadJSON(url);
        // Called only for its check; the result is not used. Without it a malformed reply would
        // read as a filter with no issues and the filter would vanish from the list.
        searchedIssues(reply);
        QList<ZTIntegrationProjectPtr> issues;
        // The parent id is the filter's, not the project's. That is enough, since postTime() uses
        // the issue key alone. An issue found by two filters appears under both.
        for (const auto &issue : listedIssues(reply))
            issues.append(ZTIntegrationProject::create(
                issueTitle(issue), filter.identifier, issue.identifier));
        // A filter that finds nothing offers nothing to post to, so it is left out.
        if (issues.isEmpty())
            continue;
        node->addSubprojectsFromArray(issues);
        filters.append(node);
    }
    return filters;
}

// Keeps time off the project and filter nodes, which have no issue key for the work log's path.
ZTPostableNodes ZTJIRAIntegration::postableNodes() const
{
    return {.required = {ZTPostableNodes::ID::subproject},
        .reason = ZTLocalized(QStringLiteral("Time can only be posted to an issue."))};
}

void ZTJIRAIntegration::postTime(ZTIntegrationProject &project)
{
    const QString key = project.subprojectID().value_or(QString());
    // The cap makes the cast to a signed number fit and leaves room for date arithmetic in
    // milliseconds, where the seconds are multiplied by 1000.
    const qint64 seconds = qint64(qMin<quint64>(project.time(), quint64(INT64_MAX / 1000)));
    // Places the work so that it ends ten minutes before now: one hour posted at 15:00 is given as
    // started at 13:50.
    const QDateTime started = ZTClock::now().addSecs(-(seconds + 600));
    const QVariantMap body {{QStringLiteral("comment"), ZTPostedTime::text(project)},
        {QStringLiteral("started"),
            ZTPOSIXFormat::formatDate(started, QStringLiteral("yyyy-MM-dd'T'HH:mm:ss.000Z"))},
        {QStringLiteral("timeSpentSeconds"), seconds}};
    // Keys come from the tracker; escaping keeps an odd one inside the path.
    const auto url = requestURL(kAPIPath + QStringLiteral("/issue/") + pathSegment(key)
        + QStringLiteral("/worklog?adjustEstimate=auto&newEstimate&reduceBy"));
    ZT_LOG(QLatin1String("Will be posting ") + ZTDictionary::description(body)
        + QLatin1String(" to URL: ") + (url ? ZTDownloadCenter::loggableURL(*url) : QString()));

    // Only a refusal outright (401: the session had ended, nothing was taken) is sent
    // again, signed in.
    const auto credential = usernamePasswordAuthentication();
    // Written while a request is being prepared and read in the catch block, where it tells
    // whether the failed attempt had carried the login.
    bool signedIn = false;
    const auto send = [&] {
        return ZTServiceReply::send(
            *downloadCenter(), url,
            [&](ZTURLRequest &request) {
                // Asked at each attempt, so the second one, made after the cookies are cleared,
                // sends the login.
                signedIn = !hasValidCookie();
                if (signedIn)
                    request.setUsername(credential->username(), credential->password());
                request.setHTTPMethod(QStringLiteral("POST"));
                request.setContentType(ZTURLRequest::ContentType::json);
                request.setJSONBody(body);
                request.setUserAgent(std::nullopt);
            },
            ZTIntegrationGenericTimePostingError(), errorMessage(),
            // Taken when the reply has "id", of whatever type, and under an error status only
            // with a value; another 2xx is uncertain.
            ZTServiceReply::jsonEntry(QStringLiteral("[id]")));
    };
    try {
        send();
    } catch (const ZTIntegrationError &) {
        // Any other failure goes to the caller unchanged. After a lost connection or a server
        // error the tracker may have taken the work log already, and sending it again could book
        // the time twice.
        if (signedIn || downloadCenter()->lastHTTPStatusCode() != 401)
            throw;
        ZT_LOG(QStringLiteral("The session has ended; signing in again."));
        invalidateCookie();
        // Outside the try block's reach, so a failure of this second attempt goes straight to the
        // caller and there is no third.
        send();
    }
}
