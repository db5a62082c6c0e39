#include "core/ZTBrixaIntegration.h"

#include "support/ZTGermanLocaleScope.h"
#include "support/ZTScriptedAlertAnswerer.h"
#include "support/ZTTestDesktop.h"

#include <QList>

#include <gtest/gtest.h>

#include <cctype>
#include <limits>

namespace {
namespace ZTBrixaIntegrationTestFile {

namespace {

using Installation = ZTBrixaIntegration::Installation;

constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double inf = std::numeric_limits<double>::infinity();

// The time is in hours. The url is the whole encoded text, compared exactly, so the order note,
// price, time is part of what is checked.
struct URLCase {
    const char *name;
    double time;
    double price;
    const char *note;
    const char *url;
};

// 1200 seconds are 1200 / 3600 hours and must keep all sixteen threes, while 80.0 goes as plain
// 80. In notes, ü becomes its two UTF-8 bytes, %C3%BC, and a newline becomes %0A.
const URLCase kURLs[] = {
    {"whole hours", 2.0, 80.0, "Design", "brixa://timeentry?note=Design&price=80&time=2"},
    {"a third of an hour", 1200.0 / 3600.0, 80.5, "",
        "brixa://timeentry?note=&price=80.5&time=0.3333333333333333"},
    {"no time, no price", 0.0, 0.0, "", "brixa://timeentry?note=&price=0&time=0"},
    {"one second", 1.0 / 3600.0, 99.99, "x",
        "brixa://timeentry?note=x&price=99.99&time=0.0002777777777777778"},
    {"reserved characters", 1.5, 10.0, "Fix + test & ship = 100%?",
        "brixa://timeentry?note=Fix%20%2B%20test%20%26%20ship%20%3D%20100%25%3F&price=10&time=1.5"},
    {"a template placeholder stays", 1.0, 1.0, "%@ on #12",
        "brixa://timeentry?note=%25%40%20on%20%2312&price=1&time=1"},
    {"lines and non-ASCII", 0.25, 12.5, "Zürich\nrevisión",
        "brixa://timeentry?note=Z%C3%BCrich%0Arevisi%C3%B3n&price=12.5&time=0.25"},
    {"a negative price goes as 0", 1.0, -50.0, "", "brixa://timeentry?note=&price=0&time=1"},
    {"numbers that are not finite go as 0", nan, inf, "", "brixa://timeentry?note=&price=0&time=0"},
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of URLCase;
// a failure then shows the row's name instead of its raw bytes.
void PrintTo(const URLCase &row, std::ostream *os)
{
    *os << row.name;
}

class ZTBrixaURLTest : public ::testing::TestWithParam<URLCase> { };

// Without a version the optional stays empty, which stands for a handler whose version is unknown.
std::optional<Installation> installed(const char *version = nullptr)
{
    Installation installation {QStringLiteral("brixa.desktop"), std::nullopt};
    if (version)
        installation.version = QString::fromLatin1(version);
    return installation;
}

} // namespace

TEST_P(ZTBrixaURLTest, QueryIsEscapedWithPOSIXNumbers)
{
    const URLCase &row = GetParam();
    // The entry takes price, note, time, while the table lists time before price. Both are
    // doubles, so a swap would still compile.
    const ZTBrixaIntegration::TimeEntry entry {row.price, QString::fromUtf8(row.note), row.time};
    const std::optional<QUrl> url = ZTBrixaIntegration::timeEntryURL(entry);
    ASSERT_TRUE(url.has_value());
    EXPECT_EQ(url->toEncoded().toStdString(), row.url);
    EXPECT_EQ(url->scheme(), QStringLiteral("brixa"));
    EXPECT_EQ(url->host(), QStringLiteral("timeentry"));
}

INSTANTIATE_TEST_SUITE_P(Entries, ZTBrixaURLTest, ::testing::ValuesIn(kURLs), [](const auto &info) {
    std::string name;
    // GoogleTest allows only letters, digits and underscores in these names, and each must be
    // unique: "no time, no price" becomes "no_time__no_price". The cast matters because isalnum is
    // undefined for negative char values.
    for (const char *c = info.param.name; *c; ++c)
        name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
    return name;
});

TEST(ZTBrixaIntegrationTest, NumbersUseAPointUnderAGermanLocale)
{
    std::optional<QUrl> url;
    {
        const ZTGermanLocaleScope german;
        // Without the German locale the test would prove nothing, so it fails here instead of
        // passing.
        ASSERT_TRUE(german.isSet());
        url = ZTBrixaIntegration::timeEntryURL({1234.5, QString(), 1.25});
    }
    ASSERT_TRUE(url.has_value());
    EXPECT_EQ(url->toEncoded(), QByteArray("brixa://timeentry?note=&price=1234.5&time=1.25"));
}

TEST(ZTBrixaIntegrationTest, VersionsFromTwoPointTwoPointTwoAreIntegrable)
{
    // Parts compare as numbers: 2.2.10 is above 2.2.2, although as text it would sort below. A
    // single number such as 3 is refused even though 3.0 is accepted.
    const struct {
        const char *version;
        bool integrable;
    } rows[] = {
        {"2.2.2", true},
        {"2.2.10", true},
        {"2.3", true},
        {"2.10.0", true},
        {"3.0", true},
        {"2.2.2.1", true},
        {"2.2.1", false},
        {"2.2", false},
        {"2.1.9", false},
        {"1.9.9", false},
        {"2", false},
        {"3", false},
        {"", false},
        {"beta", false},
    };
    for (const auto &row : rows) {
        EXPECT_EQ(ZTBrixaIntegration::isVersionIntegrable(QString::fromLatin1(row.version)),
            row.integrable)
            << row.version;
    }
}

TEST(ZTBrixaIntegrationTest, InstalledIsAskedOnEveryRead)
{
    ZTBrixaIntegration brixa;
    int asked = 0;
    std::optional<Installation> answer;
    // The lambda captures by reference, so changing answer below changes what the next lookup
    // reports.
    brixa.setInstallationLookup([&] {
        ++asked;
        return answer;
    });
    EXPECT_FALSE(brixa.isInstalled());
    answer = installed();
    EXPECT_TRUE(brixa.isInstalled());
    answer.reset();
    EXPECT_FALSE(brixa.isInstalled());
    EXPECT_EQ(asked, 3);
}

TEST(ZTBrixaIntegrationTest, NotInstalledIsNeverKept)
{
    ZTBrixaIntegration brixa;
    std::optional<Installation> answer;
    int asked = 0;
    brixa.setInstallationLookup([&] {
        ++asked;
        return answer;
    });
    EXPECT_FALSE(brixa.isInstalledVersionIntegrable());
    EXPECT_FALSE(brixa.isInstalledVersionIntegrable());
    EXPECT_EQ(asked, 2);

    // Installed while the program runs: seen at once.
    answer = installed("2.2.2");
    EXPECT_TRUE(brixa.isInstalledVersionIntegrable());
    // Then kept: the desktop is not asked again.
    answer = installed("2.0");
    EXPECT_TRUE(brixa.isInstalledVersionIntegrable());
    // Two lookups found nothing and the third found 2.2.2. The fourth read made no lookup, or it
    // would have seen 2.0 and returned false.
    EXPECT_EQ(asked, 3);
}

TEST(ZTBrixaIntegrationTest, AnOldVersionAndAHandlerWithoutVersionAreNotIntegrable)
{
    ZTBrixaIntegration old;
    old.setInstallationLookup([] { return installed("2.2.1"); });
    EXPECT_TRUE(old.isInstalled());
    EXPECT_FALSE(old.isInstalledVersionIntegrable());

    ZTBrixaIntegration unversioned;
    unversioned.setInstallationLookup([] { return installed(); });
    EXPECT_TRUE(unversioned.isInstalled());
    EXPECT_FALSE(unversioned.isInstalledVersionIntegrable());
}

TEST(ZTBrixaIntegrationTest, HandOffOpensTheURLThroughTheOpener)
{
    ZTBrixaIntegration brixa;
    // No version is given here, so the hand-off needs an installed Brixa but not an integrable
    // version.
    brixa.setInstallationLookup([] { return installed(); });
    QList<QUrl> opened;
    brixa.setURLOpener([&](const QUrl &url) {
        opened.append(url);
        return true;
    });
    EXPECT_TRUE(brixa.addInvoiceItem({80.0, QStringLiteral("Design"), 1.5}));
    ASSERT_EQ(opened.size(), 1);
    EXPECT_EQ(
        opened.first().toEncoded(), QByteArray("brixa://timeentry?note=Design&price=80&time=1.5"));
}

TEST(ZTBrixaIntegrationTest, WithoutBrixaNothingIsSentAndTheUserIsTold)
{
    ZTScriptedAlertAnswerer answerer;
    ZTScriptedAlertAnswer answer;
    answer.expectedMessage = QStringLiteral("Brixa is not installed.");
    // Queued before the call, because the alert is expected to have been shown by the time
    // addInvoiceItem returns.
    answerer.enqueue(answer);
    ZTBrixaIntegration brixa;
    brixa.setInstallationLookup([] { return std::nullopt; });
    int opened = 0;
    brixa.setURLOpener([&](const QUrl &) {
        ++opened;
        return true;
    });
    EXPECT_FALSE(brixa.addInvoiceItem({80.0, QStringLiteral("Secret client note"), 1.0}));
    EXPECT_EQ(opened, 0);
    ASSERT_EQ(answerer.shownAlerts().size(), 1);
}

TEST(ZTBrixaIntegrationTest, AFailedOpenIsReported)
{
    ZTBrixaIntegration brixa;
    // Brixa counts as installed, so the false result comes from the opener and not from a missing
    // program.
    brixa.setInstallationLookup([] { return installed(); });
    brixa.setURLOpener([](const QUrl &) { return false; });
    EXPECT_FALSE(brixa.addInvoiceItem({0.0, QString(), 1.0}));
}

TEST(ZTBrixaIntegrationTest, TheDesktopsSchemeHandlerIsBrixaWithTheVersionOfItsAppStreamFile)
{
    ZTTestDesktop desktop;
    // Empty before anything is written, which shows that the later results come from this test's
    // own files.
    EXPECT_EQ(ZTBrixaIntegration::defaultInstallationLookup(), std::nullopt);

    // The MimeType line ties this entry to the brixa scheme; its file name differs from the
    // brixa.desktop used in the other tests.
    desktop.write(desktop.userData(), QStringLiteral("applications/com.orvandell.Brixa-2.desktop"),
        "[Desktop Entry]\nType=Application\nName=Brixa\nExec=brixa %u\n"
        "MimeType=x-scheme-handler/brixa;\n");
    auto installation = ZTBrixaIntegration::defaultInstallationLookup();
    ASSERT_TRUE(installation.has_value());
    EXPECT_EQ(installation->desktopFileID, QStringLiteral("com.orvandell.Brixa-2.desktop"));
    EXPECT_EQ(installation->version, std::nullopt);

    // The file shares the desktop file's base name, with .metainfo.xml in place of .desktop. It
    // lies in the system data while the desktop file lies in the user data, so the lookup has to
    // match them across both folders.
    desktop.write(desktop.systemData(),
        QStringLiteral("metainfo/com.orvandell.Brixa-2.metainfo.xml"),
        "<component><releases><release version=\"2.2.1\"/></releases></component>");
    installation = ZTBrixaIntegration::defaultInstallationLookup();
    ASSERT_TRUE(installation.has_value());
    EXPECT_EQ(installation->version, QStringLiteral("2.2.1"));

    // No lookup is set, so this instance uses the default one: it finds 2.2.1, just below 2.2.2,
    // and is therefore installed but not integrable.
    ZTBrixaIntegration brixa;
    EXPECT_TRUE(brixa.isInstalled());
    EXPECT_FALSE(brixa.isInstalledVersionIntegrable());
}

} // namespace ZTBrixaIntegrationTestFile
} // namespace
