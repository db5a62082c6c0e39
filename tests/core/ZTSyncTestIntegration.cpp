/*
 * Loads projects and posts time over HTTP with a bearer token. A load goes in order through
 * counter, hook, token, user id and project list, because the list request carries the user id in
 * its query. The id comes from session data if present, otherwise from a request whose answer is
 * stored there for later loads. Posting needs only the token and the project's own ids.
 */
#include "ZTSyncTestIntegration.h"

#include "core/integrations/ZTAPITokenAuthentication.h"
#include "core/integrations/ZTIntegrationError.h"
#include "core/integrations/ZTServiceReply.h"

#include "ztcore/ZTDictionary.h"

ZT_REGISTER_INTEGRATION(ZTSyncTestIntegration);

namespace {

// Nothing is put between address and path, so a path has to begin with a slash, as "/me" does.
QString endpoint(const ZTSyncTestIntegration &integration, const QString &path)
{
    return integration.URLScheme() + QLatin1String("://") + integration.address() + path;
}

} // namespace

QList<ZTIntegrationProjectPtr> ZTSyncTestIntegration::loadRemoteProjects()
{
    ++loads;
    // Calling an empty std::function throws, hence the test. Token and session value are read
    // after the hook, so changes it makes to them can still affect this load.
    if (beforeLoad)
        beforeLoad();
    const QString token = APITokenAuthentication()->APIToken();
    const auto authorize = [token](ZTURLRequest &request) {
        request.setHeader(QStringLiteral("Authorization"), QLatin1String("Bearer ") + token);
        request.addJSONAcceptToHeader();
    };
    auto center = downloadCenter();

    QString user;
    if (const auto cached = sessionValue(QStringLiteral("user"))) {
        user = cached->toString();
    } else {
        const QVariantMap me =
            ZTServiceReply::jsonDictionary(*center, QUrl(endpoint(*this, QStringLiteral("/me"))),
                authorize, ZTIntegrationAuthenticationError(), QStringLiteral("[id]"));
        user = ZTDictionary::stringForKeyPath(me, QStringLiteral("[id]")).value_or(QString());
        // Not reached if the request throws, so a failed lookup stores nothing here.
        setSessionValue(QStringLiteral("user"), user);
    }

    const QVariantMap reply = ZTServiceReply::jsonDictionary(*center,
        QUrl(endpoint(*this, QLatin1String("/projects?user=") + user)), authorize,
        ZTIntegrationNoConnectionError(), QStringLiteral("[projects]"));
    QList<ZTIntegrationProjectPtr> projects;
    for (const QVariantMap &element :
        ZTDictionary::arrayOfDictionariesForKeyPath(reply, QStringLiteral("[projects]"))
            .value_or(QList<QVariantMap>())) {
        const QString id =
            ZTDictionary::stringForKeyPath(element, QStringLiteral("[id]")).value_or(QString());
        auto project = ZTIntegrationProject::create(
            ZTDictionary::stringForKeyPath(element, QStringLiteral("[name]")).value_or(QString()),
            id);
        for (const QVariantMap &task :
            ZTDictionary::arrayOfDictionariesForKeyPath(element, QStringLiteral("[tasks]"))
                .value_or(QList<QVariantMap>())) {
            // A task carries its parent's id as well as its own: "Design" in the header's sample
            // gets "1" and "11". A missing task id stays an empty optional, unlike a missing
            // project id, which becomes an empty string.
            project->addSubproject(ZTIntegrationProject::create(
                ZTDictionary::stringForKeyPath(task, QStringLiteral("[name]")).value_or(QString()),
                id, ZTDictionary::stringForKeyPath(task, QStringLiteral("[id]"))));
        }
        projects.append(project);
    }
    return projects;
}

void ZTSyncTestIntegration::postTime(ZTIntegrationProject &project)
{
    const QString token = APITokenAuthentication()->APIToken();
    // Without a subproject the "task" key is still sent, with an empty string.
    const QVariantMap entry {{QStringLiteral("project"), project.projectID()},
        {QStringLiteral("task"), project.subprojectID().value_or(QString())},
        {QStringLiteral("seconds"), QVariant::fromValue(project.time())},
        {QStringLiteral("note"), project.lastEntryTitle()}};
    ZTServiceReply::send(
        *downloadCenter(), QUrl(endpoint(*this, QStringLiteral("/time_entries"))),
        [&](ZTURLRequest &request) {
            request.setHTTPMethod(QStringLiteral("POST"));
            request.setHeader(QStringLiteral("Authorization"), QLatin1String("Bearer ") + token);
            request.addJSONContentToHeader();
            request.setJSONBody(entry);
        },
        ZTIntegrationGenericTimePostingError());
}
