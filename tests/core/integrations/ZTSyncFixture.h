#pragma once

#include "core/ZTSyncTestIntegration.h"

#include "core/integrations/center/ZTIntegrationCenter.h"

#include "support/ZTFakeServer.h"

#include "ztcore/ZTNotificationCenter.h"

#include <gtest/gtest.h>

#include <future>

// A local port where nothing listens: requests there get no reply at once.
int ZTClosedLoopbackPort();

// An account of the test service, added to the center, and a loopback fake that
// answers for the service's host and for the connectivity probe.
class ZTSyncFixture : public ::testing::Test {
protected:
    void SetUp() override;
    // Lets a held run go and waits for the workers, so none outlives the test.
    void TearDown() override;

    // A JSON reply to the project list.
    void serveProjects(const QByteArray &json);
    // Starts a run of the account as the main thread does, and waits for its end.
    void synchronizeAndWait();
    // Waits on the main thread, serving alerts and queued calls meanwhile.
    static bool waitFor(const std::function<bool()> &condition);
    // Gives the workers a moment, serving the main thread (for what must not happen).
    static void processEventsFor(int milliseconds);
    // Makes the next loads wait (on the sync worker) until release().
    void holdLoads(const std::shared_ptr<ZTSyncTestIntegration> &account);
    void release();
    // The account's one project "Site" (P1) with 900 s tracked and a run titled
    // "Design", posted without the title question.
    ZTIntegrationProjectPtr postableProject();

    ZTFakeServer server;
    std::shared_ptr<ZTSyncTestIntegration> integration;
    int started = 0;
    int ended = 0;
    QStringList events;
    ZTNotificationObserver startObserver;
    ZTNotificationObserver endObserver;
    std::promise<void> gate;
    std::shared_future<void> gateOpened = gate.get_future().share();
    bool isReleased = false;
};
