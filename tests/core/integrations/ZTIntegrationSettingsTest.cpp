/*
 * Tests how the settings a service declares in one table get their defaults, are stored, read back
 * and edited. Each setting of the test integration has a bound key, by which it is edited, and a
 * stored key, under which it lands in the saved entry. Entries go in through
 * integrationWithDictionary and come out through dictionaryRepresentation, and the checks compare
 * both ends with expected maps. Further tests cover the session values, the credential and the
 * setup form that depend on the table, and the last one puts stored accounts of real services
 * through the same round trip.
 */
#include "core/integrations/ZTIntegration.h"

#include "core/integrations/ZTAuthentication.h"
#include "core/integrations/ZTIntegrationSetting.h"
#include "core/integrations/address_based/JIRA/ZTJIRAIntegration.h"
#include "core/integrations/address_based/Redmine/ZTRedmineIntegration.h"
#include "core/integrations/address_based/ZTAddressBasedIntegration.h"

#include "support/ZTTestHome.h"
#include "ztcore/ZTPropertyList.h"

#include <gtest/gtest.h>

namespace {
namespace ZTIntegrationSettingsTestFile {

namespace {

using Kind = ZTIntegrationSetting::Kind;

// A service declaring one setting of each kind, two of them changing what the
// server answers.
class ZTSettingsTestIntegration : public ZTAddressBasedIntegration {
    ZT_INTEGRATION_CLASS(
        ZTSettingsTestIntegration, "com.quorvane.vek.test.settings", "SettingsTest")

public:
    ZTSettingsTestIntegration() = default;
    using ZTAddressBasedIntegration::ZTAddressBasedIntegration;

    ZTAuthenticationType authenticationType() const override
    {
        return ZTAuthenticationType::apiToken;
    }
    // Names the extra form, which the setup view is expected to list third and to fill with the
    // settings.
    std::optional<QString> additionalSetupViewNibName() const override
    {
        return QStringLiteral("SettingsTest");
    }
    // Three fallbacks stand apart here: defaultValue is for a new account, missingValue for a
    // stored entry without the key, unlistedValue for a choice outside the options. A new account
    // holds 3 for mode, an entry without the key reads 0, and a stored 2 reads 3. The flags show
    // the split too: archived starts as true but reads false when its key is missing, while
    // includesTasks names true for that case.
    ZTIntegrationSettings settings() const override
    {
        // Built once, on first use. The designated initializers have to follow the order in which
        // the struct declares its fields.
        static const ZTIntegrationSettings table {
            {.key = QStringLiteral("mode"),
                .storedKey = QStringLiteral("QVSettingsTestMode"),
                .defaultValue = qint64(3),
                .kind = Kind::choice,
                .caption = QStringLiteral("Mode:"),
                .options = {{qint64(0), QStringLiteral("Zero")}, {qint64(1), QStringLiteral("One")},
                    {qint64(3), QStringLiteral("Three")}},
                .unlistedValue = qint64(3)},
            {.key = QStringLiteral("region"),
                .storedKey = QStringLiteral("QVSettingsTestRegion"),
                .defaultValue = QStringLiteral("us"),
                .kind = Kind::choice,
                .caption = QStringLiteral("Region:"),
                .options = {{QStringLiteral("eu"), QStringLiteral("Europe")},
                    {QStringLiteral("us"), QStringLiteral("United States")}},
                .dropsSessionData = true},
            {.key = QStringLiteral("includesTasks"),
                .storedKey = QStringLiteral("ZTSettingsTestIncludesTasks"),
                .defaultValue = true,
                .kind = Kind::boolean,
                .caption = QStringLiteral("Include tasks"),
                .missingValue = true},
            {.key = QStringLiteral("archived"),
                .storedKey = QStringLiteral("QVSettingsTestArchived"),
                .defaultValue = true,
                .kind = Kind::boolean,
                .caption = QStringLiteral("Show archived"),
                .dropsSessionData = true},
            {.key = QStringLiteral("label"),
                .storedKey = QStringLiteral("QVSettingsTestLabel"),
                .defaultValue = QStringLiteral("Vek"),
                .kind = Kind::text,
                .caption = QStringLiteral("Label:")},
            {.key = QStringLiteral("rate"),
                .storedKey = QStringLiteral("QVSettingsTestRate"),
                .defaultValue = 12.5,
                .kind = Kind::number,
                .caption = QStringLiteral("Rate:")},
        };
        return table;
    }
    // The host follows a setting, as with services whose API version picks it.
    bool hasHardcodedAddress() const override { return true; }
    // Worked out on each call, so changing region from us to eu moves the account from
    // us.example.test to eu.example.test. The setting must therefore be loaded before anything
    // takes the address from here.
    QString hardcodedAddress() const override
    {
        return settingValue(QStringLiteral("region")).toString() + QLatin1String(".example.test");
    }
    QList<ZTIntegrationProjectPtr> loadRemoteProjects() override { return {}; }
    void postTime(ZTIntegrationProject &) override { }
};

} // namespace

ZT_REGISTER_INTEGRATION(ZTSettingsTestIntegration);

namespace {

// Kept in the table's order, because the check of boundKeys compares the order as well. A setting
// added to the table has to be added here too, or that check fails.
const QStringList kSettingKeys {QStringLiteral("mode"), QStringLiteral("region"),
    QStringLiteral("includesTasks"), QStringLiteral("archived"), QStringLiteral("label"),
    QStringLiteral("rate")};

// Reads through the bound keys, so the map holds the values after the fallbacks have been applied,
// not the raw stored ones.
QVariantMap valuesOf(const ZTIntegration &integration)
{
    QVariantMap values;
    for (const QString &key : kSettingKeys)
        values.insert(key, integration.valueForKey(key));
    return values;
}

// Builds a stored entry from a class, a name and an identifier plus the given stored keys.
// Inserting a map replaces equal keys, so settings may also override these three.
QVariantMap entryWith(const QVariantMap &settings)
{
    QVariantMap entry {
        {ZTIntegrationClassDefaultsKey, QStringLiteral("Vek.ZTSettingsTestIntegration")},
        {ZTIntegrationNameDefaultsKey, QStringLiteral("Stored")},
        {ZTIntegrationUIDDefaultsKey, QStringLiteral("7E1D2C3B-4A59-4687-9A0B-1C2D3E4F5A6B")},
    };
    entry.insert(settings);
    return entry;
}

} // namespace

// Checks the values by bound key first, then the saved entry by stored key. The stored names must
// come from the table: the one for includesTasks has another prefix than its neighbours, so a rule
// that builds them from the bound key would miss it.
TEST(ZTIntegrationSettings, ANewAccountHoldsTheDefaultsAndStoresThemUnderTheirKeys)
{
    const auto account = ZTIntegration::create<ZTSettingsTestIntegration>();
    EXPECT_EQ(valuesOf(*account),
        (QVariantMap {{QStringLiteral("mode"), qint64(3)},
            {QStringLiteral("region"), QStringLiteral("us")},
            {QStringLiteral("includesTasks"), true}, {QStringLiteral("archived"), true},
            {QStringLiteral("label"), QStringLiteral("Vek")}, {QStringLiteral("rate"), 12.5}}));

    // Stored with the types a property list reads back: integer, text, bool, real.
    const QVariantMap stored = account->dictionaryRepresentation();
    const QList<std::pair<QString, QVariant>> expected {
        {QStringLiteral("QVSettingsTestMode"), qint64(3)},
        {QStringLiteral("QVSettingsTestRegion"), QStringLiteral("us")},
        {QStringLiteral("ZTSettingsTestIncludesTasks"), true},
        {QStringLiteral("QVSettingsTestArchived"), true},
        {QStringLiteral("QVSettingsTestLabel"), QStringLiteral("Vek")},
        {QStringLiteral("QVSettingsTestRate"), 12.5},
    };
    for (const auto &[key, value] : expected) {
        SCOPED_TRACE(key.toStdString());
        ASSERT_TRUE(stored.contains(key));
        // QVariant compares numbers across types, so an int 3 would pass for qint64(3) in the next
        // check. Only the type ids tell them apart.
        EXPECT_EQ(stored.value(key).typeId(), value.typeId());
        EXPECT_EQ(stored.value(key), value);
    }
    for (const QString &key : kSettingKeys)
        EXPECT_FALSE(stored.contains(key)) << "bound key stored: " << key.toStdString();
    // Base keys stay as they were.
    EXPECT_EQ(stored.value(ZTIntegrationClassDefaultsKey),
        QStringLiteral("Vek.ZTSettingsTestIntegration"));
    EXPECT_TRUE(stored.contains(ZTIntegrationUseSSLDefaultsKey));
}

// The expected map of a case starts as that of an entry without keys and is overlaid with the
// differences, so a case names only what its stored keys change.
TEST(ZTIntegrationSettings, StoredEntriesReadAsTheReadersOfEachKindSay)
{
    struct Case {
        const char *name;
        QVariantMap stored;
        QVariantMap expected; // the values that differ from an entry without keys
    };
    // An entry without any key: what the readers give for a missing key (false,
    // 0, ""), unless the setting names its own missing value.
    const QVariantMap missing {{QStringLiteral("mode"), qint64(0)},
        {QStringLiteral("region"), QStringLiteral("eu")}, {QStringLiteral("includesTasks"), true},
        {QStringLiteral("archived"), false}, {QStringLiteral("label"), QString()},
        {QStringLiteral("rate"), 0.0}};
    // Without its key region reads eu, the first option, and not the default us; the unlisted mars
    // ends there as well. A value of an unusable type counts as missing, not as unlisted: a list
    // stored for mode gives 0, while the numbers 2 and -1 give 3. Texts that hold a number are
    // converted, so "2.5" reads as 2.5 for rate, but "lots" gives 0.0.
    const QList<Case> cases {
        {"no keys", {}, {}},
        {"listed values",
            {{QStringLiteral("QVSettingsTestMode"), qint64(1)},
                {QStringLiteral("QVSettingsTestRegion"), QStringLiteral("us")},
                {QStringLiteral("ZTSettingsTestIncludesTasks"), false},
                {QStringLiteral("QVSettingsTestArchived"), true},
                {QStringLiteral("QVSettingsTestLabel"), QStringLiteral("Büro & Co")},
                {QStringLiteral("QVSettingsTestRate"), 80.25}},
            {{QStringLiteral("mode"), qint64(1)}, {QStringLiteral("region"), QStringLiteral("us")},
                {QStringLiteral("includesTasks"), false}, {QStringLiteral("archived"), true},
                {QStringLiteral("label"), QStringLiteral("Büro & Co")},
                {QStringLiteral("rate"), 80.25}}},
        {"unlisted choices",
            {{QStringLiteral("QVSettingsTestMode"), qint64(2)},
                {QStringLiteral("QVSettingsTestRegion"), QStringLiteral("mars")}},
            // The mode names its own; the region falls back on the missing value.
            {{QStringLiteral("mode"), qint64(3)}}},
        {"negative mode", {{QStringLiteral("QVSettingsTestMode"), qint64(-1)}},
            {{QStringLiteral("mode"), qint64(3)}}},
        {"texts and numbers in other clothes",
            {{QStringLiteral("QVSettingsTestMode"), QStringLiteral("1")},
                {QStringLiteral("QVSettingsTestArchived"), qint64(1)},
                {QStringLiteral("ZTSettingsTestIncludesTasks"), QStringLiteral("0")},
                {QStringLiteral("QVSettingsTestLabel"), qint64(42)},
                {QStringLiteral("QVSettingsTestRate"), QStringLiteral("2.5")}},
            {{QStringLiteral("mode"), qint64(1)}, {QStringLiteral("archived"), true},
                {QStringLiteral("includesTasks"), false},
                {QStringLiteral("label"), QStringLiteral("42")}, {QStringLiteral("rate"), 2.5}}},
        {"values of no use",
            {{QStringLiteral("QVSettingsTestMode"), QVariantList {qint64(1)}},
                {QStringLiteral("QVSettingsTestRegion"), QVariantMap()},
                {QStringLiteral("QVSettingsTestArchived"), QVariantMap()},
                {QStringLiteral("QVSettingsTestLabel"), QVariantList()},
                {QStringLiteral("QVSettingsTestRate"), QStringLiteral("lots")}},
            {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const auto account = ZTIntegration::integrationWithDictionary(entryWith(c.stored));
        ASSERT_TRUE(account);
        QVariantMap expected = missing;
        // Overwrites the keys the case names and leaves the others at their missing values.
        expected.insert(c.expected);
        EXPECT_EQ(valuesOf(*account), expected);
        // What is read is written back the same way.
        const auto again =
            ZTIntegration::integrationWithDictionary(account->dictionaryRepresentation());
        // The second reading shows that a fallback settles: a stored 2 for mode is held as 3,
        // written as 3 and read as 3 again.
        ASSERT_TRUE(again);
        EXPECT_EQ(valuesOf(*again), expected);
    }
}

// An edit is held to the rules for stored entries, so what a form hands over is converted and
// checked at once and not only when the account is next read.
TEST(ZTIntegrationSettings, TheBoundKeysEditTheSettingsAsTheyWouldBeStored)
{
    const auto account = ZTIntegration::create<ZTSettingsTestIntegration>();
    // The address form's keys first, then the settings in the table's order.
    EXPECT_EQ(account->boundKeys(),
        QStringList({QStringLiteral("address"), QStringLiteral("isSSLEnabled")}) + kSettingKeys);

    struct Case {
        QString key;
        QVariant handed;
        QVariant held;
    };
    // The 7 for mode is no option and becomes 3, its unlisted value. Text is kept as typed, with
    // the blanks around x, and the int 3 given to rate becomes the real number 3.0.
    const QList<Case> cases {
        {QStringLiteral("mode"), qint64(0), qint64(0)},
        {QStringLiteral("mode"), 1, qint64(1)}, // an int from a form
        {QStringLiteral("mode"), qint64(7), qint64(3)},
        {QStringLiteral("region"), QStringLiteral("eu"), QStringLiteral("eu")},
        {QStringLiteral("region"), QStringLiteral("EU"), QStringLiteral("eu")},
        {QStringLiteral("archived"), false, false},
        {QStringLiteral("includesTasks"), QStringLiteral("1"), true},
        {QStringLiteral("label"), QStringLiteral(" x "), QStringLiteral(" x ")},
        {QStringLiteral("rate"), QStringLiteral("7.75"), 7.75},
        {QStringLiteral("rate"), 3, 3.0},
    };
    // One account serves all the cases, so each starts from what the one before it left behind.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.key.toStdString() + " " + c.handed.toString().toStdString());
        account->setValueForKey(c.key, c.handed);
        EXPECT_EQ(account->valueForKey(c.key), c.held);
        // Equality alone would let an int pass where a qint64 or a double has to be held.
        EXPECT_EQ(account->valueForKey(c.key).typeId(), c.held.typeId());
    }
    // A key the service does not declare changes nothing and gives nothing.
    const QVariantMap before = account->dictionaryRepresentation();
    // This is the stored key of mode, not its bound key. The cases above leave mode at 3, so a
    // write that got through would show as a changed entry.
    account->setValueForKey(QStringLiteral("QVSettingsTestMode"), qint64(1));
    EXPECT_FALSE(account->valueForKey(QStringLiteral("QVSettingsTestMode")).isValid());
    EXPECT_EQ(account->dictionaryRepresentation(), before);
}

// Two conditions must meet before the session goes: the setting is marked dropsSessionData and its
// value really changes. A new account has us as its region, so eu drops the token and us keeps it.
// Going from 3 to 0 changes mode, but mode is not marked, so the token stays.
TEST(ZTIntegrationSettings, ASettingTheServerAnswersByDropsTheSessionWhenItChanges)
{
    struct Case {
        const char *name;
        QString key;
        QVariant value;
        bool drops;
    };
    const QList<Case> cases {
        {"region changed", QStringLiteral("region"), QStringLiteral("eu"), true},
        {"region set again", QStringLiteral("region"), QStringLiteral("us"), false},
        {"flag changed", QStringLiteral("archived"), false, true},
        {"flag set again", QStringLiteral("archived"), true, false},
        {"a setting that keeps the session", QStringLiteral("mode"), qint64(0), false},
        {"another one", QStringLiteral("label"), QStringLiteral("x"), false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A new account for each case brings back the defaults, on which the "set again" cases
        // depend.
        const auto account = ZTIntegration::create<ZTSettingsTestIntegration>();
        account->setSessionValue(QStringLiteral("token"), QStringLiteral("T1"));
        account->setValueForKey(c.key, c.value);
        EXPECT_EQ(account->sessionValue(QStringLiteral("token")).has_value(), !c.drops);
    }
}

// A credential made before the region is read from the entry could not carry the eu host, and the
// account would look for its secret under another name.
TEST(ZTIntegrationSettings, SettingsAreReadBeforeTheCredentialIsMade)
{
    // The host, and with it the keychain account, follows the stored region.
    const auto account = ZTIntegration::integrationWithDictionary(
        entryWith({{QStringLiteral("QVSettingsTestRegion"), QStringLiteral("eu")}}));
    ASSERT_TRUE(account);
    ASSERT_TRUE(account->authentication());
    EXPECT_EQ(account->authentication()->accountInformation(), QStringLiteral("eu.example.test"));
    EXPECT_EQ(account->accountIdentifier(), QStringLiteral("eu.example.test"));
}

// The settings may appear only on the integration's own form. The two forms before it have to be
// empty, or a setting would be offered twice.
TEST(ZTIntegrationSettings, TheExtraFormCarriesTheTable)
{
    const auto account = ZTIntegration::create<ZTSettingsTestIntegration>();
    const auto forms = account->setupView()->forms();
    // An ASSERT, because the at() calls below need three forms to be there.
    ASSERT_EQ(forms.size(), 3);
    EXPECT_EQ(forms.at(0).name, QStringLiteral("AddressBased"));
    EXPECT_TRUE(forms.at(0).settings.isEmpty());
    EXPECT_TRUE(forms.at(1).settings.isEmpty());
    EXPECT_EQ(forms.at(2).name, QStringLiteral("SettingsTest"));
    EXPECT_EQ(forms.at(2).owner, ZTSetupView::Owner::integration);
    EXPECT_EQ(forms.at(2).settings, account->settings());
}

// Checks each file in two ways: the listed bound keys give the listed values, and the account
// writes back the whole entry. The second also covers keys not listed here, so a setting that is
// lost, renamed or added on the way fails the test.
TEST(ZTIntegrationSettings, StoredAccountsOfTheServicesReadBackTheSame)
{
    struct Case {
        const char *fixture;
        QVariantMap values; // bound key -> value read from the entry
    };
    // The enum values are cast to qint64 so that the variant holds a plain integer and not an enum
    // type.
    const QList<Case> cases {
        {"GenericAddressBased/stored-account.plist",
            {{QStringLiteral("address"), QStringLiteral("time.example.com/api")},
                {QStringLiteral("isSSLEnabled"), false},
                {QStringLiteral("synchronizesProjectsOnly"), true},
                {QStringLiteral("usesAlternateActionFieldName"), false}}},
        {"Harvest/stored-account.plist",
            {{QStringLiteral("address"), QStringLiteral("acme.harvestapp.com")},
                {QStringLiteral("isSSLEnabled"), true}}},
        {"JIRA/stored-account.plist",
            {{QStringLiteral("address"), QStringLiteral("example.com/jira")},
                {QStringLiteral("synchronizationType"),
                    qint64(ZTJIRASynchronizationType::projects)},
                {QStringLiteral("includesUnassignedIssues"), true},
                {QStringLiteral("ignoresSessionCookies"), false}}},
        {"Redmine/stored-account.plist",
            {{QStringLiteral("address"), QStringLiteral("redmine.example.org/tracker")},
                {QStringLiteral("isSSLEnabled"), false},
                {QStringLiteral("synchronizationType"),
                    qint64(ZTRedmineSynchronizationType::issues)},
                {QStringLiteral("askForActivityBeforePosting"), true},
                {QStringLiteral("onlySynchronizesTasksAssignedToMe"), true}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.fixture);
        const auto file = ZTPropertyList::fromData(ZTFixture(QString::fromLatin1(c.fixture)));
        ASSERT_TRUE(file.isOk()) << file.errorString.toStdString();
        const QVariantMap stored = file.value.toMap();
        const auto account = ZTIntegration::integrationWithDictionary(stored);
        // Stops here when no account could be made from the entry, as the loop below dereferences
        // it.
        ASSERT_TRUE(account);
        for (auto it = c.values.cbegin(); it != c.values.cend(); ++it)
            EXPECT_EQ(account->valueForKey(it.key()), it.value()) << it.key().toStdString();

        // Written back key for key; only an older class name comes back in today's form.
        QVariantMap expected = stored;
        // Replaces the class name under its key and leaves the other keys as the file has them, so
        // a file with an older name can stay as it is and still pass.
        expected.insert(ZTIntegrationClassDefaultsKey,
            ZTIntegration::qualifiedClassName(
                stored.value(ZTIntegrationClassDefaultsKey).toString()));
        // Normalized first, so that the written values can be compared with those parsed from the
        // file. The result can be empty, hence the ASSERT before it is dereferenced.
        const auto written = ZTPropertyList::normalized(account->dictionaryRepresentation());
        ASSERT_TRUE(written);
        EXPECT_EQ(written->toMap(), expected);
    }
}

} // namespace ZTIntegrationSettingsTestFile
} // namespace
