#pragma once

#include "core/integrations/ZTIntegration.h"
#include "core/integrations/address_based/ZTOAuth2BasedIntegration.h"

#include "support/ZTFakeAuthorizationServer.h"
#include "support/ZTFakeServer.h"
#include "support/ZTRecordingNotificationBackend.h"
#include "support/ZTScriptedAlertAnswerer.h"
#include "support/ZTScriptedBrowser.h"

#include <gtest/gtest.h>

#include <QStringList>

// One row of a table of replies: what the fake answers and what the call ends in.
struct ZTReplyCase {
    const char *what;
    ZTFakeResponse reply;
    QString outcome;
};

// Which of the requests of one method to one path a walker counts, where a service takes
// several calls at that path (an "action" parameter, a JSON-RPC method); empty: all of them.
using ZTRequestFilter = std::function<bool(const ZTFakeRequest &request)>;

// What every service test needs: a fake of the service on loopback (the probe of
// synchronization routed to it too), an account set up as the setup form does
// it, synchronization through the integration center, and the tree in short.
class ZTServiceTestCase : public ::testing::Test {
protected:
    explicit ZTServiceTestCase(ZTFakeServer::Scheme scheme = ZTFakeServer::Scheme::https);
    ~ZTServiceTestCase() override;

    // A new account of the class, its fields filled in by key as the form fills them.
    template<typename T>
    std::shared_ptr<T> newAccount(
        const QString &address, const QString &username, const QString &password)
    {
        auto account = ZTIntegration::create<T>();
        fillIn(*account, address, username, password);
        return account;
    }
    static void fillIn(ZTIntegration &account, const QString &address, const QString &username,
        const QString &password);
    // The same for a credential of an API token, and of a user name with an API token; a
    // credential of another kind fails the test.
    static void fillInAPIToken(
        ZTIntegration &account, const QString &address, const QString &token);
    static void fillInUsernameAndToken(ZTIntegration &account, const QString &address,
        const QString &username, const QString &token);

    // A new account of an OAuth2 service, authorized as the user does it: the Authorize
    // button, the scripted browser at the fake authorization server, the code traded for
    // tokens, which are then in the test keychain.
    template<typename T>
    std::shared_ptr<T> authorizedAccount(const ZTFakeAuthorizationServer &authorization)
    {
        auto account = ZTIntegration::create<T>();
        authorize(*account, authorization);
        return account;
    }
    static void authorize(
        ZTOAuth2BasedIntegration &account, const ZTFakeAuthorizationServer &authorization);

    // "Synchronize Now" from the main thread: the center runs it on a worker;
    // returns when the run has ended.
    static void synchronize(const ZTIntegrationPtr &account);

    // The user's road with a project: makes it current, runs the timer for the
    // seconds of the stopped clock, stops it.
    static void track(const ZTIntegrationProjectPtr &project, double seconds);
    // "Post Time", the confirmation answered with the text.
    void post(const ZTIntegrationProjectPtr &project, const QString &text);
    // A node of the account's, as the user leaves it before posting: the time
    // tracked and, with a text, a last run that has it.
    static ZTIntegrationProjectPtr trackedNode(const ZTIntegrationPtr &account, const QString &name,
        const QString &projectID, const std::optional<QString> &subprojectID, quint64 seconds,
        const std::optional<QString> &text);
    // The node at the path of names ({"Website", "Design"}), or null.
    static ZTIntegrationProjectPtr node(const ZTIntegration &account, const QStringList &path);

    // One line per node, children indented by two blanks:
    // "name [projectID]" or "name [projectID/subprojectID]".
    static QStringList tree(const QList<ZTIntegrationProjectPtr> &projects);
    // The same with the additional id after a "#": "name [projectID/subprojectID#additionalID]".
    static QStringList treeWithAdditionalIDs(const QList<ZTIntegrationProjectPtr> &projects);
    static QStringList tree(const ZTIntegration &account)
    {
        return tree(account.availableProjects());
    }

    // The request the fake received for the method and path; fails when there
    // was not exactly one.
    ZTFakeRequest onlyRequest(const QString &method, const QString &path) const;
    // The requests received after the first count ones, oldest first, as "METHOD path".
    QStringList requestsSince(qsizetype count) const;
    // How many requests of the method to the path the fake received that the filter picks.
    qsizetype countRequests(
        const QString &method, const QString &path, const ZTRequestFilter &filter = {}) const;

    // The checks every service passes.
    //
    // The road from the timer to posted time: the account in the center and synchronized,
    // the node at the path made current and timed for the seconds on the stopped clock,
    // "Post Time" confirmed with the text, answerNext queuing the answers to what the
    // service asks after that. The post ends in the success notice, no alert shows but
    // the answered ones, and the secret never reaches the log. Gives the posted node, or
    // null (a failure) when the tree has no such path.
    ZTIntegrationProjectPtr postAlongTheRoad(const ZTIntegrationPtr &account,
        const QStringList &path, double seconds, const QString &text, const QString &secret,
        const std::function<void()> &answerNext = {});
    // The account written to its stored form and rebuilt from it: the same class, the same
    // stored form, the same value under every key its forms bind. Gives the stored form.
    static QVariantMap expectStoredFormRoundTrip(const ZTIntegration &account);
    // While the service is down (connections to the fake refused), the load fails, and the
    // post of the node when one is given, with the no-connection text; the node keeps its
    // time.
    void expectFailsWithoutAReply(ZTIntegration &account, ZTIntegrationProject *node = nullptr);
    // A load and a post of the node on two threads at once, as a sync and "Post Time"
    // may run: both succeed.
    static void expectLoadAndPostAtOnce(ZTIntegration &account, ZTIntegrationProject &node);
    // Each reply, served by serve, makes the account's load end in the case's outcome.
    static void expectLoadOutcomes(ZTIntegration &account, const QList<ZTReplyCase> &cases,
        const std::function<void(const ZTFakeResponse &reply)> &serve);
    // The same, each load sending exactly one request of the method to the path that the
    // filter picks: the one the reply answers.
    void expectLoadOutcomes(ZTIntegration &account, const QList<ZTReplyCase> &cases,
        const std::function<void(const ZTFakeResponse &reply)> &serve, const QString &method,
        const QString &path, const ZTRequestFilter &answered = {}) const;
    // Each reply, served by serve, is taken: post ends without an error (the
    // replies a service's own rules call a success, beside what else they hold).
    static void expectPostsTaken(const QList<ZTReplyCase> &cases,
        const std::function<void(const ZTFakeResponse &reply)> &serve,
        const std::function<void()> &post);
    // Each reply to the post of the node, served by serve, makes the post end in the case's
    // outcome after exactly one request of the method to the path that carriesEntry picks
    // (every one without it); the node keeps its time.
    void expectPostOutcomes(ZTIntegration &account, ZTIntegrationProject &node,
        const QList<ZTReplyCase> &cases,
        const std::function<void(const ZTFakeResponse &reply)> &serve, const QString &method,
        const QString &path, const ZTRequestFilter &carriesEntry = {}) const;
    // What an XML listing whose root element has the name fails on: a wrong secret (401), the
    // service's sign-in page, an "errors" document under 200 (its text "Busy"), a cut-off
    // reply, one nested too deep, an HTML error page and a document of another kind.
    static QList<ZTReplyCase> xmlListingFailures(
        const QByteArray &rootElementName, const ZTFakeResponse &signInPage);
    // Each reply, served by serve, fails a synchronization over the account's kept tree: the
    // alert says the case's outcome, and the tree and the time on the node at the path stay as
    // they were. The account is synchronized first, with the replies serve last set.
    void expectFailedSynchronizationsKeepTheTree(const ZTIntegrationPtr &account,
        const QStringList &path, const QList<ZTReplyCase> &cases,
        const std::function<void(const ZTFakeResponse &reply)> &serve);
    // Both of the above for each reply, served by serve after restore gave back the working
    // service: the load ends in the case's outcome, and a synchronization keeps the tree.
    void expectFailedLoadsKeepTheTree(const ZTIntegrationPtr &account, const QStringList &path,
        const QList<ZTReplyCase> &cases,
        const std::function<void(const ZTFakeResponse &reply)> &serve,
        const std::function<void()> &restore);

    // The service; it also answers the probe synchronization makes first.
    ZTFakeServer server;
    ZTScriptedAlertAnswerer alerts;
    // The user's browser, for OAuth2 authorizations.
    ZTScriptedBrowser browser;
    std::shared_ptr<ZTRecordingNotificationBackend> notifications =
        ZTRecordingNotificationBackend::install();
};

// The failure reason of what the call throws, or "(no error)"; a shared error
// without one gives "(code)".
QString ZTThrownFailureReason(const std::function<void()> &call);
inline const QString ZTNoError = QStringLiteral("(no error)");
// ZTIntegrationNoConnectionError().
inline const QString ZTNoConnection = QStringLiteral("Vek cannot load data for this integration.");
// A 2xx reply to a post that neither confirms nor refuses: the post is uncertain.
inline QString ZTUnconfirmed(const QString &host)
{
    return QStringLiteral("The server %1 answered without confirming the entry.").arg(host);
}
// The service's word that it made the entry, under an error status: uncertain.
inline QString ZTConfirmedWithError(const QString &host)
{
    return QStringLiteral("The server %1 confirmed the entry but answered with an error.")
        .arg(host);
}
// A gateway's time-out page after the entry went out: as uncertain as no answer at all.
inline QString ZTNoAnswerInTime(const QString &host)
{
    return QStringLiteral("The server %1 did not answer in time.").arg(host);
}
// ZTIntegrationGenericTimePostingError() and ZTIntegrationGenericSyncError().
inline const QString ZTGenericError = QStringLiteral("(-345)");
