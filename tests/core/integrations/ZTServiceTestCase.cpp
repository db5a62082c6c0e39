#include "ZTServiceTestCase.h"

#include "core/ZTHeartBeat.h"
#include "core/integrations/ZTAuthentication.h"
#include "core/integrations/ZTIntegrationError.h"
#include "core/integrations/center/ZTIntegrationCenter.h"
#include "core/log_entries/ZTTimeLogEntry.h"

#include "support/ZTProcessEvents.h"

#include "ztcore/ZTClock.h"
#include "ztcore/ZTNotificationCenter.h"

#include <algorithm>

ZTServiceTestCase::ZTServiceTestCase(ZTFakeServer::Scheme scheme)
    : server(scheme)
{
}

ZTServiceTestCase::~ZTServiceTestCase()
{
    ZTClock::reset();
}

void ZTServiceTestCase::fillIn(ZTIntegration &account, const QString &address,
    const QString &username, const QString &password)
{
    account.setValueForKey(QStringLiteral("address"), address);
    const auto credential = account.authentication();
    ASSERT_TRUE(credential);
    credential->setValueForKey(QStringLiteral("username"), username);
    credential->setValueForKey(QStringLiteral("password"), password);
}

void ZTServiceTestCase::synchronize(const ZTIntegrationPtr &account)
{
    bool ended = false;
    const ZTNotificationObserver observer = ZTNotificationCenter::defaultCenter().addObserver(
        ZTIntegrationCenterSynchronizationDidEndNotification,
        [&](const ZTNotification &) { ended = true; });
    account->synchronize();
    ASSERT_TRUE(ZTProcessEventsUntil([&] { return ended; }, 20000)) << "the run never ended";
}

void ZTServiceTestCase::track(const ZTIntegrationProjectPtr &project, double seconds)
{
    if (!ZTClock::isFixed())
        ZTClock::setFixedTime(ZTClock::now());
    ZTIntegrationCenter::shared().setCurrentProject(project);
    ZTHeartBeat &heartBeat = ZTHeartBeat::sharedHeartBeat();
    heartBeat.start();
    ASSERT_TRUE(heartBeat.isBeating());
    ZTClock::advance(seconds);
    heartBeat.stop();
}

void ZTServiceTestCase::post(const ZTIntegrationProjectPtr &project, const QString &text)
{
    alerts.enqueueText(text);
    project->postTime();
}

ZTIntegrationProjectPtr ZTServiceTestCase::trackedNode(const ZTIntegrationPtr &account,
    const QString &name, const QString &projectID, const std::optional<QString> &subprojectID,
    quint64 seconds, const std::optional<QString> &text)
{
    auto node = ZTIntegrationProject::create(name, projectID, subprojectID);
    node->setIntegration(account);
    node->setTime(seconds);
    if (text) {
        auto entry = std::make_shared<ZTTimeLogEntry>(node);
        entry->setText(*text);
        node->addLogEntry(entry);
    }
    return node;
}

ZTIntegrationProjectPtr ZTServiceTestCase::node(
    const ZTIntegration &account, const QStringList &path)
{
    QList<ZTIntegrationProjectPtr> level = account.availableProjects();
    ZTIntegrationProjectPtr found;
    for (const QString &name : path) {
        const auto match = std::find_if(level.begin(), level.end(),
            [&](const ZTIntegrationProjectPtr &project) { return project->name() == name; });
        if (match == level.end())
            return nullptr;
        found = *match;
        level = found->subprojects();
    }
    return found;
}

QStringList ZTServiceTestCase::tree(const QList<ZTIntegrationProjectPtr> &projects)
{
    QStringList lines;
    const std::function<void(const ZTIntegrationProjectPtr &, const QString &)> add =
        [&](const ZTIntegrationProjectPtr &node, const QString &indent) {
            QString identifiers = node->projectID();
            if (const auto subprojectID = node->subprojectID())
                identifiers += QLatin1Char('/') + *subprojectID;
            lines.append(
                indent + node->name() + QLatin1String(" [") + identifiers + QLatin1Char(']'));
            for (const auto &child : node->subprojects())
                add(child, indent + QLatin1String("  "));
        };
    for (const auto &project : projects)
        add(project, QString());
    return lines;
}

ZTFakeRequest ZTServiceTestCase::onlyRequest(const QString &method, const QString &path) const
{
    const auto requests = server.requests(method, path);
    EXPECT_EQ(requests.size(), 1) << method.toStdString() << ' ' << path.toStdString();
    return requests.isEmpty() ? ZTFakeRequest() : requests.first();
}

QString ZTThrownFailureReason(const std::function<void()> &call)
{
    try {
        call();
    } catch (const ZTIntegrationError &error) {
        return error.localizedFailureReason().value_or(QStringLiteral("(%1)").arg(error.code()));
    }
    return QStringLiteral("(no error)");
}
