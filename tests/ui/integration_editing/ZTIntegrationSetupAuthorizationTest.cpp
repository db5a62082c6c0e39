/*
 * Drives the add-account popover for an OAuth2 service from the Authorize button to the stored
 * tokens, with a fake server, a fake authorization server and a scripted browser in place of the
 * network and the desktop. The fixture puts a controller into the popover; a test presses
 * Authorize, then processes events until the account, the form's state label or an alert shows the
 * outcome. From there the tests save the account, discard it, cancel early, refuse the
 * authorization or send a reply with the wrong state, and check what the keychain and the OAuth2
 * client still hold. Some tests call SetUp again to go on with a fresh controller.
 */
#include "integration_editing/ZTIntegrationListPopUpButton.h"
#include "integration_editing/ZTIntegrationSetupViewController.h"
#include "integration_editing/ZTSetupViewWidget.h"

#include "core/integrations/ZTOAuth2Authentication.h"
#include "core/integrations/address_based/ZTOAuth2BasedIntegration.h"
#include "core/integrations/center/ZTIntegrationCenter.h"
#include "support/ZTFakeAuthorizationServer.h"
#include "support/ZTFakeServer.h"
#include "support/ZTProcessEvents.h"
#include "support/ZTScriptedAlertAnswerer.h"
#include "support/ZTScriptedBrowser.h"
#include "ui_elements/ZTPopover.h"
#include "ztcore/ZTBlocks.h"
#include "ztcore/ZTClock.h"
#include "ztcore/ZTDownloadCenter.h"
#include "ztcore/ZTKeychainAccess.h"
#include "ztcore/ZTNotificationCenter.h"

#include <QLabel>
#include <QPushButton>
#include <QUrlQuery>

#include <gtest/gtest.h>

namespace {
namespace ZTIntegrationSetupAuthorizationTestFile {

namespace {

// One source for the account class, the fake authorization server, the keychain lookup and the
// hand-made redirect. They have to agree on these values, or a token would be issued under one
// configuration and looked for under another.
ZTOAuth2Configuration setupConfiguration()
{
    return ZTOAuth2Configuration(
        QUrl(QStringLiteral("https://auth.setupservice.example/oauth/authorize")),
        QStringLiteral("client-7"), QStringLiteral("com.quorvane.vek.test.setupoauth"),
        QStringLiteral("veksetupoauthtest"), QStringLiteral("s3cret"),
        QUrl(QStringLiteral("https://auth.setupservice.example/oauth/token")));
}

// The identifier's "com.quorvane.vek.test." prefix matters: anotherService() skips classes that
// carry it, so this service is never picked as the replacement for itself.
class ZTSetupOAuth2TestIntegration : public ZTOAuth2BasedIntegration {
    ZT_INTEGRATION_CLASS(
        ZTSetupOAuth2TestIntegration, "com.quorvane.vek.test.setupoauth", "Setup OAuth Service")

public:
    ZTSetupOAuth2TestIntegration() = default;
    explicit ZTSetupOAuth2TestIntegration(const QVariantMap &dictionary)
        : ZTOAuth2BasedIntegration(dictionary)
    {
    }
    bool hasHardcodedAddress() const override { return true; }
    QString hardcodedAddress() const override { return QStringLiteral("api.setupservice.example"); }
    ZTOAuth2Configuration authenticationConfiguration() const override
    {
        return setupConfiguration();
    }
    // The request is the point here, not the result: the saving test counts it on the fake server
    // and checks its authorization. The empty list means a synchronization brings in no projects.
    QList<ZTIntegrationProjectPtr> loadRemoteProjects() override
    {
        downloadCenter()->downloadText(
            QUrl(QStringLiteral("https://api.setupservice.example/projects")));
        return {};
    }
};

} // namespace

ZT_REGISTER_INTEGRATION(ZTSetupOAuth2TestIntegration);

namespace {

using Reply = ZTFakeAuthorizationServer::Reply;

class ZTIntegrationSetupAuthorizationTest : public ::testing::Test {
protected:
    // Also called from inside tests, at the end of a loop round. It replaces the controller and
    // its account only; server, authorization, browser and popover live on, so whatever they have
    // recorded or been set to carries over.
    void SetUp() override
    {
        server.route(QStringLiteral("api.setupservice.example"));
        controller = new ZTIntegrationSetupViewController(
            ZTIntegration::create<ZTSetupOAuth2TestIntegration>(), &popover);
        popover.setContentViewController(controller);
        auto *list = controller->integrationPopUp();
        // The list has to stand on this service before popoverWillShow(), so that the pop-up and
        // the account handed to the controller agree.
        list->setCurrentIndex(
            list->findData(ZTSetupOAuth2TestIntegration::staticStoredClassName()));
        controller->popoverWillShow();
        popover.showRelativeToRect(QRect(100, 100, 20, 20));
    }
    // The clock is shared beyond the fixture, and one test fixes it; without the reset the fixed
    // time would reach the tests that follow.
    void TearDown() override { ZTClock::reset(); }

    // Asks the controller anew on each call, so it follows the current account and is null once
    // another kind of service is chosen. A test that looks at an account after discarding it must
    // take its own pointer first.
    std::shared_ptr<ZTSetupOAuth2TestIntegration> account() const
    {
        return std::dynamic_pointer_cast<ZTSetupOAuth2TestIntegration>(
            controller->currentIntegration());
    }
    // A missing label gives an empty text, so a comparison fails instead of dereferencing null.
    QString stateText() const
    {
        const auto *label =
            controller->setupViewWidget()->findChild<QLabel *>(QStringLiteral("code"));
        return label ? label->text() : QString();
    }
    QLabel *notice() const
    {
        auto *label = controller->setupViewWidget()->findChild<QLabel *>(
            QStringLiteral("authorizationNotice"));
        EXPECT_TRUE(label);
        return label;
    }
    void pressAuthorize() const
    {
        auto *button =
            controller->setupViewWidget()->findChild<QPushButton *>(QStringLiteral("authorize"));
        // Ends only this helper when it fails; the calling test runs on and fails at its own wait.
        ASSERT_TRUE(button);
        button->click();
    }
    // Authorizes through the browser and the fake; the popover stays open throughout.
    std::shared_ptr<ZTOAuth2Client::Account> authorizeAccount()
    {
        pressAuthorize();
        // EXPECT, because gtest's ASSERT macros cannot be used in a function that returns a value.
        // Callers assert on the returned pointer instead.
        EXPECT_TRUE(ZTProcessEventsUntil([&] { return account()->account() != nullptr; }));
        EXPECT_TRUE(popover.isVisible());
        return account()->account();
    }
    // A service with a form of its own, other than the OAuth2 one.
    static QString anotherService()
    {
        for (const auto &record : ZTIntegrationCenter::shared().availableIntegrationClasses()) {
            if (!record.members.integrationIdentifier().startsWith(
                    QLatin1String("com.quorvane.vek.test.")))
                return record.storedName;
        }
        return {};
    }
    static bool hasTokens(const ZTOAuth2Client::Account &clientAccount)
    {
        // Tokens are filed under the client account's identifier together with the configuration's
        // name; a read that yields no password counts as no tokens.
        return ZTKeychainAccess::sharedAccess()
            .read(clientAccount.identifier(), setupConfiguration().name())
            .password.has_value();
    }

    // The order of these members matters: authorization is built on server, so server comes first.
    // Destruction runs backwards, so the popover goes before the browser and the servers.
    ZTFakeServer server;
    ZTFakeAuthorizationServer authorization {server, setupConfiguration()};
    ZTScriptedBrowser browser;
    ZTPopover popover;
    ZTIntegrationSetupViewController *controller = nullptr;
};

TEST_F(ZTIntegrationSetupAuthorizationTest, SavedAuthorizedAccountKeepsItsTokens)
{
    EXPECT_EQ(stateText(), QStringLiteral("Not authorized"));
    const auto clientAccount = authorizeAccount();
    ASSERT_TRUE(clientAccount);
    // Waited for separately, since the account can be there before the label has caught up.
    EXPECT_TRUE(ZTProcessEventsUntil([&] { return stateText() == QStringLiteral("Authorized"); }));

    // Saving starts the account's first synchronization, with its token.
    server.on(QStringLiteral("GET"), QStringLiteral("/projects"), ZTFakeResponse::json("{}"));
    bool ended = false;
    // Registered before the click, so that the end of the synchronization cannot slip by unseen.
    const auto observer = ZTNotificationCenter::defaultCenter().addObserver(
        ZTIntegrationCenterSynchronizationDidEndNotification,
        [&](const ZTNotification &) { ended = true; });
    // On for this one save only, and off again before the requests are counted, as the test
    // expects exactly one load.
    ZTIntegrationCenter::setAutomaticSynchronizationEnabled(true);
    controller->saveButton()->click();
    EXPECT_TRUE(ZTProcessEventsUntil([&] { return !popover.isVisible(); }));
    ASSERT_TRUE(ZTProcessEventsUntil([&] { return ended; }));
    // Background work has to finish before the requests and the file on disk are read.
    ZTWaitForBackgroundBlocks();
    ZTIntegrationCenter::setAutomaticSynchronizationEnabled(false);
    const auto loads = server.requests(QStringLiteral("GET"), QStringLiteral("/projects"));
    ASSERT_EQ(loads.size(), 1);
    EXPECT_TRUE(authorization.isAuthorized(loads.at(0)));
    const QVariantMap stored = ZTIntegrationCenter::shared().readIntegrationsFromDisk();
    const auto reloaded = std::dynamic_pointer_cast<ZTOAuth2BasedIntegration>(
        ZTIntegration::integrationWithDictionary(stored.value(account()->integrationID()).toMap()));
    ASSERT_TRUE(reloaded);
    // Compares pointers: the integration rebuilt from disk must arrive at the very same client
    // account, not at an equal copy.
    EXPECT_EQ(reloaded->account(), clientAccount);
    EXPECT_TRUE(hasTokens(*clientAccount));
}

TEST_F(ZTIntegrationSetupAuthorizationTest, AccountThrownAwayGivesItsTokensBack)
{
    const std::function<void()> throwAway[] = {
        [&] { controller->cancelButton()->click(); },
        // Another service chosen in the list drops the account as well.
        [&] {
            auto *list = controller->integrationPopUp();
            list->setCurrentIndex(list->findData(anotherService()));
            controller->changeIntegration();
        },
    };
    for (const auto &discard : throwAway) {
        const auto clientAccount = authorizeAccount();
        ASSERT_TRUE(clientAccount);
        ASSERT_TRUE(hasTokens(*clientAccount));
        // Held here because after discard() the controller no longer leads to this account.
        const auto discarded = account();
        discard();
        // The tokens may be removed in the background, so the checks wait for that work to end.
        ZTWaitForBackgroundBlocks();
        EXPECT_FALSE(hasTokens(*clientAccount));
        EXPECT_FALSE(discarded->authenticationClient()->account(clientAccount->identifier()));
        EXPECT_FALSE(discarded->OAuth2Authentication()->code());
        EXPECT_TRUE(ZTIntegrationCenter::shared().integrations().isEmpty());
        // The next way of discarding needs a new account in an open popover.
        SetUp();
    }
}

TEST_F(ZTIntegrationSetupAuthorizationTest, AnswerAfterCancelIsNotKept)
{
    // The browser answers only once the popover is gone.
    authorization.setTokenDelay(std::chrono::milliseconds(200));
    // Keeps the account reachable after the cancel, to show that the late token was not put into
    // it.
    const auto discarded = account();
    pressAuthorize();
    controller->cancelButton()->click();
    // Proves that the code really was exchanged; otherwise the empty account below could just mean
    // that no answer was ever on its way. The wait of 300 that follows outlasts the token delay of
    // 200.
    ASSERT_TRUE(ZTProcessEventsUntil([&] { return authorization.codeExchangeCount() == 1; }));
    // Nothing to wait for but the answer's arrival on the main thread.
    ZTProcessEventsUntil([] { return false; }, 300);
    ZTWaitForBackgroundBlocks();
    EXPECT_FALSE(discarded->account());
    EXPECT_TRUE(discarded->authenticationClient()->accounts().isEmpty());
}

TEST_F(ZTIntegrationSetupAuthorizationTest, RefusedAuthorizationLeavesTheAccountUnauthorized)
{
    authorization.setReply(Reply::error);
    ZTScriptedAlertAnswerer alerts;
    // Queued before the button is pressed, so the answer is ready when the alert comes up.
    alerts.enqueueButton(0);
    pressAuthorize();
    ASSERT_TRUE(ZTProcessEventsUntil([&] { return alerts.shownAlerts().size() == 1; }));
    EXPECT_TRUE(popover.isVisible());
    EXPECT_FALSE(account()->account());
    EXPECT_EQ(stateText(), QStringLiteral("Not authorized"));
    EXPECT_TRUE(account()->authenticationClient()->accounts().isEmpty());
}

// A reply that belongs to no authorization of ours (any web page can send one) neither
// alerts nor ends the authorization under way; when no reply comes back for a while, the
// form says which address it waits for, and the authorization's own reply still counts.
TEST_F(ZTIntegrationSetupAuthorizationTest, ForeignReplyLeavesTheAuthorizationWaiting)
{
    // With the time fixed, the reply becomes overdue only through the advance() calls below,
    // however slowly the test runs.
    ZTClock::setFixedTime(QDateTime(QDate(2024, 3, 1), QTime(9, 0)));
    authorization.setReply(Reply::wrongState);
    ZTScriptedAlertAnswerer alerts;
    pressAuthorize();
    ASSERT_TRUE(ZTProcessEventsUntil([&] { return browser.deliveredURLs().size() == 1; }));
    // A condition that is never true processes events for the whole time given, which leaves an
    // unwanted alert the chance to appear.
    ZTProcessEventsUntil([] { return false; }, 100);
    EXPECT_TRUE(alerts.shownAlerts().isEmpty());
    EXPECT_EQ(stateText(), QStringLiteral("Not authorized"));
    EXPECT_FALSE(notice()->isVisible());

    // Tests the limit from both sides: one second short of replyWaitSeconds the notice stays
    // hidden, and the single second added later reaches the limit exactly and brings it up.
    ZTClock::advance(ZTSetupViewWidget::replyWaitSeconds - 1);
    ZTProcessEventsUntil([] { return false; }, 50);
    EXPECT_FALSE(notice()->isVisible());
    // Taken while the notice is still hidden, as the base for measuring the growth.
    const int formHeight = controller->setupViewWidget()->height();
    ZTClock::advance(1);
    ASSERT_TRUE(ZTProcessEventsUntil([&] { return notice()->isVisible(); }));
    EXPECT_TRUE(notice()->text().contains(QStringLiteral("\"veksetupoauthtest:\"")))
        << notice()->text().toStdString();
    // The form grew to show it whole.
    EXPECT_GE(controller->setupViewWidget()->height(),
        formHeight + notice()->heightForWidth(notice()->width()));
    EXPECT_GE(controller->height(), controller->setupViewWidget()->height());

    // The authorization's own reply, as the desktop hands it over at last.
    const QString state = QUrlQuery(browser.openedURLs().first()).queryItemValue(
        QStringLiteral("state"), QUrl::FullyDecoded);
    // The state read from the opened URL ties this reply to the waiting authorization, which is
    // what the earlier reply lacked. The call returns true for a redirect it accepts.
    EXPECT_TRUE(ZTOAuth2Client::handleRedirectURL(
        QUrl(setupConfiguration().redirectURI() + QStringLiteral("?code=code-1&state=") + state)));
    ASSERT_TRUE(ZTProcessEventsUntil([&] { return stateText() == QStringLiteral("Authorized"); }));
    EXPECT_FALSE(notice()->isVisible());
    EXPECT_TRUE(account()->account());
    EXPECT_TRUE(alerts.shownAlerts().isEmpty());
}

// Once the popover is cancelled, nobody waits for its authorization: whatever reply comes,
// no alert.
TEST_F(ZTIntegrationSetupAuthorizationTest, RepliesAfterCancelShowNoAlert)
{
    for (const Reply reply : {Reply::wrongState, Reply::error}) {
        authorization.setReply(reply);
        ZTScriptedAlertAnswerer alerts;
        // The browser outlives SetUp(), so its count keeps growing: the first round waits for it
        // to go from 0 to 1, the second from 1 to 2.
        const auto deliveredBefore = browser.deliveredURLs().size();
        pressAuthorize();
        controller->cancelButton()->click();
        ASSERT_TRUE(ZTProcessEventsUntil(
            [&] { return browser.deliveredURLs().size() == deliveredBefore + 1; }));
        ZTProcessEventsUntil([] { return false; }, 100);
        EXPECT_TRUE(alerts.shownAlerts().isEmpty());
        SetUp();
    }
}

} // namespace

} // namespace ZTIntegrationSetupAuthorizationTestFile
} // namespace
