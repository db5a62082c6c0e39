/*
 * Runs whole synchronizations of a test account against a fake server and checks the requests
 * sent, the resulting tree, the start and end events and the alerts shown. A run first probes the
 * account's server, then looks up the user, loads the project list and merges it into the cached
 * tree. Most tests break one of these steps or interfere while it runs, and then check that the
 * cached projects and their time are unharmed. Runs started through the account are the user's
 * own; those started through the center are background runs, which stay quieter about errors.
 * Routes and preferences belong to the process, so the tests that change them set them back.
 */
#include "ZTProjectTrees.h"
#include "ZTSyncFixture.h"

#include "core/ZTPreferenceKeys.h"
#include "core/integrations/ZTAPITokenAuthentication.h"
#include "core/integrations/ZTIntegrationError.h"
#include "core/integrations/center/ZTIntegrationCenter.h"

#include "support/ZTScriptedAlertAnswerer.h"

#include "ztcore/ZTBlocks.h"
#include "ztcore/ZTDownloadCenterTesting.h"

#include <QScopeGuard>

#include <atomic>
#include <thread>

namespace {
namespace ZTIntegrationSynchronizationTestFile {

using namespace std::chrono_literals;

namespace {

// Merged with the tree of cacheTree(), this one reply covers several outcomes: 2 is cached and
// gets its new name, 1 and 3 are adopted, and 9 is missing. The names are out of order and in
// mixed case so that the sorting shows.
const QByteArray kProjects = R"({"projects": [
    {"id": "3", "name": "Beta", "tasks": [{"id": "31", "name": "b1"}]},
    {"id": "1", "name": "alpha"},
    {"id": "2", "name": "Gamma"}]})";

class ZTIntegrationSynchronization : public ZTSyncFixture {
protected:
    // A cached tree with time on one task and none elsewhere.
    void cacheTree()
    {
        integration->setAvailableProjects(ZTParseProjectTree(QStringLiteral("2:gamma, 9:Old")));
        const auto gamma = integration->availableProjects().at(0);
        gamma->setIntegration(integration);
        // The time makes the difference between the two cached projects: if both vanish from the
        // list, gamma raises a question while Old is dropped without one.
        gamma->setTime(7);
    }
    QString tree() const { return ZTProjectTreeText(integration->availableProjects()); }
};

} // namespace

TEST_F(ZTIntegrationSynchronization, ProbesLoadsMergesSortsAndLinksTheTree)
{
    cacheTree();
    // Kept from before the run, to show afterwards that the project with the time is still the
    // same object and not a new one with the same ID.
    const auto gamma = integration->availableProjects().at(0);
    serveProjects(kProjects);

    synchronizeAndWait();

    // 9:Old had no time and is gone without a question; Gamma has its new name and still its time
    // of 7.
    EXPECT_EQ(tree(), QStringLiteral("1:alpha, 3:Beta(3:b1), 2:Gamma@7"));
    EXPECT_EQ(integration->availableProjects().at(2), gamma);
    for (const auto &project : integration->availableProjects()) {
        EXPECT_EQ(project->integration(), integration);
        for (const auto &child : project->subprojects())
            EXPECT_EQ(child->integration(), integration);
    }
    QStringList requests;
    for (const auto &request : server.requests())
        requests.append(request.method + QLatin1Char(' ') + request.path);
    // Compares the complete list, so an extra request, a repeated one or a change in the order
    // fails as well.
    EXPECT_EQ(requests,
        (QStringList {
            QStringLiteral("HEAD /"), QStringLiteral("GET /me"), QStringLiteral("GET /projects")}));
    EXPECT_EQ(server.lastRequest().header(QStringLiteral("Authorization")),
        QStringLiteral("Bearer t0k3n"));
    EXPECT_EQ(server.lastRequest().queryValue(QStringLiteral("user")), QStringLiteral("u1"));
    EXPECT_EQ(events, (QStringList {QStringLiteral("start"), QStringLiteral("end")}));
}

namespace {

// A reply that must not be taken for a project list, with the explanation the user should then
// read below the message.
struct FailedLoad {
    const char *name;
    ZTFakeResponse reply;
    QString reason;
    // Fails the user lookup instead of the project list.
    bool atLookup = false;
};

void PrintTo(const FailedLoad &load, std::ostream *stream)
{
    *stream << load.name;
}

// Shared by the rows where the server answered but gave no usable list, whether through its
// status, its content type or the shape of its JSON.
const QString kNoConnection = QStringLiteral("Vek cannot load data for this integration.");

class ZTIntegrationFailedLoad : public ZTIntegrationSynchronization,
                                public ::testing::WithParamInterface<FailedLoad> { };

} // namespace

// Whatever comes back instead of the list, nothing reaches the merge: the
// cached projects without time would all be dropped.
TEST_P(ZTIntegrationFailedLoad, LeavesTheTreeAndShowsTheFailure)
{
    const FailedLoad &load = GetParam();
    cacheTree();
    if (load.atLookup)
        server.on(QStringLiteral("GET"), QStringLiteral("/me"), load.reply);
    else
        server.on(QStringLiteral("GET"), QStringLiteral("/projects"), load.reply);
    ZTScriptedAlertAnswerer alerts;
    alerts.enqueueButton(0);

    synchronizeAndWait();

    // Old is the one to watch: it has no time, so a merge with an empty list would have removed it
    // without any question.
    EXPECT_EQ(tree(), QStringLiteral("2:gamma@7, 9:Old"));
    ASSERT_EQ(alerts.shownAlerts().size(), 1);
    EXPECT_EQ(alerts.shownAlerts().at(0).messageText,
        QStringLiteral("My SyncTest Account could not update the project list."));
    EXPECT_EQ(alerts.shownAlerts().at(0).informativeText, load.reason);
    EXPECT_EQ(alerts.shownAlerts().at(0).buttonTitles, QStringList {QStringLiteral("OK")});
}

// The ServerError row carries a well-formed empty list, so only its status 500 tells it from an
// account without projects. The next three rows set no error status and have to be recognized by
// their content. The refused lookup must give advice about the credentials instead of the general
// text.
INSTANTIATE_TEST_SUITE_P(Replies, ZTIntegrationFailedLoad,
    ::testing::Values(
        FailedLoad {"ServerError", ZTFakeResponse::json(R"({"projects": []})", 500), kNoConnection},
        FailedLoad {"HTMLPage",
            ZTFakeResponse::text("<html><body>Maintenance</body></html>", "text/html"),
            kNoConnection},
        FailedLoad {
            "ErrorDocument", ZTFakeResponse::json(R"({"error": "rate limited"})"), kNoConnection},
        FailedLoad {"ArrayInsteadOfObject", ZTFakeResponse::json("[]"), kNoConnection},
        FailedLoad {"RefusedLookup", ZTFakeResponse::json(R"({"error": "token"})", 401),
            QStringLiteral("Vek cannot authenticate with this account. Check its password or token "
                           "with Edit Account in the account's menu."),
            true}),
    [](const ::testing::TestParamInfo<FailedLoad> &info) { return std::string(info.param.name); });

TEST_F(ZTIntegrationSynchronization, ProbeWithoutReplyEndsABackgroundRunSilently)
{
    cacheTree();
    serveProjects(kProjects);
    // The account's own server does not answer.
    ZTDownloadCenterTesting::setRoute(ZTSyncTestIntegration::host, 443, ZTClosedLoopbackPort());
    ZTScriptedAlertAnswerer alerts; // any alert fails the test

    // Started through the center, as a background run; the same failure in a run the user asked
    // for is reported, as the next test shows.
    ZTIntegrationCenter::shared().synchronizeIntegrationWhenPossible(integration);
    ASSERT_TRUE(waitFor([&] { return ended == 1; }));
    // The end event alone does not mean that all background work is over; a late load or alert has
    // to come up before the checks.
    ZTWaitForBackgroundBlocks();
    server.route(ZTSyncTestIntegration::host);

    EXPECT_EQ(integration->loads, 0);
    // No request reached the server, so the run ended at the probe and sent no credentials.
    EXPECT_EQ(server.requestCount(), 0);
    EXPECT_EQ(tree(), QStringLiteral("2:gamma@7, 9:Old"));
    EXPECT_EQ(events, (QStringList {QStringLiteral("start"), QStringLiteral("end")}));
}

TEST_F(ZTIntegrationSynchronization, SynchronizeNowReportsAnUnreachableServerOnce)
{
    cacheTree();
    serveProjects(kProjects);
    ZTDownloadCenterTesting::setRoute(ZTSyncTestIntegration::host, 443, ZTClosedLoopbackPort());
    ZTScriptedAlertAnswerer alerts;
    ZTScriptedAlertAnswer ok;
    ok.expectedMessage = QStringLiteral("My SyncTest Account could not update the project list.");
    alerts.enqueue(ok);

    // "Synchronize Now" (the menu or its hot key) runs on the main thread.
    synchronizeAndWait();
    ASSERT_EQ(alerts.shownAlerts().size(), 1);
    EXPECT_TRUE(alerts.shownAlerts().at(0).informativeText.contains(ZTSyncTestIntegration::host))
        << qPrintable(alerts.shownAlerts().at(0).informativeText);

    // The background runs that follow stay silent again.
    ZTIntegrationCenter::shared().synchronizeIntegrationWhenPossible(integration);
    // The counter goes on from the first run, so the second one is over at 2.
    ASSERT_TRUE(waitFor([&] { return ended == 2; }));
    ZTWaitForBackgroundBlocks();
    // Still the one alert from the run the user asked for.
    EXPECT_EQ(alerts.shownAlerts().size(), 1);
    EXPECT_EQ(integration->loads, 0);
    EXPECT_EQ(tree(), QStringLiteral("2:gamma@7, 9:Old"));
}

TEST_F(ZTIntegrationSynchronization, ARefusedCertificateIsToldOnceWithItsReason)
{
    cacheTree();
    serveProjects(kProjects);
    // Not the network: the server presents a certificate for another name.
    server.setCertificateHostName(QStringLiteral("elsewhere.example"));
    ZTScriptedAlertAnswerer alerts;
    ZTScriptedAlertAnswer ok;
    ok.expectedMessage = QStringLiteral("My SyncTest Account could not update the project list.");
    alerts.enqueue(ok);

    // Background runs, as at launch and every period.
    for (int run = 1; run <= 2; ++run) {
        // Both runs are background ones, which say nothing about an unreachable server. A refused
        // certificate is told all the same, but only in the first run: a single answer is queued,
        // and the count below must be one.
        ZTIntegrationCenter::shared().synchronizeIntegrationWhenPossible(integration);
        ASSERT_TRUE(waitFor([&] { return ended == run; }));
        ZTWaitForBackgroundBlocks();
    }

    ASSERT_EQ(alerts.shownAlerts().size(), 1) << "told once, not at every run";
    const QString told = alerts.shownAlerts().at(0).informativeText;
    EXPECT_TRUE(told.contains(QLatin1String("certificate"))) << qPrintable(told);
    EXPECT_TRUE(told.contains(ZTSyncTestIntegration::host)) << qPrintable(told);
    // The connection already fails at the probe, so the project list is never asked for.
    EXPECT_EQ(integration->loads, 0);
    EXPECT_EQ(tree(), QStringLiteral("2:gamma@7, 9:Old"));
}

TEST_F(ZTIntegrationSynchronization, ARunNeedsNoRouteToAnyPublicSite)
{
    // A network without Internet: public sites are refused, the account's server answers.
    for (const char *site :
        {"www.google.com", "www.apple.com", "example.com", "www.msftconnecttest.com"})
        ZTDownloadCenterTesting::setRoute(QString::fromLatin1(site), 443, ZTClosedLoopbackPort());
    serveProjects(kProjects);

    synchronizeAndWait();
    // The routes hold for the whole process, so they are taken out before the checks.
    for (const char *site :
        {"www.google.com", "www.apple.com", "example.com", "www.msftconnecttest.com"})
        ZTDownloadCenterTesting::removeRoute(QString::fromLatin1(site), 443);

    EXPECT_EQ(integration->loads, 1);
    EXPECT_EQ(tree(), QStringLiteral("1:alpha, 3:Beta(3:b1), 2:Gamma"));
    // The probe was the account's own server, asked without the account's token.
    const auto probes = server.requests(QStringLiteral("HEAD"), QStringLiteral("/"));
    ASSERT_EQ(probes.size(), 1);
    EXPECT_EQ(probes.at(0).header(QStringLiteral("Host")), ZTSyncTestIntegration::host);
    // No value at all, not an empty one: the header must be missing from the probe.
    EXPECT_EQ(probes.at(0).header(QStringLiteral("Authorization")), std::nullopt);
}

TEST_F(ZTIntegrationSynchronization, SilencedErrorsShowNothingAndChangeNothing)
{
    ZTPreferences::shared().setBoolean(true, ZTPreferenceKeys::SilenceSyncErrors());
    // The preferences outlive the test: the next one in this process shows its errors.
    const auto restore = qScopeGuard(
        [] { ZTPreferences::shared().setBoolean(false, ZTPreferenceKeys::SilenceSyncErrors()); });
    cacheTree();
    serveProjects(R"({"projects": []})");
    // Replaces the reply set just above for the same path. The body is still a valid empty list,
    // so the status 503 alone keeps 9:Old from being dropped.
    server.on(QStringLiteral("GET"), QStringLiteral("/projects"),
        ZTFakeResponse::json(R"({"projects": []})", 503));
    ZTScriptedAlertAnswerer alerts;

    synchronizeAndWait();

    // Shows that the run got as far as loading, so the silence comes from the preference and not
    // from a run that ended earlier.
    EXPECT_EQ(integration->loads, 1);
    EXPECT_TRUE(alerts.shownAlerts().isEmpty());
    EXPECT_EQ(tree(), QStringLiteral("2:gamma@7, 9:Old"));
}

TEST_F(ZTIntegrationSynchronization, ErrorWithoutReasonShowsTheGenericAdvice)
{
    // Thrown with only a domain and a code, so there is no reason to show and the general advice
    // has to fill the gap.
    integration->beforeLoad = [] {
        throw ZTIntegrationError(ZTIntegrationErrorDomain, ZTIntegrationGenericErrorCode);
    };
    ZTScriptedAlertAnswerer alerts;
    alerts.enqueueButton(0);

    synchronizeAndWait();

    ASSERT_EQ(alerts.shownAlerts().size(), 1);
    EXPECT_EQ(alerts.shownAlerts().at(0).informativeText,
        QStringLiteral("Please, check your Internet connection and login information and try "
                       "again."));
}

TEST_F(ZTIntegrationSynchronization, SessionDataIsDroppedWhenTheCredentialsChange)
{
    serveProjects(kProjects);
    synchronizeAndWait();
    synchronizeAndWait();
    // Two runs but one lookup: the user found in the first run is kept for the second.
    EXPECT_EQ(server.requests(QStringLiteral("GET"), QStringLiteral("/me")).size(), 1);

    // A new token may belong to another user, so what was learned with the old one must be
    // dropped. The next run looks the user up again and sends the new token with that request.
    integration->authentication()->setValueForKey(
        QStringLiteral("APIToken"), QStringLiteral("n3w"));
    synchronizeAndWait();

    const auto lookups = server.requests(QStringLiteral("GET"), QStringLiteral("/me"));
    ASSERT_EQ(lookups.size(), 2);
    EXPECT_EQ(lookups.at(1).header(QStringLiteral("Authorization")), QStringLiteral("Bearer n3w"));
}

TEST_F(ZTIntegrationSynchronization, RemovalQuestionIsAskedWithoutHoldingTheAccountsLock)
{
    cacheTree();
    // Leaves out 2, which has time 7 and so raises the question; 9 is listed and stays without
    // one.
    serveProjects(R"({"projects": [{"id": "9", "name": "Old"}]})");
    std::atomic<bool> acquired = false;
    ZTScriptedAlertAnswerer alerts;
    ZTScriptedAlertAnswer keep;
    keep.button = 0;
    keep.inspect = [&](ZTAlert &) {
        // Another thread must get the account's lock while the question is up.
        std::thread([account = integration, &acquired] {
            // The thread holds its own pointer to the account, and the lock is taken and released
            // at once: getting it is all that counts.
            account->lock().perform([] {});
            acquired = true;
        }).detach();
        // Waits at most 500 times 10 ms, about five seconds, so a lock still held by the
        // synchronization fails the test instead of blocking it for good.
        for (int tries = 0; tries < 500 && !acquired; ++tries)
            std::this_thread::sleep_for(10ms);
        EXPECT_TRUE(acquired);
        // The main thread may take it too (menus, the timer's save).
        integration->lock().perform([] {});
    };
    alerts.enqueue(keep);

    synchronizeAndWait();

    EXPECT_EQ(tree(), QStringLiteral("2:gamma@7, 9:Old"));
    EXPECT_EQ(alerts.shownAlerts().size(), 1);
}

TEST_F(ZTIntegrationSynchronization, RequestsDuringARunStartNothing)
{
    serveProjects(kProjects);
    // Loads now wait until release() is called, which keeps the first run open for as long as the
    // test needs.
    holdLoads(integration);
    integration->synchronize();
    // The later requests must find a run that has really begun, so the test goes on only once the
    // load has been entered.
    ASSERT_TRUE(waitFor([&] { return integration->loads == 1; }));

    ZTScriptedAlertAnswerer alerts;
    ZTScriptedAlertAnswer ok;
    ok.expectedMessage = QStringLiteral("Vek is already synchronizing projects.");
    alerts.enqueue(ok);
    integration->synchronize();
    // Gets no alert of its own: only the user's request above is told that a run is under way,
    // which is why one answer is enough.
    ZTIntegrationCenter::shared().resyncIntegrations();
    // Gives a second run, if one was wrongly started, time to show itself before the first is let
    // go.
    processEventsFor(200);
    release();
    ASSERT_TRUE(waitFor([&] { return ended == 1; }));
    ZTWaitForBackgroundBlocks();

    EXPECT_EQ(alerts.shownAlerts().size(), 1);
    EXPECT_EQ(integration->loads, 1);
    EXPECT_EQ(events, (QStringList {QStringLiteral("start"), QStringLiteral("end")}));
}

TEST_F(ZTIntegrationSynchronization, AnAccountRemovedWhileItLoadsIsNotMerged)
{
    cacheTree();
    // Gamma is missing here, so a merge would have to ask about its time; the absence of a
    // question shows that no merge took place.
    serveProjects(R"({"projects": [{"id": "9", "name": "Old"}]})");
    holdLoads(integration);
    integration->synchronize();
    ASSERT_TRUE(waitFor([&] { return integration->loads == 1; }));
    ZTScriptedAlertAnswerer alerts; // a question about its time would fail the test

    // Taken out while its load is held, so the reply arrives for an account the center no longer
    // has.
    ZTIntegrationCenter::shared().removeIntegration(integration);
    release();
    // The end event must still come for a removed account, or whoever saw the start would wait for
    // good.
    ASSERT_TRUE(waitFor([&] { return ended == 1; }));
    ZTWaitForBackgroundBlocks();

    EXPECT_TRUE(alerts.shownAlerts().isEmpty());
    EXPECT_EQ(tree(), QStringLiteral("2:gamma@7, 9:Old"));
}

} // namespace ZTIntegrationSynchronizationTestFile
} // namespace
