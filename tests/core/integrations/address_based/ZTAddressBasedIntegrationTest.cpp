/*
 * Checks how an account tied to a server address cleans, stores and uses that address. Two local
 * integration classes stand in for real services: one takes a typed address and a settable SSL
 * policy, the other has a fixed host and sends one request. A test fills an account through
 * setters, key-value calls or a stored dictionary, then reads back the address, URL scheme, probe
 * URL, form fields or saved dictionary. Requests are observed at a fake server routed by host
 * name, and passwords through the shared keychain. Table-driven suites cover address cleaning,
 * scheme choice and the stacking of setup forms.
 */
#include "core/integrations/address_based/ZTAddressBasedIntegration.h"

#include "core/ZTSyncTestIntegration.h"
#include "core/integrations/ZTUsernamePasswordAuthentication.h"

#include "ztcore/ZTDownloadCenter.h"
#include "ztcore/ZTKeychainAccess.h"

#include "support/ZTFakeServer.h"
#include "support/ZTKeychainStored.h"

#include <gtest/gtest.h>

namespace {
namespace ZTAddressBasedIntegrationTestFile {

namespace {

// A service at an address the user types, with the SSL policy it is given.
class ZTAddressTestIntegration : public ZTAddressBasedIntegration {
    // The last argument is the service name that reappears in the expected account names, such as
    // "My AddrTest Account" and "AddrTest (a.example)". Stored entries refer to the class as
    // "Vek.ZTAddressTestIntegration".
    ZT_INTEGRATION_CLASS(ZTAddressTestIntegration, "com.quorvane.vek.test.address", "AddrTest")

public:
    ZTAddressTestIntegration() = default;
    // Reading the stored address and SSL switch is left entirely to the base class; the two
    // members below keep their defaults when an account is rebuilt from an entry.
    explicit ZTAddressTestIntegration(const QVariantMap &dictionary)
        : ZTAddressBasedIntegration(dictionary)
    {
    }
    // Reads the member on each call, so a test can change the policy of an existing account and
    // see the scheme and the form follow.
    ZTSSLSupport SSLSupport() const override { return support; }
    ZTAuthenticationType authenticationType() const override
    {
        return ZTAuthenticationType::usernamePassword;
    }
    std::optional<QString> additionalSetupViewNibName() const override { return additional; }

    // With the optional policy the switch is shown in the form and decides between http and https.
    // Tests that need another policy assign it after creation.
    ZTSSLSupport support = ZTSSLSupport::optional;
    // Left as nullopt, no extra form is named; a value names the form that the setup view places
    // after the credential's.
    std::optional<QString> additional;
};

// A service at a fixed host that offers no SSL switch and asks no credential;
// its one request names a project by id inside the path.
class ZTFixedHostTestIntegration : public ZTAddressBasedIntegration {
    ZT_INTEGRATION_CLASS(ZTFixedHostTestIntegration, "com.quorvane.vek.test.fixedhost", "Fixed")

public:
    // Shared with the tests so that the fake servers are routed for exactly the host the requests
    // go to.
    static inline const QString host = QStringLiteral("api.fixedhost.example");

    ZTFixedHostTestIntegration() = default;
    explicit ZTFixedHostTestIntegration(const QVariantMap &dictionary)
        : ZTAddressBasedIntegration(dictionary)
    {
    }
    bool hasHardcodedAddress() const override { return true; }
    QString hardcodedAddress() const override { return host; }
    ZTAuthenticationType authenticationType() const override
    {
        return ZTAuthenticationType::none;
    }
    // The empty list carries no meaning here. Tests call this for its side effect and then inspect
    // what arrived at the fake server.
    QList<ZTIntegrationProjectPtr> loadRemoteProjects() override
    {
        // Only the id goes through pathSegment, because the slashes around it must remain
        // separators. With id "7" the target becomes /projects/7/hours?user=me.
        downloadCenter()->download(requestURL(
            QStringLiteral("/projects/") + pathSegment(projectID) + QStringLiteral("/hours"),
            {{QStringLiteral("user"), QStringLiteral("me")}}));
        return {};
    }

    // Holds the raw id; escaping happens when the request is built, so tests assign it unescaped.
    QString projectID;
};

} // namespace

// The tests that rebuild an account from a stored class name depend on these registrations, since
// the name string is all they pass to the factory.
ZT_REGISTER_INTEGRATION(ZTAddressTestIntegration);
ZT_REGISTER_INTEGRATION(ZTFixedHostTestIntegration);

namespace {

// One typed address and the form it must be kept in. The name becomes part of the test name, so it
// has to be unique within the suite and made of letters, digits or underscores.
struct AddressCase {
    const char *name;
    QString typed;
    QString stored;
};

// GoogleTest finds this overload by argument-dependent lookup, so it must stay in the namespace of
// AddressCase. Without it a failure would show the struct's raw bytes.
void PrintTo(const AddressCase &address, std::ostream *stream)
{
    *stream << address.name;
}

class ZTAddressNormalization : public ::testing::TestWithParam<AddressCase> { };

} // namespace

// Goes through the setter and getter only, so it holds wherever between the two the cleaning is
// done.
TEST_P(ZTAddressNormalization, StoresHostAndPathOnly)
{
    auto integration = ZTIntegration::create<ZTAddressTestIntegration>();
    integration->setAddress(GetParam().typed);
    EXPECT_EQ(integration->address(), GetParam().stored);
}

INSTANTIATE_TEST_SUITE_P(Typed, ZTAddressNormalization,
    ::testing::Values(AddressCase {"SchemeAndSlash", "https://x.example.com/", "x.example.com"},
        AddressCase {"CapitalScheme", "HTTPS://x.example.com", "x.example.com"},
        AddressCase {"MixedCaseHTTP", "Http://x.example.com", "x.example.com"},
        AddressCase {"BlanksAndPath", "  http://host/redmine/ \n", "host/redmine"},
        AddressCase {"PathWithoutScheme", "host/redmine", "host/redmine"},
        AddressCase {"SlashWithoutScheme", "x.example.com/", "x.example.com"},
        AddressCase {"HostStartingWithHttp", "httpbin.org/", "httpbin.org"},
        AddressCase {"SeveralSlashes", "http://a.example//", "a.example"},
        AddressCase {"PortKept", "https://a.example:8443", "a.example:8443"},
        AddressCase {"OneSchemeOnly", "http://a.example/http://b", "a.example/http://b"},
        AddressCase {"Empty", "", ""}),
    [](const ::testing::TestParamInfo<AddressCase> &info) { return std::string(info.param.name); });

namespace {

// Pairs a policy and a switch position with the scheme they must produce. The cases carry no name,
// so GoogleTest numbers them by index.
struct SchemeCase {
    ZTSSLSupport support;
    bool isSSLEnabled;
    const char *scheme;
};

class ZTAddressScheme : public ::testing::TestWithParam<SchemeCase> { };

} // namespace

TEST_P(ZTAddressScheme, FollowsTheSwitchUnlessSSLIsMandatory)
{
    auto integration = ZTIntegration::create<ZTAddressTestIntegration>();
    integration->support = GetParam().support;
    integration->setSSLEnabled(GetParam().isSSLEnabled);
    EXPECT_EQ(integration->URLScheme(), QLatin1String(GetParam().scheme));
}

// Only the mandatory policy overrides the switch: off still yields https. Under none the switch is
// obeyed even when on, so the policy by itself does not force http.
INSTANTIATE_TEST_SUITE_P(Policies, ZTAddressScheme,
    ::testing::Values(SchemeCase {ZTSSLSupport::mandatory, false, "https"},
        SchemeCase {ZTSSLSupport::none, false, "http"},
        SchemeCase {ZTSSLSupport::optional, false, "http"},
        SchemeCase {ZTSSLSupport::none, true, "https"},
        SchemeCase {ZTSSLSupport::optional, true, "https"}));

TEST(ZTAddressBasedIntegration, AFixedHostIsReachedOverHTTPSWhateverTheStoredSwitchSays)
{
    // An entry stored with the switch off, which the form never showed.
    const auto integration = std::dynamic_pointer_cast<ZTFixedHostTestIntegration>(
        ZTIntegration::integrationWithDictionary(
            {{ZTIntegrationClassDefaultsKey, QStringLiteral("Vek.ZTFixedHostTestIntegration")},
                {ZTIntegrationUseSSLDefaultsKey, false}}));
    ASSERT_TRUE(integration);
    // The stored false is kept as loaded. HTTPS therefore comes from how the scheme is worked out,
    // not from correcting the switch.
    EXPECT_FALSE(integration->isSSLEnabled());
    EXPECT_EQ(integration->URLScheme(), QStringLiteral("https"));
    EXPECT_TRUE(integration->setupFieldAttributes(QStringLiteral("isSSLEnabled")).isHidden);

    // Over the wire: the plain HTTP port gets nothing, the TLS one the request.
    ZTFakeServer tls(ZTFakeServer::Scheme::https);
    // Both servers answer for the same host, so a request sent over the wrong scheme is counted by
    // the plain server instead of merely being absent from the TLS one.
    tls.route(ZTFixedHostTestIntegration::host);
    ZTFakeServer plain(ZTFakeServer::Scheme::http);
    plain.route(ZTFixedHostTestIntegration::host);
    integration->projectID = QStringLiteral("7");
    integration->loadRemoteProjects();
    // The counts are read straight after the call, so the test relies on the request having
    // reached the fake server by the time loadRemoteProjects returns.
    EXPECT_EQ(plain.requestCount(), 0);
    // Asserted rather than expected, because lastRequest below is only meaningful once a request
    // has arrived.
    ASSERT_EQ(tls.requestCount(), 1);
    EXPECT_EQ(tls.lastRequest().target, QStringLiteral("/projects/7/hours?user=me"));
}

TEST(ZTAddressBasedIntegration, TheProbeAsksTheRootOfTheAccountsOwnServer)
{
    const struct {
        const char *address;
        bool isSSLEnabled;
        std::optional<QString> probe;
    } cases[] = {
        {"redmine.example.com/redmine", true, QStringLiteral("https://redmine.example.com/")},
        {"10.0.0.5:8080/tracker", false, QStringLiteral("http://10.0.0.5:8080/")},
        {"user:secret@lan.example", true, QStringLiteral("https://lan.example/")},
        {"", true, QString()},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.address);
        auto integration = ZTIntegration::create<ZTAddressTestIntegration>();
        integration->setAddress(QString::fromLatin1(c.address));
        integration->setSSLEnabled(c.isSSLEnabled);
        const auto probe = integration->connectivityProbeURL();
        // Converting to an optional string keeps a missing probe distinct from an empty one and
        // prints readable text on failure.
        EXPECT_EQ(probe ? std::optional(probe->toString()) : std::nullopt, c.probe);
    }
    // Comparing the optional directly with a QUrl also checks presence, since an empty optional
    // never equals a value.
    EXPECT_EQ(ZTIntegration::create<ZTFixedHostTestIntegration>()->connectivityProbeURL(),
        QUrl(QStringLiteral("https://api.fixedhost.example/")));
}

TEST(ZTAddressBasedIntegration, AnIdInAPathStaysOneSegment)
{
    ZTFakeServer server;
    server.route(ZTFixedHostTestIntegration::host);
    const auto integration = ZTIntegration::create<ZTFixedHostTestIntegration>();
    // Each id holds characters that would otherwise change the URL's structure. In "7?user=admin"
    // the "?" becomes %3F and "=" becomes %3D, so the only query left is user=me. In "50% off" the
    // percent sign itself becomes %25, so the receiver decodes the original id. "Ä" is escaped as
    // its two UTF-8 bytes, C3 and 84.
    const struct {
        const char *id;
        const char *target;
    } cases[] = {
        {"7?user=admin", "/projects/7%3Fuser%3Dadmin/hours?user=me"},
        {"../admin", "/projects/..%2Fadmin/hours?user=me"},
        {"a/b#c", "/projects/a%2Fb%23c/hours?user=me"},
        {"50% off", "/projects/50%25%20off/hours?user=me"},
        {"ÄB-12", "/projects/%C3%84B-12/hours?user=me"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.id);
        // The ids must be decoded as UTF-8; read as Latin-1, "Ä" would turn into two characters
        // and be escaped differently. The expected targets are plain ASCII, so Latin-1 is enough
        // for them.
        integration->projectID = QString::fromUtf8(c.id);
        integration->loadRemoteProjects();
        EXPECT_EQ(server.lastRequest().target, QLatin1String(c.target));
    }
    // One account and one server serve the whole loop, so the total shows that each id caused one
    // request on average, with no repeats hidden behind lastRequest.
    EXPECT_EQ(server.requestCount(), qsizetype(std::size(cases)));
}

TEST(ZTAddressBasedIntegration, NewAccountUsesSSLAndTheAddressIsItsKeychainAccount)
{
    auto integration = ZTIntegration::create<ZTAddressTestIntegration>();
    EXPECT_TRUE(integration->isSSLEnabled());
    // Qt treats null and empty strings as equal, so this accepts either.
    EXPECT_EQ(integration->address(), QString());
    EXPECT_EQ(integration->name(), QStringLiteral("My AddrTest Account"));
    integration->setAddress(QStringLiteral("https://jira.example.com/"));
    // The identifier follows the cleaned address, so different spellings of one server lead to the
    // same keychain account.
    EXPECT_EQ(integration->accountIdentifier(), QStringLiteral("jira.example.com"));
    // The raw value 3 matches no policy and yields nullopt instead of an invalid enumerator.
    EXPECT_EQ(ZTSSLSupportFromRawValue(2), ZTSSLSupport::optional);
    EXPECT_EQ(ZTSSLSupportFromRawValue(3), std::nullopt);
}

TEST(ZTAddressBasedIntegration, DictionaryRoundTripNormalisesAStoredAddress)
{
    // An older entry kept the address as typed, and its secret under it: the secret
    // is found, and the next save moves it to the cleaned address.
    auto &keychain = ZTKeychainAccess::sharedAccess();
    // The third argument joins the account's UID and its address with a slash. Storing under the
    // uncleaned address recreates the state an older entry left behind.
    ASSERT_TRUE(ZTStored(keychain.store(QStringLiteral("pw"), QStringLiteral("ann"),
        QStringLiteral("U1/http://redmine.example.com/"))));
    QVariantMap stored {
        {ZTIntegrationClassDefaultsKey, QStringLiteral("Vek.ZTAddressTestIntegration")},
        {ZTIntegrationUIDDefaultsKey, QStringLiteral("U1")},
        {ZTIntegrationNameDefaultsKey, QStringLiteral("Work")},
        {ZTIntegrationAuthenticationDefaultsKey,
            QVariantMap {{ZTAuthenticationUsernameDefaultsKey, QStringLiteral("ann")}}},
        {ZTIntegrationAddressDefaultsKey, QStringLiteral("http://redmine.example.com/")},
        {ZTIntegrationUseSSLDefaultsKey, false}};
    const auto loaded = std::dynamic_pointer_cast<ZTAddressBasedIntegration>(
        ZTIntegration::integrationWithDictionary(stored));
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->address(), QStringLiteral("redmine.example.com"));
    EXPECT_FALSE(loaded->isSSLEnabled());
    // The address already reads as cleaned here, yet the password exists only under the uncleaned
    // one, so the lookup must still know the stored spelling.
    EXPECT_EQ(loaded->usernamePasswordAuthentication()->password(), QStringLiteral("pw"));

    // Must run before the keychain read below, because saving is what puts the password under
    // "U1/redmine.example.com".
    const QVariantMap written = loaded->prepareForSaving();
    EXPECT_EQ(
        keychain.read(QStringLiteral("ann"), QStringLiteral("U1/redmine.example.com")).password,
        QStringLiteral("pw"));
    EXPECT_EQ(
        written.value(ZTIntegrationAddressDefaultsKey), QStringLiteral("redmine.example.com"));
    // The off position has to be written explicitly: an entry without this key loads with SSL on.
    EXPECT_EQ(written.value(ZTIntegrationUseSSLDefaultsKey), false);
    EXPECT_EQ(written.value(ZTIntegrationClassDefaultsKey),
        QStringLiteral("Vek.ZTAddressTestIntegration"));
}

// Absence of the key differs from a stored false: absent means SSL on, as for a new account, while
// false is respected.
TEST(ZTAddressBasedIntegration, EntryWithoutTheSwitchLoadsWithSSL)
{
    const auto loaded = std::dynamic_pointer_cast<ZTAddressBasedIntegration>(
        ZTIntegration::integrationWithDictionary(
            {{ZTIntegrationClassDefaultsKey, QStringLiteral("Vek.ZTAddressTestIntegration")},
                {ZTIntegrationAddressDefaultsKey, QStringLiteral("a.example")}}));
    ASSERT_TRUE(loaded);
    EXPECT_TRUE(loaded->isSSLEnabled());
    EXPECT_EQ(loaded->URLScheme(), QStringLiteral("https"));
}

TEST(ZTAddressBasedIntegration, NamingRuleAndFixedHost)
{
    // An empty stored name is replaced by the service name and the cleaned address, so
    // "a.example/" gives "AddrTest (a.example)". The entry after it has neither name nor address
    // and becomes "Untitled".
    const auto typed = ZTIntegration::integrationWithDictionary(
        {{ZTIntegrationClassDefaultsKey, QStringLiteral("Vek.ZTAddressTestIntegration")},
            {ZTIntegrationNameDefaultsKey, QString()},
            {ZTIntegrationAddressDefaultsKey, QStringLiteral("a.example/")}});
    EXPECT_EQ(typed->name(), QStringLiteral("AddrTest (a.example)"));
    const auto unnamed = ZTIntegration::integrationWithDictionary(
        {{ZTIntegrationClassDefaultsKey, QStringLiteral("Vek.ZTAddressTestIntegration")}});
    EXPECT_EQ(unnamed->name(), QStringLiteral("Untitled"));

    // The entry carries a foreign address on purpose. The class's own host must win, both in
    // address() and in the generated name.
    const auto fixed =
        std::dynamic_pointer_cast<ZTSyncTestIntegration>(ZTIntegration::integrationWithDictionary(
            {{ZTIntegrationClassDefaultsKey, QStringLiteral("Vek.ZTSyncTestIntegration")},
                {ZTIntegrationNameDefaultsKey, QString()},
                {ZTIntegrationAddressDefaultsKey, QStringLiteral("elsewhere.example")}}));
    ASSERT_TRUE(fixed);
    EXPECT_EQ(fixed->address(), ZTSyncTestIntegration::host);
    EXPECT_EQ(fixed->name(), QStringLiteral("SyncTest (api.synctest.example)"));
    // The fixed host is left out of the dictionary, but the SSL switch is written even though the
    // entry never held one.
    const QVariantMap written = fixed->dictionaryRepresentation();
    EXPECT_FALSE(written.contains(ZTIntegrationAddressDefaultsKey));
    EXPECT_EQ(written.value(ZTIntegrationUseSSLDefaultsKey), true);
}

// Both ways of making an account from a class name must return null for the base class, so a
// caller has to check the result before using it.
TEST(ZTAddressBasedIntegration, AbstractBaseIsNeverOffered)
{
    EXPECT_EQ(ZTIntegration::newIntegrationOfClass(QStringLiteral("Vek.ZTAddressBasedIntegration")),
        nullptr);
    EXPECT_EQ(ZTIntegration::integrationWithDictionary({{ZTIntegrationClassDefaultsKey,
                  QStringLiteral("Vek.ZTAddressBasedIntegration")}}),
        nullptr);
}

TEST(ZTAddressBasedIntegration, SetupFormFieldsFollowThePolicies)
{
    auto typed = ZTIntegration::create<ZTAddressTestIntegration>();
    // Setting by key cleans the address just as setAddress does, so form input cannot bypass the
    // rule.
    typed->setValueForKey(QStringLiteral("address"), QStringLiteral("https://h.example/"));
    typed->setValueForKey(QStringLiteral("isSSLEnabled"), false);
    EXPECT_EQ(typed->valueForKey(QStringLiteral("address")), QStringLiteral("h.example"));
    EXPECT_EQ(typed->valueForKey(QStringLiteral("isSSLEnabled")), false);
    EXPECT_TRUE(typed->setupFieldAttributes(QStringLiteral("address")).isEditable);
    EXPECT_EQ(typed->setupFieldAttributes(QStringLiteral("address")).placeholder,
        QStringLiteral("URL without leading http or trailing /"));
    EXPECT_FALSE(typed->setupFieldAttributes(QStringLiteral("isSSLEnabled")).isHidden);
    // The attributes must reflect the policy at the time of the call; the same account hides its
    // switch as soon as the policy becomes none.
    typed->support = ZTSSLSupport::none;
    EXPECT_TRUE(typed->setupFieldAttributes(QStringLiteral("isSSLEnabled")).isHidden);

    auto fixed = ZTIntegration::create<ZTSyncTestIntegration>();
    EXPECT_FALSE(fixed->setupFieldAttributes(QStringLiteral("address")).isEditable);
    EXPECT_EQ(fixed->setupFieldAttributes(QStringLiteral("address")).placeholder,
        ZTSyncTestIntegration::host);
    EXPECT_TRUE(fixed->setupFieldAttributes(QStringLiteral("isSSLEnabled")).isHidden);
}

TEST(ZTAddressBasedIntegration, SessionDataBelongsToTheAddressAndCredentials)
{
    auto integration = ZTIntegration::create<ZTAddressTestIntegration>();
    integration->setAddress(QStringLiteral("a.example"));
    // This is the account's own credential object, which is why editing it later affects the
    // account's session. The username is filled in before the first token is stored, so it plays
    // no part in the checks.
    const auto credential = integration->authentication();
    credential->setValueForKey(QStringLiteral("username"), QStringLiteral("ann"));
    const QString key = QStringLiteral("token");

    integration->setSessionValue(key, QStringLiteral("T1"));
    // A different spelling of the same server cleans to "a.example", which is no change, so the
    // token must survive.
    integration->setAddress(QStringLiteral("https://a.example/"));
    EXPECT_EQ(integration->sessionValue(key), QVariant(QStringLiteral("T1")));

    integration->setAddress(QStringLiteral("b.example"));
    EXPECT_EQ(integration->sessionValue(key), std::nullopt);

    // The previous token is already gone. A new one is needed, or the next check for nullopt would
    // pass without the password edit doing anything. The same holds for T3 below.
    integration->setSessionValue(key, QStringLiteral("T2"));
    credential->setValueForKey(QStringLiteral("password"), QStringLiteral("changed"));
    EXPECT_EQ(integration->sessionValue(key), std::nullopt);

    integration->setSessionValue(key, QStringLiteral("T3"));
    integration->clearSessionData();
    EXPECT_EQ(integration->sessionValue(key), std::nullopt);
}

TEST(ZTAddressBasedIntegration, SetupViewStacksTheFormsOnce)
{
    auto integration = ZTIntegration::create<ZTAddressTestIntegration>();
    integration->additional = QStringLiteral("AddrTestExtra");
    const auto view = integration->setupView();
    // The order matters: address form first, then the credential's, then the extra one. The owner
    // tells which object each form belongs to, the account or its credential.
    EXPECT_EQ(view->forms(),
        (QList<ZTSetupView::Form> {
            {QStringLiteral("AddressBased"), ZTSetupView::Owner::integration},
            {QStringLiteral("UserPasswordAuthentication"), ZTSetupView::Owner::authentication},
            {QStringLiteral("AddrTestExtra"), ZTSetupView::Owner::integration}}));
    // Repeated calls return the same view until releaseSetupView is called; the next call after
    // that builds a new one.
    EXPECT_EQ(integration->setupView(), view);
    integration->releaseSetupView();
    EXPECT_NE(integration->setupView(), view);
}

namespace {

// Heights are listed from the top form down, and tops holds each form's distance from the upper
// edge in the same order.
struct LayoutCase {
    const char *name;
    QList<double> heights;
    double height;
    QList<double> tops;
};

void PrintTo(const LayoutCase &layout, std::ostream *stream)
{
    *stream << layout.name;
}

class ZTSetupViewLayout : public ::testing::TestWithParam<LayoutCase> { };

} // namespace

TEST_P(ZTSetupViewLayout, OneGapBetweenNeighbours)
{
    const auto layout = ZTSetupView::layout(GetParam().heights);
    // Exact comparison of doubles works here because the heights and sums are small whole numbers.
    EXPECT_EQ(layout.height, GetParam().height);
    EXPECT_EQ(layout.tops, GetParam().tops);
}

// A gap of 10 goes only between neighbours: 100 + 10 + 60 + 10 + 40 = 220, with tops at 0, 100 +
// 10 = 110 and 110 + 60 + 10 = 180. A single form gets no gap, and an empty list must give height
// 0, not a negative one.
INSTANTIATE_TEST_SUITE_P(Forms, ZTSetupViewLayout,
    ::testing::Values(
        // Bottom-up: the extra form at 0, the credential's at 50, the basic one at 120.
        LayoutCase {"ThreeForms", {100, 60, 40}, 220, {0, 110, 180}},
        LayoutCase {"CredentialOnly", {60}, 60, {0}}, LayoutCase {"None", {}, 0, {}}),
    [](const ::testing::TestParamInfo<LayoutCase> &info) { return std::string(info.param.name); });

// Services whose stored form always held the address keep it, fixed host or
// not; the others with a fixed host store none.
TEST(ZTAddressBasedIntegration, StoredFormsKeepTheAddressWhereTheyAlwaysHeldIt)
{
    // The flag records whether the saved dictionary holds the address key. Changing it for a
    // service means changing the form in which its accounts are stored.
    struct Case {
        const char *className;
        bool storesAddress;
    };
    const Case cases[] = {
        {"Vek.ZTFreeAgentIntegration", true},
        {"Vek.ZTZohoInvoiceIntegration", true},
        {"Vek.ZTSUBERNOVAIntegration", true},
        {"Vek.ZTAssemblaIntegration", true},
        {"Vek.ZTScrumDoIntegration", true},
        {"Vek.ZTPaymoIntegration", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.className);
        const auto account = std::dynamic_pointer_cast<ZTAddressBasedIntegration>(
            ZTIntegration::newIntegrationOfClass(QLatin1String(c.className)));
        // A failed assertion leaves the whole test, so the remaining services are not checked; the
        // trace names the one that stopped it.
        ASSERT_TRUE(account);
        ASSERT_TRUE(account->hasHardcodedAddress());
        const QVariantMap stored = account->prepareForSaving();
        EXPECT_EQ(stored.contains(ZTIntegrationAddressDefaultsKey), c.storesAddress);
        if (c.storesAddress) {
            EXPECT_EQ(stored.value(ZTIntegrationAddressDefaultsKey), account->address());
        }
        const auto rebuilt = std::dynamic_pointer_cast<ZTAddressBasedIntegration>(
            ZTIntegration::integrationWithDictionary(stored));
        ASSERT_TRUE(rebuilt);
        // Where the address was not stored, the rebuilt account has to get it from its class
        // again.
        EXPECT_EQ(rebuilt->address(), account->address());
        // Saving the rebuilt account must reproduce the same dictionary, so a load may neither
        // add, drop nor alter an entry.
        EXPECT_EQ(rebuilt->prepareForSaving(), stored);
    }
}

} // namespace ZTAddressBasedIntegrationTestFile
} // namespace
