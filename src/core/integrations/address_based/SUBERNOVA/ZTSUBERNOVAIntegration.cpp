/*
 * Lists projects from XML replies and adds time to a project's timer at the service. Every call is
 * a form POST whose fields come from signedFields(), which puts the API key in front. Posting
 * takes two requests: currentTimeForProject() reads the timer, then postTime() sends the sum of
 * that and the new time to the stop call. The read must come first, because the service is sent a
 * total and not an increment.
 */
#include "ZTSUBERNOVAIntegration.h"

#include "core/integrations/ZTAPITokenAuthentication.h"
#include "core/integrations/ZTIntegrationError.h"
#include "core/integrations/ZTListReader.h"
#include "core/integrations/ZTServiceReply.h"

#include "ztcore/ZTLog.h"
#include "ztcore/ZTPOSIXFormat.h"

#include <cmath>

ZT_REGISTER_INTEGRATION(ZTSUBERNOVAIntegration,
    .authenticationType = ZTAuthenticationType::apiToken, .SSLSupport = ZTSSLSupport::mandatory);

namespace {

// A timer beyond this is no time anyone tracked; it would also overflow on the way
// to whole seconds.
constexpr double kLongestTimer = 1e15;

// Shared by errorText() and the posting rules, so that both agree on what a refusal is. The match
// is on the first bytes and case-sensitive: "Error: no such project" counts, "error" or a leading
// blank before "Error" does not.
bool startsWithError(const QByteArray &body)
{
    return body.startsWith("Error");
}

// The service answers a refusal with a text that begins with "Error".
std::optional<QString> errorText(const ZTHTTPResponse &reply)
{
    if (!startsWithError(reply.body()))
        return std::nullopt;
    // Line breaks and runs of blanks become single spaces before the cut, so the 300 characters
    // are spent on text and the message stays on one line.
    const QString text = QString::fromUtf8(reply.body()).simplified();
    return text.left(300);
}

} // namespace

QString ZTSUBERNOVAIntegration::hardcodedAddress() const
{
    return APIHost;
}

ZTAddressBasedIntegration::QueryItems ZTSUBERNOVAIntegration::signedFields(
    const QueryItems &arguments) const
{
    return QueryItems {{QStringLiteral("api_key"), APITokenAuthentication()->APIToken()}}
    + arguments;
}

QList<ZTIntegrationProjectPtr> ZTSUBERNOVAIntegration::loadRemoteProjects()
{
    const QueryItems fields = signedFields();
    const ZTXMLDocument reply = ZTServiceReply::xmlDocument(
        *downloadCenter(), requestURL(QStringLiteral("/api/1.0/project.get")),
        [&](ZTURLRequest &request) {
            request.setHTTPMethod(QStringLiteral("POST"));
            request.setFormBody(fields);
        },
        ZTIntegrationGenericSyncError(), QStringLiteral("method"), errorText);

    const QList<ZTXMLNode> nodes = reply.nodesForXPath(QStringLiteral("method/project"));
    // An account without projects is reported as a failure, not returned as an empty list.
    if (nodes.isEmpty()) {
        ZT_LOG(QLatin1String("No projects ") + reply.xmlString());
        throw ZTIntegrationErrorWithFailureReason(QStringLiteral("There no projects listed."));
    }
    return ZTListReader::projects(
        ZTListReader::xmlItems(nodes, QStringLiteral("id"), QStringLiteral("name")),
        shared_from_this());
}

// Asks for the single project by its ID and adds up the three timer fields of the reply. It throws
// rather than return zero when the time can't be read, since postTime() would otherwise replace
// the service's timer with the new time alone.
quint64 ZTSUBERNOVAIntegration::currentTimeForProject(const QString &projectID)
{
    const QueryItems fields = signedFields({{QStringLiteral("id"), projectID}});
    const ZTXMLDocument reply = ZTServiceReply::xmlDocument(
        *downloadCenter(), requestURL(QStringLiteral("/api/1.0/project.get")),
        [&](ZTURLRequest &request) {
            request.setHTTPMethod(QStringLiteral("POST"));
            request.setFormBody(fields);
        },
        ZTIntegrationGenericTimePostingError(), QStringLiteral("method"), errorText);

    // A missing node and a text that is no number both give nullopt; blanks around the number are
    // allowed.
    const auto value = [&](const QString &name) -> std::optional<double> {
        const auto text =
            reply.stringValueOfFirstNodeOnXPath(QLatin1String("method/project/") + name);
        return text ? ZTPOSIXFormat::parseDouble(text->trimmed()) : std::nullopt;
    };
    const auto hours = value(QStringLiteral("timer_hour"));
    const auto minutes = value(QStringLiteral("timer_minute"));
    const auto seconds = value(QStringLiteral("timer_seconds"));
    // For 1 hour, 30 minutes and 15 seconds this is 15 + (30 * 60 + 1 * 3600) = 5415. If one of
    // the three is missing the total is NaN, so the check below handles missing and unusable
    // values together.
    const double total =
        hours && minutes && seconds ? *seconds + (*minutes * 60 + *hours * 3600) : std::nan("");
    // Not a number, or one no whole count of seconds holds: no time at all.
    if (!std::isfinite(total) || std::fabs(total) >= kLongestTimer) {
        ZT_LOG(QLatin1String("Missing time values. ") + reply.xmlString());
        throw ZTIntegrationErrorWithFailureReason(
            QStringLiteral("Project description contains no time information."));
    }
    // Must stay ahead of the conversion below: turning a double of -1 or less into an unsigned
    // integer is undefined behaviour.
    if (total < 0)
        throw ZTIntegrationErrorWithFailureReason(
            QStringLiteral("Current timer has negative time."));
    // Fractions of a second are dropped, not rounded: 59.9 gives 59.
    return quint64(std::trunc(total));
}

void ZTSUBERNOVAIntegration::postTime(ZTIntegrationProject &project)
{
    const quint64 total = currentTimeForProject(project.projectID()) + project.time();
    // The total is split back into the timer's fields. A timer at 5415 seconds plus 600 new ones
    // is 6015, sent as 1 hour, 40 minutes and 15 seconds. Hours have no upper limit here, so 90000
    // seconds go out as 25 hours.
    const QueryItems fields = signedFields({{QStringLiteral("id"), project.projectID()},
        {QStringLiteral("hours"), ZTPOSIXFormat::unsignedInteger(total / 3600)},
        {QStringLiteral("minutes"), ZTPOSIXFormat::unsignedInteger(total % 3600 / 60)},
        {QStringLiteral("seconds"), ZTPOSIXFormat::unsignedInteger(total % 60)}});
    const ZTHTTPResponse reply = ZTServiceReply::send(*downloadCenter(),
        requestURL(QStringLiteral("/api/1.0/project.timer.stop")),
        [&](ZTURLRequest &request) {
            request.setHTTPMethod(QStringLiteral("POST"));
            request.setFormBody(fields);
        },
        ZTIntegrationGenericTimePostingError(), errorText,
        // Refused when the reply's text starts with "Error" (case matters); a web page is
        // uncertain, and any other 2xx, empty too, is taken. Any other text under an error
        // status is the service's word that the timer stopped, which names no entry:
        // uncertain.
        {.confirms =
                [](const ZTHTTPResponse &reply) {
                    return !startsWithError(reply.body())
                        && (ZTServiceReply::isSuccessful(reply)
                            || !reply.body().trimmed().isEmpty());
                },
            .refuses = [](const ZTHTTPResponse &reply) { return startsWithError(reply.body()); },
            .status = ZTPostStatus::doubts});
    ZT_LOG(QLatin1String("responseString ") + QString::fromUtf8(reply.body()));
}
