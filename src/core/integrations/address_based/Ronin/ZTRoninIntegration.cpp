/*
 * Lists an account's projects and posts hours to one of them over a JSON interface. Both calls
 * build their address with requestURL(), sign the request through authenticate() and read the
 * service's error text through the same errorMessage() reader. The identifier taken from "[id]" on
 * loading is what postTime() later puts into its path, so the two must stay in step.
 */
#include "ZTRoninIntegration.h"

#include "core/integrations/ZTAPITokenAuthentication.h"
#include "core/integrations/ZTIntegrationError.h"
#include "core/integrations/ZTListReader.h"
#include "core/integrations/ZTServiceReply.h"
#include "core/integrations/helper/ZTPostedTime.h"

#include "ztcore/ZTLog.h"

ZT_REGISTER_INTEGRATION(ZTRoninIntegration, .authenticationType = ZTAuthenticationType::apiToken,
    .SSLSupport = ZTSSLSupport::mandatory, .addressPlaceholder = "yourcompany.roninapp.com",
    .canPostEmptyTitle = false);

namespace {

ZTServiceReply::MessageReader errorMessage()
{
    return ZTServiceReply::jsonMessage({QStringLiteral("[error]")});
}

} // namespace

void ZTRoninIntegration::authenticate(ZTURLRequest &request) const
{
    // The service reads the token as user name and password alike.
    const auto credential = APITokenAuthentication();
    // Without a stored credential the token is an empty string: the request still goes out, with
    // an empty user name and password, and no null credential is read here.
    const QString token = credential ? credential->APIToken() : QString();
    request.setUsername(token, token);
}

QList<ZTIntegrationProjectPtr> ZTRoninIntegration::loadRemoteProjects()
{
    const QVariantMap reply = ZTServiceReply::jsonDictionary(
        *downloadCenter(), requestURL(QStringLiteral("/projects")),
        [this](ZTURLRequest &request) { authenticate(request); }, ZTIntegrationNoConnectionError(),
        ZTServiceReply::Required::listAt(
            QStringLiteral("[projects]"), ZTIntegrationGenericSyncError()),
        errorMessage());
    return ZTListReader::projects(ZTListReader::jsonItems(reply.value(QStringLiteral("projects")),
                                      QStringLiteral("[id]"), QStringLiteral("[name]")),
        shared_from_this());
}

void ZTRoninIntegration::postTime(ZTIntegrationProject &project)
{
    const QVariantMap item {{QStringLiteral("title"), ZTPostedTime::text(project)},
        {QStringLiteral("hours"), ZTPostedTime::hours(project)}};
    // The service gets the entry nested under "project_item", for one and a half hours
    // {"project_item": {"title": "...", "hours": 1.5}}, with the hours as a number and not as
    // text.
    const QVariantMap body {{QStringLiteral("project_item"), item}};

    ZTServiceReply::send(
        *downloadCenter(),
        requestURL(QLatin1String("/projects/") + pathSegment(project.projectID())
            + QLatin1String("/hours")),
        [&](ZTURLRequest &request) {
            authenticate(request);
            request.addJSONContentToHeader();
            request.setHTTPMethod(QStringLiteral("POST"));
            request.setJSONBody(body);
        },
        ZTIntegrationGenericTimePostingError(), errorMessage(),
        // Taken when the reply has "id", even null, and under an error status only with a
        // value; another 2xx is uncertain.
        ZTServiceReply::jsonEntry(QStringLiteral("[id]")));
}
