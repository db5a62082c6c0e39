/*
 * Sets up one account of a test service against a loopback fake server and lets tests run, hold
 * and await its synchronizations. Center notifications drive the counters started and ended, which
 * the waiting methods compare to tell when a run is over. A promise serves as a gate: loads held
 * by holdLoads() block on it until release(), which TearDown() also calls.
 */
#include "ZTSyncFixture.h"

#include "core/ZTPreferenceKeys.h"
#include "core/log_entries/ZTTimeLogEntry.h"
#include "support/ZTProcessEvents.h"
#include "ztcore/ZTPreferences.h"

#include "core/integrations/ZTAPITokenAuthentication.h"

#include "ztcore/ZTBlocks.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

void ZTSyncFixture::SetUp()
{
    server.route(ZTSyncTestIntegration::host);
    server.on(
        QStringLiteral("GET"), QStringLiteral("/me"), ZTFakeResponse::json(R"({"id": "u1"})"));
    // Both observers are in place before the account joins the center, so a run started by that is
    // counted too.
    startObserver = ZTNotificationCenter::defaultCenter().addObserver(
        ZTIntegrationCenterSynchronizationDidStartNotification, [this](const ZTNotification &) {
            ++started;
            events.append(QStringLiteral("start"));
        });
    endObserver = ZTNotificationCenter::defaultCenter().addObserver(
        ZTIntegrationCenterSynchronizationDidEndNotification, [this](const ZTNotification &) {
            ++ended;
            events.append(QStringLiteral("end"));
        });
    integration = ZTIntegration::create<ZTSyncTestIntegration>();
    integration->APITokenAuthentication()->setAPIToken(QStringLiteral("t0k3n"));
    ZTIntegrationCenter::shared().addIntegration(integration);
}

void ZTSyncFixture::TearDown()
{
    // Comes before the wait: a load still held at the gate would keep its run from ending.
    release();
    // The end is announced on the main thread after the count drops: wait for both.
    waitFor([&] {
        return !ZTIntegrationCenter::shared().synchronizationIsInProgress() && ended >= started;
    });
    ZTWaitForBackgroundBlocks();
}

void ZTSyncFixture::serveProjects(const QByteArray &json)
{
    server.on(QStringLiteral("GET"), QStringLiteral("/projects"), ZTFakeResponse::json(json));
}

void ZTSyncFixture::synchronizeAndWait()
{
    // Compares with the count before this run, so the method can be called repeatedly: with one
    // run already ended, it waits for the second.
    const int before = ended;
    integration->synchronize();
    ASSERT_TRUE(waitFor([&] { return ended > before; }));
    ZTWaitForBackgroundBlocks();
}

bool ZTSyncFixture::waitFor(const std::function<bool()> &condition)
{
    return ZTProcessEventsUntil(condition, 20000);
}

void ZTSyncFixture::processEventsFor(int milliseconds)
{
    // The condition is never true, so the full duration always passes.
    ZTProcessEventsUntil([] { return false; }, milliseconds);
}

void ZTSyncFixture::holdLoads(const std::shared_ptr<ZTSyncTestIntegration> &account)
{
    // The load gets its own copy of the shared future, so several loads can wait on one gate;
    // after release() the wait returns at once.
    account->beforeLoad = [opened = gateOpened] { opened.wait(); };
}

void ZTSyncFixture::release()
{
    // A promise can be set only once and throws on a second try, so the flag lets a test call
    // release() before TearDown() does.
    if (!std::exchange(isReleased, true))
        gate.set_value();
}

int ZTClosedLoopbackPort()
{
    const int socket = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 makes the system pick a free port, which getsockname() then reads back; the socket
    // never listens and is closed before the port is returned.
    address.sin_port = 0;
    socklen_t length = sizeof(address);
    ::bind(socket, reinterpret_cast<sockaddr *>(&address), sizeof(address));
    ::getsockname(socket, reinterpret_cast<sockaddr *>(&address), &length);
    ::close(socket);
    return ntohs(address.sin_port);
}

ZTIntegrationProjectPtr ZTSyncFixture::postableProject()
{
    ZTPreferences::shared().setBoolean(true, ZTPreferenceKeys::DontConfirmMessageBeforePosting());
    const auto project = ZTIntegrationProject::create(QStringLiteral("Site"), QStringLiteral("P1"));
    project->setIntegration(integration);
    integration->setAvailableProjects({project});
    project->setTime(900);
    auto entry = std::make_shared<ZTTimeLogEntry>(project);
    entry->setText(QStringLiteral("Design"));
    project->addLogEntry(entry);
    return project;
}
