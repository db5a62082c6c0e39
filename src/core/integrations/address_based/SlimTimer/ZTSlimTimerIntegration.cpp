/*
 * Lists an account's projects as one flat list and posts hours to one of them, both over JSON. The
 * two requests are signed by authenticate(), and each names its own error for a failure. The
 * project ID from loading becomes a segment of the posting path.
 */
#include "ZTSlimTimerIntegration.h"

#include "core/integrations/ZTAPITokenAuthentication.h"
#include "core/integrations/ZTIntegrationError.h"
#include "core/integrations/ZTListReader.h"
#include "core/integrations/ZTServiceReply.h"
#include "core/integrations/helper/ZTIntegrationProject.h"
#include "core/integrations/helper/ZTPostedTime.h"

#include "ztcore/ZTLog.h"

// Always https: the token goes out with every request, and the stored switch for
// it is one the user can neither see nor change.
ZT_REGISTER_INTEGRATION(ZTSlimTimerIntegration,
    .authenticationType = ZTAuthenticationType::apiToken, .SSLSupport = ZTSSLSupport::mandatory,
    .hardcodedAddress = "slimtimer.com");

namespace {

ZTServiceReply::MessageReader errorMessage()
{
    // "errors" is looked up both by its first element and as a whole, so a list of messages and a
    // single value under that key are both covered.
    return ZTServiceReply::jsonMessage(
        {QStringLiteral("[error]"), QStringLiteral("[errors][0]"), QStringLiteral("[errors]")});
}

} // namespace

void ZTSlimTimerIntegration::authenticate(ZTURLRequest &request) const
{
    const QString token = APITokenAuthentication()->APIToken();
    request.setUsername(token, token);
}

QList<ZTIntegrationProjectPtr> ZTSlimTimerIntegration::loadRemoteProjects()
{
    // A failed connection and a reply without a list at "[projects]" have separate errors, so the
    // user can tell an unreachable service from an unexpected answer.
    const QVariantMap reply = ZTServiceReply::jsonDictionary(
        *downloadCenter(), requestURL(QStringLiteral("/projects")),
        [this](ZTURLRequest &request) { authenticate(request); }, ZTIntegrationNoConnectionError(),
        ZTServiceReply::Required::listAt(QStringLiteral("[projects]"),
            ZTIntegrationErrorWithFailureReason(QStringLiteral("No projects in response."))),
        errorMessage());
    return ZTListReader::projects(ZTListReader::jsonItems(reply.value(QStringLiteral("projects")),
                                      QStringLiteral("[id]"), QStringLiteral("[name]")),
        shared_from_this());
}

void ZTSlimTimerIntegration::postTime(ZTIntegrationProject &project)
{
    // Title and hours sit one level down, under "project_item". The hours are a number: 45 minutes
    // are 0.75, not a text such as "0:45".
    const QVariantMap body {{QStringLiteral("project_item"),
        QVariantMap {{QStringLiteral("title"), ZTPostedTime::text(project)},
            {QStringLiteral("hours"), ZTPostedTime::hours(project)}}}};
    const auto url = requestURL(
        QLatin1String("/projects/") + pathSegment(project.projectID()) + QLatin1String("/hours"));
    const ZTHTTPResponse reply = ZTServiceReply::send(
        *downloadCenter(), url,
        [&](ZTURLRequest &request) {
            request.addJSONContentToHeader();
            request.setHTTPMethod(QStringLiteral("POST"));
            request.setJSONBody(body);
            authenticate(request);
        },
        ZTIntegrationGenericTimePostingError(), errorMessage(),
        // Taken with an "id" (null too, but not under an error status); refused on an error
        // or an error status without it; any other 2xx is uncertain.
        ZTServiceReply::jsonEntry(QStringLiteral("[id]"), [](const ZTHTTPResponse &reply) {
            return ZTServiceReply::jsonHas(QStringLiteral("[error]"))(reply)
                || ZTServiceReply::jsonHas(QStringLiteral("[errors]"))(reply);
        }));
    // Reached once send() has returned; an exception from it skips this line.
    ZT_LOG(QLatin1String("Posted with response ") + reply.text());
}
