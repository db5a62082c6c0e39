/*
 * Sets up service accounts against a fake server, drives them through the integration center, the
 * timer and the posting calls, and checks the requests, alerts, notices and stored state that
 * result. The table-driven checks share one pattern: serve a case's reply, run a load or a post,
 * turn what it throws into a string and compare that with the case's outcome. The center, clock,
 * heartbeat and keychain are reached through shared accessors and outlive a test, while the fake
 * server, the scripted alerts and the browser belong to the test object. Answers to alerts are
 * queued before the call that shows them. A failed ASSERT in a helper ends that helper alone, and
 * its caller carries on.
 */
#include "ZTServiceTestCase.h"

#include "core/ZTHeartBeat.h"
#include "core/integrations/ZTAuthentication.h"
#include "core/integrations/ZTIntegrationError.h"
#include "core/integrations/center/ZTIntegrationCenter.h"
#include "core/log_entries/ZTTimeLogEntry.h"

#include "support/ZTHostileFiles.h"
#include "support/ZTProcessEvents.h"
#include "support/ZTTestFiles.h"
#include "support/ZTTestPrinters.h"

#include "ztcore/ZTClock.h"
#include "ztcore/ZTKeychainAccess.h"
#include "ztcore/ZTLog.h"
#include "ztcore/ZTNotificationCenter.h"

#include <QJsonDocument>
#include <QRegularExpression>

#include <algorithm>
#include <thread>

ZTServiceTestCase::ZTServiceTestCase(ZTFakeServer::Scheme scheme)
    : server(scheme)
{
}

ZTServiceTestCase::~ZTServiceTestCase()
{
    // track() leaves the shared clock stopped; without the reset the next test would start with
    // that frozen time.
    ZTClock::reset();
}

void ZTServiceTestCase::fillIn(ZTIntegration &account, const QString &address,
    const QString &username, const QString &password)
{
    account.setValueForKey(QStringLiteral("address"), address);
    const auto credential = account.authentication();
    // ASSERT returns from a void function only, which is why the set-up helpers give nothing back.
    // After a failure here newAccount still returns its account, with the address set and the
    // credential not filled in.
    ASSERT_TRUE(credential);
    credential->setValueForKey(QStringLiteral("username"), username);
    credential->setValueForKey(QStringLiteral("password"), password);
}

namespace {

void fillInCredential(ZTIntegration &account, const QString &address,
    const QList<std::pair<QString, QString>> &fields)
{
    account.setValueForKey(QStringLiteral("address"), address);
    const auto credential = account.authentication();
    ASSERT_TRUE(credential);
    for (const auto &[key, value] : fields) {
        // The key is checked before it is set, so that a credential of another kind fails with the
        // name of the missing field rather than later in a request.
        ASSERT_TRUE(credential->boundKeys().contains(key))
            << "the credential has no " << key.toStdString();
        credential->setValueForKey(key, value);
    }
}

} // namespace

void ZTServiceTestCase::fillInAPIToken(
    ZTIntegration &account, const QString &address, const QString &token)
{
    fillInCredential(account, address, {{QStringLiteral("APIToken"), token}});
}

void ZTServiceTestCase::fillInUsernameAndToken(
    ZTIntegration &account, const QString &address, const QString &username, const QString &token)
{
    fillInCredential(account, address,
        {{QStringLiteral("username"), username}, {QStringLiteral("APIToken"), token}});
}

// Starts the authorization and runs the event loop until the code arrives, then checks that the
// code names the client account and that the keychain entry under that account holds the server's
// current access token.
void ZTServiceTestCase::authorize(
    ZTOAuth2BasedIntegration &account, const ZTFakeAuthorizationServer &authorization)
{
    account.authorize();
    ASSERT_TRUE(ZTProcessEventsUntil([&] {
        return account.OAuth2Authentication()->code().has_value();
    })) << "the authorization never ended";
    const auto clientAccount = account.account();
    // Has to end the helper on null, as the lines below dereference the client account.
    ASSERT_TRUE(clientAccount);
    EXPECT_EQ(account.OAuth2Authentication()->code(), clientAccount->identifier());
    const auto stored = ZTKeychainAccess::sharedAccess()
                            .read(clientAccount->identifier(), account.authenticationIdentifier())
                            .password;
    EXPECT_TRUE(stored && stored->contains(authorization.currentAccessToken()))
        << "the tokens are not in the keychain";
}

void ZTServiceTestCase::synchronize(const ZTIntegrationPtr &account)
{
    bool ended = false;
    // Observed before the run starts, so that its end cannot be missed. The handler doesn't look
    // at which account the notification is about: the first run to end releases the wait.
    const ZTNotificationObserver observer = ZTNotificationCenter::defaultCenter().addObserver(
        ZTIntegrationCenterSynchronizationDidEndNotification,
        [&](const ZTNotification &) { ended = true; });
    account->synchronize();
    ASSERT_TRUE(ZTProcessEventsUntil([&] { return ended; }, 20000)) << "the run never ended";
}

void ZTServiceTestCase::track(const ZTIntegrationProjectPtr &project, double seconds)
{
    // A clock that is already stopped keeps its time, so that several calls in one test add up on
    // one time line: 60 and then 30 seconds leave it 90 seconds on.
    if (!ZTClock::isFixed())
        ZTClock::setFixedTime(ZTClock::now());
    ZTIntegrationCenter::shared().setCurrentProject(project);
    ZTHeartBeat &heartBeat = ZTHeartBeat::sharedHeartBeat();
    heartBeat.start();
    ASSERT_TRUE(heartBeat.isBeating());
    // The clock moves only between start and stop, so the timed run is exactly the given seconds
    // and no real time is waited for.
    ZTClock::advance(seconds);
    heartBeat.stop();
}

void ZTServiceTestCase::post(const ZTIntegrationProjectPtr &project, const QString &text)
{
    // Queued first, because the confirmation is asked for during postTime().
    alerts.enqueueText(text);
    project->postTime();
}

// Builds the node by hand, without a synchronization or the timer. It is linked to the account
// here but not added to the account's project list.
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

// Goes down one level per name and takes the first node with that name, so a later sibling of the
// same name is out of reach. An empty path gives null, as does a name that is missing at its
// level.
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
        // Copied out before level is replaced, since the iterator points into the old list.
        found = *match;
        level = found->subprojects();
    }
    return found;
}

namespace {

// Writes parents before their children, depth first, in the order of the lists. A project
// "Website" with the id 7 and a child with the ids 7 and 12 gives "Website [7]" and "  Design
// [7/12]"; an additional id 3 on the child makes it "  Design [7/12#3]" when asked for.
QStringList treeLines(const QList<ZTIntegrationProjectPtr> &projects, bool withAdditionalIDs)
{
    QStringList lines;
    // A std::function rather than a plain lambda, because it calls itself for the children.
    const std::function<void(const ZTIntegrationProjectPtr &, const QString &)> add =
        [&](const ZTIntegrationProjectPtr &node, const QString &indent) {
            QString identifiers = node->projectID();
            if (const auto subprojectID = node->subprojectID())
                identifiers += QLatin1Char('/') + *subprojectID;
            if (const auto additionalID = node->additionalID(); withAdditionalIDs && additionalID)
                identifiers += QLatin1Char('#') + *additionalID;
            lines.append(
                indent + node->name() + QLatin1String(" [") + identifiers + QLatin1Char(']'));
            for (const auto &child : node->subprojects())
                add(child, indent + QLatin1String("  "));
        };
    for (const auto &project : projects)
        add(project, QString());
    return lines;
}

} // namespace

QStringList ZTServiceTestCase::tree(const QList<ZTIntegrationProjectPtr> &projects)
{
    return treeLines(projects, false);
}

QStringList ZTServiceTestCase::treeWithAdditionalIDs(const QList<ZTIntegrationProjectPtr> &projects)
{
    return treeLines(projects, true);
}

ZTFakeRequest ZTServiceTestCase::onlyRequest(const QString &method, const QString &path) const
{
    const auto requests = server.requests(method, path);
    EXPECT_EQ(requests.size(), 1) << method.toStdString() << ' ' << path.toStdString();
    // EXPECT lets the function go on, so it needs a value for each count: an empty request when
    // none came, the oldest when there were several.
    return requests.isEmpty() ? ZTFakeRequest() : requests.first();
}

QStringList ZTServiceTestCase::requestsSince(qsizetype count) const
{
    QStringList lines;
    // A count taken from the server earlier marks the start: with 3 requests then and 5 now, the
    // last two are listed. With nothing new the list is empty.
    for (const ZTFakeRequest &request : server.requests().mid(count))
        lines.append(request.method + u' ' + request.path);
    return lines;
}

ZTIntegrationProjectPtr ZTServiceTestCase::postAlongTheRoad(const ZTIntegrationPtr &account,
    const QStringList &path, double seconds, const QString &text, const QString &secret,
    const std::function<void()> &answerNext)
{
    // Every line the road writes is looked through for the secret.
    ZTDebugLog::setEnabled(true);
    // Added once only, so that a test may walk the road again with the same account.
    if (!ZTIntegrationCenter::shared().integrations().contains(account))
        ZTIntegrationCenter::shared().addIntegration(account);
    synchronize(account);
    const auto found = node(*account, path);
    if (!found) {
        ADD_FAILURE() << "no " << path.join(QLatin1String(" > ")).toStdString() << " in\n"
                      << tree(*account).join(QLatin1Char('\n')).toStdString();
        return nullptr;
    }
    track(found, seconds);
    // Holds only if the node has no time before the run. The seconds are rounded to whole ones:
    // 90.4 is expected as 90, 90.5 as 91.
    EXPECT_EQ(found->time(), quint64(qRound64(seconds)));

    // Taken after the synchronization, so that alerts it may have shown don't count towards the
    // post.
    const qsizetype shownBefore = alerts.shownAlerts().size();
    alerts.enqueueText(text);
    if (answerNext)
        answerNext();
    // Counted once everything is queued: the text and one answer from answerNext make 2, so the
    // post must show two alerts and leave none pending. Answers left over from earlier in the test
    // would be counted too.
    const int answers = alerts.pendingAnswers();
    found->postTime();
    EXPECT_EQ(alerts.pendingAnswers(), 0) << "the service asked less than answered";
    EXPECT_EQ(alerts.shownAlerts().size() - shownBefore, answers)
        << "an alert besides the answered ones";
    EXPECT_TRUE(notifications->messages().contains(QStringLiteral("Posted successfully")));
    // An empty secret skips the check, as every text contains the empty string.
    if (!secret.isEmpty()) {
        EXPECT_FALSE(ZTLogFileText().contains(secret)) << "the secret is in the log";
    }
    return found;
}

// Compares both the stored forms and the values read by key, as a value missing from the stored
// form would be missing from both forms alike and show only in the second comparison.
QVariantMap ZTServiceTestCase::expectStoredFormRoundTrip(const ZTIntegration &account)
{
    const QVariantMap stored = account.dictionaryRepresentation();
    EXPECT_EQ(stored.value(ZTIntegrationClassDefaultsKey), account.storedClassName());
    const auto rebuilt = ZTIntegration::integrationWithDictionary(stored);
    if (!rebuilt) {
        ADD_FAILURE() << "the stored form builds no account";
        // The stored form is returned even without a rebuilt account, so the caller can still
        // check its entries.
        return stored;
    }
    EXPECT_EQ(rebuilt->storedClassName(), account.storedClassName());
    EXPECT_EQ(rebuilt->dictionaryRepresentation(), stored)
        << QJsonDocument::fromVariant(rebuilt->dictionaryRepresentation()).toJson().toStdString()
        << QJsonDocument::fromVariant(stored).toJson().toStdString();
    for (const QString &key : account.boundKeys())
        EXPECT_EQ(rebuilt->valueForKey(key), account.valueForKey(key)) << key.toStdString();
    return stored;
}

void ZTServiceTestCase::expectFailsWithoutAReply(ZTIntegration &account, ZTIntegrationProject *node)
{
    // Compared with the count at the end, which shows that the failures came from refused
    // connections and not from a reply.
    const qsizetype received = server.requestCount();
    const quint64 time = node ? node->time() : 0;
    // No connection names the server; a post that never went out may be sent again.
    const QRegularExpression unreachable(QStringLiteral(
        "^The server \\S+ could not be reached\\. Check the address and your internet "
        "connection\\.$"));
    server.setRefusesConnections(true);
    const QString loadFailure = ZTThrownFailureReason([&] { account.loadRemoteProjects(); });
    EXPECT_TRUE(unreachable.match(loadFailure).hasMatch()) << "load: " << loadFailure.toStdString();
    // The load is tried in any case; without a node the post and the time check are left out.
    if (node) {
        const QString postFailure = ZTThrownFailureReason([&] { account.postTime(*node); });
        EXPECT_TRUE(unreachable.match(postFailure).hasMatch())
            << "post: " << postFailure.toStdString();
        EXPECT_EQ(node->time(), time);
    }
    // Connections are accepted again before returning, so that the test can go on with the same
    // server.
    server.setRefusesConnections(false);
    EXPECT_EQ(server.requestCount(), received) << "a request reached the service";
}

// Each thread writes its own string, and both are read only after the joins, so the strings need
// no lock. The failure is turned into text inside the thread, because an exception leaving a
// thread's function ends the process.
void ZTServiceTestCase::expectLoadAndPostAtOnce(ZTIntegration &account, ZTIntegrationProject &node)
{
    QString loadFailure;
    QString postFailure;
    std::thread load(
        [&] { loadFailure = ZTThrownFailureReason([&] { account.loadRemoteProjects(); }); });
    std::thread post([&] { postFailure = ZTThrownFailureReason([&] { account.postTime(node); }); });
    load.join();
    post.join();
    EXPECT_EQ(loadFailure, ZTNoError);
    EXPECT_EQ(postFailure, ZTNoError);
}

void ZTServiceTestCase::expectLoadOutcomes(ZTIntegration &account, const QList<ZTReplyCase> &cases,
    const std::function<void(const ZTFakeResponse &reply)> &serve)
{
    // The cases run in order on the same account, so each one meets whatever state the loads
    // before it left.
    for (const ZTReplyCase &c : cases) {
        serve(c.reply);
        EXPECT_EQ(ZTThrownFailureReason([&] { account.loadRemoteProjects(); }), c.outcome)
            << c.what;
    }
}

qsizetype ZTServiceTestCase::countRequests(
    const QString &method, const QString &path, const ZTRequestFilter &filter) const
{
    const QList<ZTFakeRequest> requests = server.requests(method, path);
    // Calling an empty std::function throws, so a missing filter is dealt with before counting.
    if (!filter)
        return requests.size();
    return std::count_if(requests.cbegin(), requests.cend(), filter);
}

void ZTServiceTestCase::expectLoadOutcomes(ZTIntegration &account, const QList<ZTReplyCase> &cases,
    const std::function<void(const ZTFakeResponse &reply)> &serve, const QString &method,
    const QString &path, const ZTRequestFilter &answered) const
{
    for (const ZTReplyCase &c : cases) {
        serve(c.reply);
        // Only the difference counts, so requests from set-up or earlier cases don't disturb the
        // check. A load that sends the request twice, or fails before sending it, is caught even
        // when its outcome is right.
        const qsizetype before = countRequests(method, path, answered);
        EXPECT_EQ(ZTThrownFailureReason([&] { account.loadRemoteProjects(); }), c.outcome)
            << c.what;
        EXPECT_EQ(countRequests(method, path, answered), before + 1) << c.what;
    }
}

void ZTServiceTestCase::expectPostsTaken(const QList<ZTReplyCase> &cases,
    const std::function<void(const ZTFakeResponse &reply)> &serve,
    const std::function<void()> &post)
{
    // The post runs once per case and nothing is put back in between; whatever it uses up it has
    // to set again itself.
    for (const ZTReplyCase &c : cases) {
        serve(c.reply);
        EXPECT_EQ(ZTThrownFailureReason(post), ZTNoError) << c.what;
    }
}

void ZTServiceTestCase::expectPostOutcomes(ZTIntegration &account, ZTIntegrationProject &node,
    const QList<ZTReplyCase> &cases, const std::function<void(const ZTFakeResponse &reply)> &serve,
    const QString &method, const QString &path, const ZTRequestFilter &carriesEntry) const
{
    // Should not be zero: zero stands for a taken post below, and the check that the time was kept
    // could not tell the two apart.
    const quint64 time = node.time();
    for (const ZTReplyCase &c : cases) {
        serve(c.reply);
        const qsizetype before = countRequests(method, path, carriesEntry);
        EXPECT_EQ(ZTThrownFailureReason([&] {
            account.postTimeTo(node);
            // Taken: the posting workflow resets the time ("Reset timer after posting").
            node.setTime(0);
        }),
            c.outcome)
            << c.what;
        EXPECT_EQ(countRequests(method, path, carriesEntry), before + 1) << c.what;
        // The reset to 0 is reached only if postTimeTo() returns without throwing. With 1800
        // seconds on the node, a refused post must leave 1800, while a taken one leaves 0 and is
        // not checked here.
        if (c.outcome != ZTNoError) {
            EXPECT_EQ(node.time(), time)
                << c.what << ": the time went with a post that was not taken";
        }
        // Gives the next case the same time to post, also after a taken one.
        node.setTime(time);
    }
}

// The root name makes the broken replies look like the real listing up to their fault: for
// "projects" the cut-off one is "<projects><item><id>1</i" and the one under status 500 is
// "<projects/>". The last case has the root "user", so it suits only listings with another root
// name.
QList<ZTReplyCase> ZTServiceTestCase::xmlListingFailures(
    const QByteArray &rootElementName, const ZTFakeResponse &signInPage)
{
    return {
        {"a wrong secret", ZTFakeResponse::text("HTTP Basic: Access denied.\n", "text/plain", 401),
            QStringLiteral("Vek cannot authenticate with this account. Check its password or token "
                           "with Edit Account in the account's menu.")},
        {"a sign-in page", signInPage, ZTNoConnection},
        // An error document is no empty list, which would drop every project.
        {"an error document under 200", ZTFakeResponse::xml("<errors><error>Busy</error></errors>"),
            QStringLiteral("Busy")},
        {"a cut-off reply", ZTFakeResponse::xml("<" + rootElementName + "><item><id>1</i"),
            ZTNoConnection},
        {"a reply nested 100,000 deep", ZTFakeResponse::xml(ZTDeepXml(100000, rootElementName)),
            ZTNoConnection},
        {"an HTML error page", ZTFakeResponse::text("<html>Oops</html>", "text/html", 500),
            ZTNoConnection},
        {"a listing with an error status", ZTFakeResponse::xml("<" + rootElementName + "/>", 500),
            ZTNoConnection},
        {"a document of another kind", ZTFakeResponse::xml("<user><id>1</id></user>"),
            ZTNoConnection},
    };
}

void ZTServiceTestCase::expectFailedSynchronizationsKeepTheTree(const ZTIntegrationPtr &account,
    const QStringList &path, const QList<ZTReplyCase> &cases,
    const std::function<void(const ZTFakeResponse &reply)> &serve)
{
    if (!ZTIntegrationCenter::shared().integrations().contains(account))
        ZTIntegrationCenter::shared().addIntegration(account);
    synchronize(account);
    const QStringList kept = tree(*account);
    const auto tracked = node(*account, path);
    ASSERT_TRUE(tracked) << "no " << path.join(QLatin1String(" > ")).toStdString() << " in\n"
                         << kept.join(QLatin1Char('\n')).toStdString();
    // Puts time on the node that is only known locally, so that a tree rebuilt from a reply would
    // show up as lost time.
    tracked->setTime(tracked->time() + 600);
    const quint64 time = tracked->time();
    for (const ZTReplyCase &c : cases) {
        serve(c.reply);
        const qsizetype shown = alerts.shownAlerts().size();
        // Answers the alert that the failing synchronization is expected to show.
        alerts.enqueueButton(0);
        synchronize(account);
        EXPECT_EQ(tree(*account), kept) << c.what;
        // Compares the pointers: the very same node has to remain, not a new one with equal ids,
        // as others such as the center's current project may hold it.
        EXPECT_EQ(node(*account, path), tracked) << c.what;
        EXPECT_EQ(tracked->time(), time) << c.what;
        // Ends the whole table on a mismatch, because last() needs an alert in the list and an
        // older one would be checked in its place.
        ASSERT_EQ(alerts.shownAlerts().size(), shown + 1) << c.what;
        const ZTShownAlert &alert = alerts.shownAlerts().last();
        EXPECT_EQ(alert.messageText,
            account->name() + QLatin1String(" could not update the project list."))
            << c.what;
        // A shared error without a reason shows the general hint.
        if (c.outcome.startsWith(QLatin1Char('('))) {
            EXPECT_FALSE(alert.informativeText.isEmpty()) << c.what;
        } else {
            EXPECT_EQ(alert.informativeText, c.outcome) << c.what;
        }
    }
}

void ZTServiceTestCase::expectFailedLoadsKeepTheTree(const ZTIntegrationPtr &account,
    const QStringList &path, const QList<ZTReplyCase> &cases,
    const std::function<void(const ZTFakeResponse &reply)> &serve,
    const std::function<void()> &restore)
{
    // Restores first, so that the case's reply replaces one part of a working service and nothing
    // of the case before it remains.
    const auto restoreAndServe = [&](const ZTFakeResponse &reply) {
        restore();
        serve(reply);
    };
    expectLoadOutcomes(*account, cases, restoreAndServe);
    // The last case's reply is still being served at this point, and the next call starts with a
    // synchronization that has to succeed to build the tree.
    restore();
    expectFailedSynchronizationsKeepTheTree(account, path, cases, restoreAndServe);
}

// Makes success and failure comparable as plain strings. An error with the code -345 and no reason
// gives "(-345)". Exceptions of other types are not caught and reach the caller.
QString ZTThrownFailureReason(const std::function<void()> &call)
{
    try {
        call();
    } catch (const ZTIntegrationError &error) {
        return error.localizedFailureReason().value_or(QStringLiteral("(%1)").arg(error.code()));
    }
    return QStringLiteral("(no error)");
}
