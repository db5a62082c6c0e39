/*
 * Checks the account object: its identity, its way into the store and back, its notifications, and
 * the session data that belongs to its current credentials. An account describes itself as a
 * dictionary, the shared ZTIntegrationCenter stores that under the account's identifier, and
 * integrationWithDictionary picks the class by the stored name and rebuilds the account. Session
 * cookies and values live beside this, are shared by the threads that use the account, and are
 * lost when the user name, password or host changes.
 */
#include "ZTTestIntegrations.h"

#include "core/integrations/ZTAPITokenAuthentication.h"
#include "core/integrations/ZTVekIntegration.h"
#include "core/integrations/center/ZTIntegrationCenter.h"

#include "ztcore/ZTCookieJar.h"
#include "ztcore/ZTDownloadCenter.h"
#include "ztcore/ZTNotificationCenter.h"

#include <QUuid>

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>

namespace {
namespace ZTIntegrationTestFile {

namespace {

// The class name is inserted last, so it wins over an entry with the same key in extra.
QVariantMap storedEntry(const QString &className, const QVariantMap &extra = {})
{
    QVariantMap dictionary = extra;
    dictionary.insert(ZTIntegrationClassDefaultsKey, className);
    return dictionary;
}

// Gives a null account a readable name, so that a table can list failures and successes as plain
// strings.
QString classOf(const ZTIntegrationPtr &integration)
{
    return integration ? integration->storedClassName() : QStringLiteral("(none)");
}

} // namespace

TEST(ZTIntegration, NewAccountHasAFreshIdentityAndName)
{
    auto integration = ZTIntegration::create<ZTTokenTestIntegration>();
    EXPECT_EQ(integration->name(), QStringLiteral("My ZTTokenTestIntegration Account"));
    // QUuid gives a null value for text it cannot parse, so this proves that the identifier is a
    // well-formed UUID. The next check adds that its letters are upper case.
    EXPECT_FALSE(QUuid::fromString(integration->integrationID()).isNull());
    EXPECT_EQ(integration->integrationID(), integration->integrationID().toUpper());
    EXPECT_NE(integration->integrationID(),
        ZTIntegration::create<ZTTokenTestIntegration>()->integrationID());
}

TEST(ZTIntegration, FactoryFindsClassesByStoredName)
{
    // Both the old "QV" name and the name with the "NSKVONotifying_" prefix lead to the same
    // class, which then reports its current name. A known name is not enough: a project class is
    // no account class and gives null.
    const std::pair<const char *, const char *> cases[] = {
        {"Vek.ZTTokenTestIntegration", "Vek.ZTTokenTestIntegration"},
        {"QVTokenTestIntegration", "Vek.ZTTokenTestIntegration"},
        {"NSKVONotifying_Vek.ZTTokenTestIntegration", "Vek.ZTTokenTestIntegration"},
        {"Vek.ZTNoSuchIntegration", "(none)"},
        {"Vek.ZTIntegrationProject", "(none)"},
        {"Vek.ZTVekIntegration", "(none)"},
    };
    for (const auto &[stored, expected] : cases)
        EXPECT_EQ(classOf(ZTIntegration::integrationWithDictionary(
                      storedEntry(QString::fromLatin1(stored)))),
            QString::fromLatin1(expected))
            << stored;
    // A missing class name and one that is not text, here the number 3, both give null, so callers
    // must check the result.
    EXPECT_EQ(ZTIntegration::integrationWithDictionary({}), nullptr);
    EXPECT_EQ(
        ZTIntegration::integrationWithDictionary({{ZTIntegrationClassDefaultsKey, 3}}), nullptr);
}

TEST(ZTIntegration, DictionaryWithOnlyAClassGivesAnUntitledAccount)
{
    // The stored name is the number 4. It is not converted to "4" but refused as the wrong type,
    // so the account falls back to "Untitled". The identifier is missing as well and is made anew.
    auto integration = ZTIntegration::integrationWithDictionary(storedEntry(
        QStringLiteral("Vek.ZTPasswordTestIntegration"), {{ZTIntegrationNameDefaultsKey, 4}}));
    ASSERT_TRUE(integration);
    EXPECT_EQ(integration->name(), QStringLiteral("Untitled"));
    EXPECT_FALSE(QUuid::fromString(integration->integrationID()).isNull());
    EXPECT_TRUE(integration->availableProjects().isEmpty());
    // The class brings its own authentication object even when the dictionary has no data for it.
    EXPECT_TRUE(integration->usernamePasswordAuthentication());

    const QVariantMap written = integration->dictionaryRepresentation();
    EXPECT_EQ(written.value(ZTIntegrationCachedProjectsDefaultsKey).toList(), QVariantList());
    EXPECT_EQ(written.value(ZTIntegrationClassDefaultsKey),
        QStringLiteral("Vek.ZTPasswordTestIntegration"));
    // An account without authentication leaves the key out instead of writing an empty value.
    EXPECT_FALSE(
        ZTIntegration::create<ZTNoAuthTestIntegration>()->dictionaryRepresentation().contains(
            ZTIntegrationAuthenticationDefaultsKey));
}

// The two queries treat a parent differently. Its own 60 seconds count as unposted time, but the
// list of projects with time leaves it out, and once the child has 5 seconds the list holds the
// child alone.
TEST(ZTIntegration, UnpostedTimeAndProjectsWithTime)
{
    auto integration = ZTIntegration::create<ZTNoAuthTestIntegration>();
    auto parent = ZTIntegrationProject::create(QStringLiteral("P"), QStringLiteral("1"));
    auto child = ZTIntegrationProject::create(QStringLiteral("C"), QStringLiteral("2"));
    parent->addSubproject(child);
    parent->setTime(60);
    integration->setAvailableProjects({parent});
    EXPECT_TRUE(integration->containsProjectWithUnpostedTime());
    EXPECT_TRUE(integration->projectsWithNonZeroTime().isEmpty());
    child->setTime(5);
    EXPECT_EQ(integration->projectsWithNonZeroTime(), QList<ZTIntegrationProjectPtr> {child});
}

TEST(ZTIntegration, AddingAndRemovingProjectsNotifiesThenSaves)
{
    auto integration = ZTIntegration::create<ZTNoAuthTestIntegration>();
    ZTIntegrationCenter::shared().addIntegration(integration);
    int notifications = 0;
    // Starts as true, so the check below fails if the observer is never called.
    bool savedBeforeNotification = true;
    auto observer = ZTNotificationCenter::defaultCenter().addObserver(
        ZTIntegrationAvailableProjectsDidChangeNotification, integration,
        [&](const ZTNotification &) {
            ++notifications;
            const auto entry = ZTIntegrationCenter::shared()
                                   .readIntegrationsFromDisk()
                                   .value(integration->integrationID())
                                   .toMap();
            // During the notification the account already lists one project while the database
            // still has none, so the sizes differ and this turns false. Observers must therefore
            // read the account, not the store.
            savedBeforeNotification =
                entry.value(ZTIntegrationCachedProjectsDefaultsKey).toList().size()
                == integration->availableProjects().size();
        });
    auto project = ZTIntegrationProject::create(QStringLiteral("P"), QStringLiteral("1"));
    integration->addProject(project);
    EXPECT_EQ(notifications, 1);
    EXPECT_FALSE(savedBeforeNotification);

    // The same name and identifier on another object match nothing: the list stays as it is and no
    // notification goes out.
    integration->removeProject(
        ZTIntegrationProject::create(QStringLiteral("P"), QStringLiteral("1")));
    EXPECT_EQ(notifications, 1);
    integration->removeProject(project);
    EXPECT_EQ(notifications, 2);
    // Once removeProject has returned, the save has been done and the store agrees with the
    // account again.
    const auto entry = ZTIntegrationCenter::shared().readIntegrationsFromDisk().value(
        integration->integrationID());
    EXPECT_TRUE(entry.toMap().value(ZTIntegrationCachedProjectsDefaultsKey).toList().isEmpty());
}

// The account is never added to the center, so save() has no effect and the token does not reach
// the disk.
TEST(ZTIntegration, SavingAnAccountTheCenterDoesNotHoldWritesNothing)
{
    auto integration = ZTIntegration::create<ZTTokenTestIntegration>();
    integration->APITokenAuthentication()->setAPIToken(QStringLiteral("secret"));
    integration->save();
    // Looks at the whole store and not at one entry, so the test needs a store that is empty when
    // it starts.
    EXPECT_TRUE(ZTIntegrationCenter::shared().readIntegrationsFromDisk().isEmpty());
}

TEST(ZTIntegration, SaveAndRebuildGiveTheSameAccount)
{
    auto integration = ZTIntegration::create<ZTPasswordTestIntegration>();
    integration->setName(QStringLiteral("Work"));
    integration->setHost(QStringLiteral("example.com"));
    auto project = ZTIntegrationProject::create(QStringLiteral("Site"), QStringLiteral("1"));
    // A nested project makes the comparison cover the tree below the top level as well.
    project->addSubproject(
        ZTIntegrationProject::create(QStringLiteral("Login"), QStringLiteral("2")));
    integration->setAvailableProjects({project});
    // Adding the account writes it at once; no save() is needed before the entry is read.
    ZTIntegrationCenter::shared().addIntegration(integration);

    const auto entry = ZTIntegrationCenter::shared().readIntegrationsFromDisk().value(
        integration->integrationID());
    auto rebuilt = ZTIntegration::integrationWithDictionary(entry.toMap());
    ASSERT_TRUE(rebuilt);
    EXPECT_EQ(rebuilt->storedClassName(), integration->storedClassName());
    EXPECT_EQ(rebuilt->name(), QStringLiteral("Work"));
    EXPECT_EQ(rebuilt->integrationID(), integration->integrationID());
    // Compares everything the two accounts would write, so a value lost on the way through the
    // store shows up here.
    EXPECT_EQ(rebuilt->dictionaryRepresentation(), integration->dictionaryRepresentation());
    // The rebuilt projects must point to the rebuilt account and not to the one they were saved
    // from.
    EXPECT_EQ(rebuilt->availableProjects().first()->integration(), rebuilt);
}

// The center differs for each pair of account and thread, but the cookie jar belongs to the
// account alone. Cookies from a sign-in on one thread are thus there for requests on another.
TEST(ZTIntegration, DownloadCenterIsPerAccountAndThread)
{
    auto first = ZTIntegration::create<ZTNoAuthTestIntegration>();
    auto second = ZTIntegration::create<ZTNoAuthTestIntegration>();
    const auto center = first->downloadCenter();
    EXPECT_EQ(first->downloadCenter(), center);
    // Two accounts on one thread never send through one center: its cookies
    // and its owner are the account's.
    EXPECT_NE(second->downloadCenter(), center);
    EXPECT_EQ(center->owner(), first);
    EXPECT_EQ(center->cookieJar(), first->cookieJar());
    EXPECT_NE(second->cookieJar(), first->cookieJar());
    std::shared_ptr<ZTDownloadCenter> other;
    // The join must come before other is read. Both centers are held by pointers at that time, so
    // the second cannot have reused the first one's address.
    std::thread([&] { other = first->downloadCenter(); }).join();
    EXPECT_NE(other, center);
    EXPECT_EQ(other->cookieJar(), first->cookieJar());
}

TEST(ZTIntegration, SessionCookiesAndValuesGoWhenTheCredentialsChange)
{
    auto integration = ZTIntegration::create<ZTPasswordTestIntegration>();
    integration->setHost(QStringLiteral("tracker.example.com"));
    // This is the account's own object, so a value set on it below counts as a change of the
    // account's credentials.
    const auto credential = integration->authentication();
    credential->setValueForKey(QStringLiteral("username"), QStringLiteral("ann"));
    credential->setValueForKey(QStringLiteral("password"), QStringLiteral("pw1"));
    const QUrl tracker(QStringLiteral("https://tracker.example.com/"));
    const auto signIn = [&] {
        integration->setSessionValue(QStringLiteral("user"), QStringLiteral("ann-id"));
        // The tab-separated fields are domain, subdomain flag, path, secure flag, expiry, name and
        // value. An expiry of 0 marks a cookie that lasts for the session.
        integration->cookieJar()->addCookies(
            {QByteArray("tracker.example.com\tFALSE\t/\tFALSE\t0\tsession\tann")});
    };

    signIn();
    EXPECT_TRUE(integration->cookieJar()->cookieNamed(QStringLiteral("session"), tracker));
    // The password is listed as secret, the user name is not.
    EXPECT_EQ(integration->secretValues(), QStringList {QStringLiteral("pw1")});

    // The changes run in order on one account, so each builds on the one before: the password is
    // already pw2 when the user name changes.
    const struct {
        const char *what;
        std::function<void()> change;
    } changes[] = {
        {"password",
            [&] { credential->setValueForKey(QStringLiteral("password"), QStringLiteral("pw2")); }},
        {"user name",
            [&] { credential->setValueForKey(QStringLiteral("username"), QStringLiteral("bob")); }},
        {"server", [&] { integration->setHost(QStringLiteral("other.example.com")); }},
        {"cleared", [&] { integration->clearSessionData(); }},
    };
    for (const auto &c : changes) {
        SCOPED_TRACE(c.what);
        // The previous change emptied the session, so each case signs in again; otherwise the
        // checks below would pass without any change.
        signIn();
        c.change();
        // The download center asks for the jar before every request.
        integration->downloadCenter();
        // The jar is asked for anew after the change and not kept from before, so this looks at
        // the one that requests would now use.
        EXPECT_TRUE(integration->cookieJar()->allCookies().isEmpty());
        EXPECT_EQ(integration->sessionValue(QStringLiteral("user")), std::nullopt);
    }
}

// Thread a enters the fetch first and holds it open while b asks for the same key. If b could
// fetch in parallel, the counter would reach 2; instead b has to wait and take a's value.
TEST(ZTIntegration, ASessionValueIsFetchedOnceWhileTwoThreadsAsk)
{
    auto integration = ZTIntegration::create<ZTPasswordTestIntegration>();
    integration->setHost(QStringLiteral("tracker.example.com"));
    std::atomic<int> fetches = 0;
    std::promise<void> firstEntered;
    std::promise<void> secondStarted;
    std::promise<void> secondFetched;
    std::shared_future<void> secondIsAsking = secondStarted.get_future().share();
    std::shared_future<void> secondSignedIn = secondFetched.get_future().share();
    const auto fetch = [&]() -> QVariant {
        const int number = ++fetches;
        // A promise can be fulfilled only once, so each branch is tied to its own call number.
        if (number == 1) {
            firstEntered.set_value();
            // A second sign-in running beside this one would show up here at once.
            secondIsAsking.wait();
            // In the expected case no second fetch comes and this wait runs its full 100 ms. The
            // limit is needed, as waiting without one would never end.
            secondSignedIn.wait_for(std::chrono::milliseconds(100));
        } else if (number == 2) {
            secondFetched.set_value();
        }
        return QStringLiteral("token-%1").arg(number);
    };
    QVariant first;
    QVariant second;
    std::thread a([&] { first = integration->sessionValue(QStringLiteral("token"), fetch); });
    // Thread b starts only after a is inside the fetch, which fixes which of the two is first.
    firstEntered.get_future().wait();
    std::thread b([&] {
        secondStarted.set_value();
        second = integration->sessionValue(QStringLiteral("token"), fetch);
    });
    // Both threads must have ended before first and second are read, since they write them without
    // a lock.
    a.join();
    b.join();
    EXPECT_EQ(fetches, 1);
    EXPECT_EQ(first, QVariant(QStringLiteral("token-1")));
    EXPECT_EQ(second, first);

    // A failed sign-in keeps nothing; a later one is asked again.
    integration->clearSessionData();
    // The exception reaches the caller unchanged, and the check after it shows that no value was
    // cached.
    EXPECT_THROW(integration->sessionValue(QStringLiteral("token"),
                     []() -> QVariant { throw std::runtime_error("refused"); }),
        std::runtime_error);
    EXPECT_EQ(integration->sessionValue(QStringLiteral("token")), std::nullopt);

    // What a sign-in brings back after the password changed is not kept for the new one.
    const auto credential = integration->authentication();
    // The password changes while the fetch is still running. The caller gets the value it asked
    // for, but it belongs to the old credentials and is not cached, so the next request has to
    // sign in again.
    const QVariant stale = integration->sessionValue(QStringLiteral("token"), [&]() -> QVariant {
        credential->setValueForKey(QStringLiteral("password"), QStringLiteral("changed"));
        return QStringLiteral("old-user-token");
    });
    EXPECT_EQ(stale, QVariant(QStringLiteral("old-user-token")));
    EXPECT_EQ(integration->sessionValue(QStringLiteral("token")), std::nullopt);
}

// The caller passes the value that was refused, and it is dropped only if the cache still holds
// that same value. Without the comparison, a slow thread would throw away a token that another has
// just fetched.
TEST(ZTIntegration, ARefusedSessionValueIsDroppedOnlyWhileItIsStillCached)
{
    auto integration = ZTIntegration::create<ZTPasswordTestIntegration>();
    integration->setHost(QStringLiteral("tracker.example.com"));
    const QString key = QStringLiteral("token");
    integration->setSessionValue(key, QStringLiteral("fresh"));
    // A second key shows that dropping one value leaves the others in place.
    integration->setSessionValue(QStringLiteral("user"), 7);

    // Another thread signed in again since this one's token was refused: the new one stays.
    integration->dropSessionValue(key, QStringLiteral("refused"));
    EXPECT_EQ(integration->sessionValue(key), QVariant(QStringLiteral("fresh")));

    integration->dropSessionValue(key, QStringLiteral("fresh"));
    EXPECT_EQ(integration->sessionValue(key), std::nullopt);
    EXPECT_EQ(integration->sessionValue(QStringLiteral("user")), QVariant(7));
    // After the drop the key counts as missing, so the fetch runs and its result is returned.
    EXPECT_EQ(integration->sessionValue(key, [] { return QVariant(QStringLiteral("next")); }),
        QVariant(QStringLiteral("next")));
}

TEST(ZTIntegration, AvailableClassesAreConcreteAndSortedByName)
{
    const auto classes = ZTIntegrationCenter::shared().availableIntegrationClasses();
    QStringList names;
    // The name comes from the class record, so no account has to be created to list the classes.
    for (const auto &record : classes)
        names.append(record.members.integrationName());
    EXPECT_FALSE(names.contains(QStringLiteral("Projects")));
    QStringList sorted = names;
    // Sorts a copy without regard to case and compares it with the list as given, so the order is
    // tested whatever classes are registered.
    std::sort(sorted.begin(), sorted.end(),
        [](const QString &a, const QString &b) { return a.compare(b, Qt::CaseInsensitive) < 0; });
    EXPECT_EQ(names, sorted);
    EXPECT_TRUE(names.contains(QStringLiteral("ZTTokenTestIntegration")));
}

} // namespace ZTIntegrationTestFile
} // namespace
