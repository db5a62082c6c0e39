/*
 * Checks that account credentials survive being stored and read back, with secrets in the keychain
 * and the other values in the database. Most tests register an account with the shared center, set
 * its credential, save it, then rebuild a second object from the stored entry and compare the two.
 * The rest look at single credentials: which kind a new account gets, how a combined secret is
 * split, when an OAuth2 code counts as present, and whether one thread may read while another
 * writes.
 */
#include "ZTTestIntegrations.h"

#include "core/integrations/ZTAPITokenAuthentication.h"
#include "core/integrations/ZTOAuth2Authentication.h"
#include "core/integrations/ZTUsernameAPITokenAuthentication.h"
#include "core/integrations/ZTUsernamePasswordAPITokenAuthentication.h"
#include "core/integrations/ZTUsernamePasswordAuthentication.h"
#include "core/integrations/center/ZTIntegrationCenter.h"

#include "ztcore/ZTKeychainAccess.h"

#include <QFile>

#include <atomic>
#include <thread>

#include <gtest/gtest.h>

namespace {
namespace ZTAuthenticationTestFile {

namespace {

// Registers the account with its host but without credential values. A test sets those afterwards
// and has to call save() itself before it uses reloaded().
template<typename T> std::shared_ptr<T> savedAccount(const QString &host)
{
    auto integration = ZTIntegration::create<T>();
    integration->setHost(host);
    ZTIntegrationCenter::shared().addIntegration(integration);
    return integration;
}

// The account as the next launch rebuilds it from its stored entry.
ZTIntegrationPtr reloaded(const ZTIntegrationPtr &integration)
{
    // Read from disk into a new object, so values that live only in the original's memory cannot
    // make a test pass. An unknown ID gives an empty map.
    const auto database = ZTIntegrationCenter::shared().readIntegrationsFromDisk();
    return ZTIntegration::integrationWithDictionary(
        database.value(integration->integrationID()).toMap());
}

} // namespace

TEST(ZTAuthentication, NewAccountsGetTheCredentialOfTheirType)
{
    EXPECT_FALSE(ZTIntegration::create<ZTNoAuthTestIntegration>()->authentication());
    EXPECT_TRUE(
        ZTIntegration::create<ZTPasswordTestIntegration>()->usernamePasswordAuthentication());
    EXPECT_TRUE(ZTIntegration::create<ZTTokenTestIntegration>()->APITokenAuthentication());
    auto userToken = ZTIntegration::create<ZTUserTokenTestIntegration>();
    EXPECT_TRUE(userToken->usernameAPITokenAuthentication());
    EXPECT_TRUE(userToken->APITokenAuthentication()) << "a subclass serves the base accessor";
    auto combo = ZTIntegration::create<ZTComboTestIntegration>();
    EXPECT_EQ(combo->usernamePasswordAPITokenAuthentication()->usernameLabel(),
        QStringLiteral("Username"));
    auto oauth = ZTIntegration::create<ZTOAuth2TestIntegration>();
    // The credential passes the request on to the integration that owns it, which counts the call.
    oauth->OAuth2Authentication()->authorize();
    EXPECT_EQ(oauth->authorizeCalls, 1);
}

TEST(ZTAuthentication, PasswordRoundTripsThroughTheKeychainNotTheDatabase)
{
    auto integration = savedAccount<ZTPasswordTestIntegration>(QStringLiteral("example.com"));
    auto credential = integration->usernamePasswordAuthentication();
    credential->setUsername(QStringLiteral("ann"));
    credential->setPassword(QStringLiteral("s3cret-\u00fc"));
    integration->save();

    QFile database(ZTIntegrationCenter::shared().databasePath());
    ASSERT_TRUE(database.open(QIODevice::ReadOnly));
    const QByteArray stored = database.readAll();
    // Finding the name shows that the entry was really written, so the missing password below is
    // not just the result of an empty file.
    EXPECT_TRUE(stored.contains("ann"));
    // Searches for the ASCII part alone, because the last letter could be written in an escaped
    // form and go unnoticed.
    EXPECT_FALSE(stored.contains("s3cret"));

    auto again = reloaded(integration)->usernamePasswordAuthentication();
    EXPECT_EQ(again->username(), QStringLiteral("ann"));
    EXPECT_EQ(again->password(), QStringLiteral("s3cret-\u00fc"));
}

TEST(ZTAuthentication, EmptyUsernameStoresNothingAndReadsNothing)
{
    auto integration = savedAccount<ZTPasswordTestIntegration>(QStringLiteral("example.com"));
    // The password is set without a username, so there is no complete credential to store.
    integration->usernamePasswordAuthentication()->setPassword(QStringLiteral("orphan"));
    integration->save();
    EXPECT_EQ(
        integration->usernamePasswordAuthentication()->dictionaryRepresentation(), QVariantMap());
    EXPECT_EQ(reloaded(integration)->usernamePasswordAuthentication()->password(), QString());
}

TEST(ZTAuthentication, TwoAccountsOnOneHostKeepTheirOwnTokens)
{
    auto first = savedAccount<ZTTokenTestIntegration>(QStringLiteral("jira.example.com"));
    auto second = savedAccount<ZTTokenTestIntegration>(QStringLiteral("jira.example.com"));
    first->APITokenAuthentication()->setAPIToken(QStringLiteral("token-one"));
    second->APITokenAuthentication()->setAPIToken(QStringLiteral("token-two"));
    // Both accounts are saved before either is read back. Host and type are the same, so a secret
    // filed by those alone would let the second token replace the first.
    first->save();
    second->save();
    EXPECT_EQ(reloaded(first)->APITokenAuthentication()->APIToken(), QStringLiteral("token-one"));
    EXPECT_EQ(reloaded(second)->APITokenAuthentication()->APIToken(), QStringLiteral("token-two"));
}

TEST(ZTAuthentication, TokenFollowsAnEditedAddressBeforeItIsWritten)
{
    // The account starts with an empty host and gets its real one before the first save with a
    // token.
    auto integration = savedAccount<ZTTokenTestIntegration>(QString());
    integration->setHost(QStringLiteral("new.example.com"));
    integration->APITokenAuthentication()->setAPIToken(QStringLiteral("t"));
    integration->save();
    const QString uid = integration->integrationID();
    auto &keychain = ZTKeychainAccess::sharedAccess();
    // The keychain entry is found by the host and by an account name made of the integration ID, a
    // slash and the host.
    EXPECT_EQ(
        keychain.read(QStringLiteral("new.example.com"), uid + QStringLiteral("/new.example.com"))
            .password,
        QStringLiteral("t"));
    // With the empty host the account name would end at the slash. No secret may be left there, or
    // the token would have been filed under the old address.
    EXPECT_FALSE(keychain.read(QString(), uid + QLatin1Char('/')).password);
}

TEST(ZTAuthentication, UsernameTokenKeepsTheTokenUnderTheAccount)
{
    auto integration = savedAccount<ZTUserTokenTestIntegration>(QStringLiteral("h"));
    auto credential = integration->usernameAPITokenAuthentication();
    credential->setUsername(QStringLiteral("bob"));
    credential->setAPIToken(QStringLiteral("tok"));
    integration->save();
    // Only the username changes between the two saves. The token must still be found afterwards,
    // so its entry cannot depend on the username.
    credential->setUsername(QStringLiteral("carol"));
    integration->save();
    auto again = reloaded(integration)->usernameAPITokenAuthentication();
    EXPECT_EQ(again->username(), QStringLiteral("carol"));
    EXPECT_EQ(again->APIToken(), QStringLiteral("tok"));
}

TEST(ZTAuthentication, CombinedSecretComesBackAsItWas)
{
    const std::pair<const char *, const char *> cases[] = {
        {"token", "password"},
        {"", "password"},
        {"token", ""},
        {"", ""},
        {"to|ken", "pass|word"},
        {"a\\", "\\|b"},
        {"\u00fc|", "|"},
    };
    for (const auto &[token, password] : cases) {
        auto integration = savedAccount<ZTComboTestIntegration>(QStringLiteral("h"));
        auto credential = integration->usernamePasswordAPITokenAuthentication();
        credential->setUsername(QStringLiteral("u"));
        credential->setAPIToken(QString::fromUtf8(token));
        credential->setPassword(QString::fromUtf8(password));
        integration->save();
        auto again = reloaded(integration)->usernamePasswordAPITokenAuthentication();
        EXPECT_EQ(again->APIToken(), QString::fromUtf8(token)) << token << " / " << password;
        EXPECT_EQ(again->password(), QString::fromUtf8(password)) << token << " / " << password;
    }
}

TEST(ZTAuthentication, StoredSecretWithoutABarIsBothTokenAndPassword)
{
    using Combo = ZTUsernamePasswordAPITokenAuthentication;
    // Without a bar there is nothing to split at, so "plain" serves as both parts; an empty secret
    // gives two empty parts.
    EXPECT_EQ(Combo::splitSecret(QStringLiteral("plain")),
        std::make_pair(QStringLiteral("plain"), QStringLiteral("plain")));
    EXPECT_EQ(Combo::splitSecret(QString()), std::make_pair(QString(), QString()));
    EXPECT_EQ(Combo::splitSecret(QStringLiteral("t|p")),
        std::make_pair(QStringLiteral("t"), QStringLiteral("p")));
    EXPECT_EQ(
        Combo::combinedSecret(QStringLiteral("t"), QStringLiteral("p")), QStringLiteral("t|p"));
}

TEST(ZTAuthentication, OAuth2CodeIsPresentEvenWhenEmpty)
{
    ZTOAuth2Authentication absent({}, QString(), QString());
    EXPECT_EQ(absent.dictionaryRepresentation(), QVariantMap());
    // The key exists with a null string as its value, which must still count as a code, unlike the
    // missing key above.
    ZTOAuth2Authentication empty({{QStringLiteral("QVCode"), QString()}}, QString(), QString());
    ASSERT_TRUE(empty.code());
    EXPECT_EQ(empty.dictionaryRepresentation().value(QStringLiteral("QVCode")), QString());
    // A number is refused even though QVariant could convert 5 to a string.
    ZTOAuth2Authentication wrong({{QStringLiteral("QVCode"), 5}}, QString(), QString());
    EXPECT_FALSE(wrong.code());
}

TEST(ZTAuthentication, TheFormWritesWhileASynchronizationReads)
{
    // Not registered with the center, so the two threads share nothing but the credential and the
    // test's own atomics.
    auto integration = ZTIntegration::create<ZTPasswordTestIntegration>();
    const auto credential = integration->usernamePasswordAuthentication();
    // Each value is a fresh string, so a torn read shows as a crash under ASan
    // or as a value that was never written.
    const QStringList names {QStringLiteral("ann"), QStringLiteral("bob-with-a-longer-name")};
    std::atomic<bool> done {false};
    std::atomic<int> unknown {0};
    std::thread reader([&] {
        while (!done) {
            const QString read = credential->valueForKey(QStringLiteral("username")).toString();
            // An empty value is allowed, because the reader may run before the first write.
            if (!read.isEmpty() && !names.contains(read))
                ++unknown;
            // The result is dropped; the call is there to read the whole credential while the
            // other thread writes.
            credential->dictionaryRepresentation();
        }
    });
    // Even rounds write the short name and odd rounds the long one. Going through UTF-8 gives each
    // write its own buffer instead of sharing the one in the list.
    for (int i = 0; i < 20000; ++i)
        credential->setValueForKey(
            QStringLiteral("username"), QString::fromUtf8(names.at(i % 2).toUtf8()));
    done = true;
    // Joined before the count is checked, so that the reader's last round is included and the
    // captured locals outlive the thread.
    reader.join();
    EXPECT_EQ(unknown, 0);
}

} // namespace ZTAuthenticationTestFile
} // namespace
