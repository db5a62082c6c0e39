/*
 * Loads the projects with one listing request and then their tasks with one more request per
 * project, and posts tracked time as a JSON note. Both kinds of listing go through listing(),
 * which checks the shape of the reply before any node is made from it. Each task node keeps the
 * hash of its project beside its own, and posting needs only the project's. The token and the
 * application key are parts of the path, so the requests need no separate authentication step.
 */
#include "ZTNozbeIntegration.h"

#include "core/integrations/ZTAPITokenAuthentication.h"
#include "core/integrations/ZTIntegrationError.h"
#include "core/integrations/ZTListReader.h"
#include "core/integrations/ZTServiceReply.h"
#include "core/integrations/helper/ZTPostedTime.h"

#include "ztcore/ZTDictionary.h"
#include "ztcore/ZTLog.h"
#include "ztcore/ZTPOSIXFormat.h"

#include <cmath>

// The token travels in every path: never in the clear.
ZT_REGISTER_INTEGRATION(ZTNozbeIntegration, .authenticationType = ZTAuthenticationType::apiToken,
    .SSLSupport = ZTSSLSupport::mandatory, .hardcodedAddress = "webapp.nozbe.com",
    .unlistedProjectsNote = ZTServiceTraits::projectsWithoutTasksNote);

namespace {

ZTServiceReply::MessageReader errorMessage()
{
    return ZTServiceReply::jsonMessage({QStringLiteral("[error]")});
}

} // namespace

// The first step whose bound lies above the time wins, so a bound itself belongs to the next step:
// 0 to 599 seconds give 5, 600 gives 15, 7499 gives 120.
QString ZTNozbeIntegration::minutesBucket(quint64 seconds)
{
    struct Step {
        quint64 below;
        const char *minutes;
    };
    // The bounds must stay in ascending order, or an earlier, larger one would hide the steps
    // after it.
    static const Step steps[] = {
        {600, "5"}, {1200, "15"}, {2700, "30"}, {4500, "60"}, {6300, "90"}, {7500, "120"}};
    for (const Step &step : steps) {
        if (seconds < step.below)
            return QString::fromLatin1(step.minutes);
    }
    // From 7500 seconds on, the minutes are rounded to the nearest: 7500 gives 125, and 7530,
    // which is 125.5 minutes, gives 126.
    return ZTPOSIXFormat::unsignedInteger(quint64(std::round(double(seconds) / 60.0)));
}

QString ZTNozbeIntegration::token() const
{
    const auto credential = APITokenAuthentication();
    // A missing credential yields an empty string rather than a null dereference.
    return credential ? credential->APIToken() : QString();
}

QList<QVariantMap> ZTNozbeIntegration::listing(const QString &path, const QString &logPrefix)
{
    const QVariantList reply = ZTServiceReply::jsonArray(
        *downloadCenter(), requestURL(path), {}, ZTIntegrationNoConnectionError(), errorMessage());
    QList<QVariantMap> items;
    for (const QVariant &element : reply) {
        // Anything but a list of objects is no listing, and no empty one either.
        if (element.typeId() != QMetaType::QVariantMap) {
            ZT_LOG(QLatin1String("Not a list of objects: ") + ZTDictionary::description(element));
            throw ZTIntegrationNoConnectionError();
        }
        const QVariantMap item = element.toMap();
        const bool named = item.value(QStringLiteral("name")).typeId() == QMetaType::QString
            && item.value(QStringLiteral("hash")).typeId() == QMetaType::QString;
        // A flawed entry costs only itself, while an element that is no object ends the whole
        // listing above. A hash sent as a number counts as missing.
        if (named)
            items.append(item);
        else
            ZT_LOG(logPrefix + QLatin1String(" Missing name or hash in ")
                + ZTDictionary::description(item));
    }
    return items;
}

QList<ZTIntegrationProjectPtr> ZTNozbeIntegration::loadRemoteProjects()
{
    const QString key = pathSegment(token());
    const QString appKey = pathSegment(ZTNozbeAppID);
    const auto self = shared_from_this();
    // The listing keeps only entries whose name and hash are text.
    const auto entries = listing(QLatin1String("/sync2/getdata/key-") + key
            + QLatin1String("/what-project/app_key-") + appKey,
        QStringLiteral("[projDict]"));
    // The callback asks for the tasks of each project in turn, so 10 projects take 11 requests.
    return ZTListReader::projects(
        ZTListReader::jsonItems(QVariantList(entries.cbegin(), entries.cend()),
            QStringLiteral("[hash]"), QStringLiteral("[name]"), ZTListReader::Identifier::text),
        self, [&](const auto &item, const auto &project) {
            const QString &hash = item.identifier;
            QList<ZTIntegrationProjectPtr> tasks;
            for (const QVariantMap &task : listing(QLatin1String("/sync2/getdata/key-") + key
                         + QLatin1String("/what-task/project_hash-") + pathSegment(hash)
                         + QLatin1String("/app_key-") + appKey,
                     QStringLiteral("[taskDict]"))) {
                // The project's hash goes second and the task's third; postTime() reads the second
                // back as projectID().
                auto node =
                    ZTIntegrationProject::create(task.value(QStringLiteral("name")).toString(),
                        hash, task.value(QStringLiteral("hash")).toString());
                node->setIntegration(self);
                tasks.append(node);
            }
            project->addSubprojectsFromArray(tasks);
            // False drops the project, so one without usable tasks is not listed.
            return project->hasSubprojects();
        });
}

void ZTNozbeIntegration::postTime(ZTIntegrationProject &project)
{
    // A task's time becomes a note on its project.
    const QVariantMap note {{QStringLiteral("name"), ZTPostedTime::text(project)},
        {QStringLiteral("body"), minutesBucket(project.time())},
        {QStringLiteral("project_hash"), project.projectID()}};
    // The single note travels inside a list, under the same key the reply is later checked for.
    const QVariantMap body {{QStringLiteral("note"), QVariantList {note}}};
    const QString key = token();

    // Taken when the reply has "note", whatever its value, and under an error status only
    // with a value; another 2xx is uncertain.
    const ZTServiceReply::Acceptance acceptance =
        ZTServiceReply::jsonEntry(QStringLiteral("[note]"));
    ZTServiceReply::send(
        *downloadCenter(),
        requestURL(QLatin1String("/sync2/process/app_key-") + pathSegment(ZTNozbeAppID)
            + QLatin1String("/key-") + pathSegment(key)),
        [&](ZTURLRequest &request) {
            request.setHTTPMethod(QStringLiteral("POST"));
            request.addJSONContentToHeader();
            request.setJSONBody(body);
        },
        ZTIntegrationGenericTimePostingError(), errorMessage(), acceptance);
}
