/*
 * Checks which language is chosen from Qt's default locale, how a key is looked up in that
 * language's catalog, and how placeholders in a text are filled. The tests switch the default
 * locale, which the whole process shares, and the fixture puts it back after each one. Lookups
 * that find nothing give the English key back, so a missing catalog, bundle or translation shows
 * as English text, not as an empty string.
 */
#include "ztcore/ZTLocalizationCenter.h"

#include "support/ZTTestPrinters.h"

#include <QLocale>

#include <gtest/gtest.h>

namespace {
namespace ZTLocalizationCenterTestFile {

namespace {

// The German catalog tests/fixtures/translations/vek_de.ts, compiled by the build.
class ZTLocalizationCenterTest : public testing::Test {
protected:
    void SetUp() override
    {
        m_center.addTranslationsDirectory(QStringLiteral(VEK_TEST_TRANSLATIONS_DIR));
    }
    // Without this the locale set by one test would carry over to the tests run after it in the
    // same process.
    void TearDown() override { QLocale::setDefault(m_previous); }

    ZTLocalizationCenter m_center;
    // A default-constructed QLocale copies the current default, and the fixture is built before
    // the test body runs, so this holds the locale from before any change.
    QLocale m_previous;
};

TEST_F(ZTLocalizationCenterTest, ChoosesTheFirstPreferredLanguageWithACatalog)
{
    struct Case {
        QLocale locale;
        const char *identifier;
    };
    // The country doesn't matter for the choice: Austria and Switzerland share the "de" catalog.
    const Case cases[] = {
        {QLocale(QLocale::German, QLocale::Germany), "de"},
        {QLocale(QLocale::German, QLocale::Austria), "de"},
        {QLocale(QLocale::German, QLocale::Switzerland), "de"},
        {QLocale(QLocale::English, QLocale::UnitedStates), "en"},
        {QLocale(QLocale::French, QLocale::France), "en"}, // no catalog
        {QLocale::c(), "en"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.locale.name().toStdString());
        // One center serves all the cases, so it must follow the default locale as it changes.
        QLocale::setDefault(c.locale);
        EXPECT_EQ(m_center.localizationIdentifier(), QLatin1String(c.identifier));
    }
    // A German locale alone isn't enough; with no German catalog to be found the answer is
    // English.
    ZTLocalizationCenter withoutCatalogs;
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    EXPECT_EQ(withoutCatalogs.localizationIdentifier(), u"en");
}

TEST_F(ZTLocalizationCenterTest, AnAddedCatalogFolderIsSeenAfterAnEarlierAnswer)
{
    ZTLocalizationCenter center;
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    // Asking before the folder is added matters: an answer remembered from here would make the
    // next check fail.
    ASSERT_EQ(center.localizationIdentifier(), u"en");
    center.addTranslationsDirectory(QStringLiteral(VEK_TEST_TRANSLATIONS_DIR));
    EXPECT_EQ(center.localizationIdentifier(), u"de");
    QLocale::setDefault(QLocale(QLocale::French, QLocale::France));
    EXPECT_EQ(center.localizationIdentifier(), u"en");
}

TEST_F(ZTLocalizationCenterTest, TranslatesOrGivesTheEnglishKeyBack)
{
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    struct Case {
        const char *key;
        const char *localization;
        const char *bundle;
        const char *text;
    };
    // An empty localization means the one chosen from the locale, while a named one must match a
    // catalog exactly, with no fallback from "de-DE" to "de". An entry listed without a
    // translation counts as missing.
    const Case cases[] = {
        {"Posted successfully", "", "vek", "Erfolgreich gebucht"},
        {"Posted successfully", "de", "vek", "Erfolgreich gebucht"},
        {"Posted successfully", "de-DE", "vek", "Posted successfully"}, // no "vek_de_DE"
        {"Posted successfully", "en", "vek", "Posted successfully"},
        {"Posted successfully", "fr", "vek", "Posted successfully"},
        {"Posted successfully", "de", "other", "Posted successfully"},
        {"%i MINUTES %i SECONDS", "", "vek", "%i MINUTEN %i SEKUNDEN"},
        {"Username", "", "vek", "Username"}, // listed, not yet translated
        {"Not in the catalog", "", "vek", "Not in the catalog"},
        {"", "", "vek", ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.key << " in " << c.localization);
        EXPECT_EQ(m_center.localizedString(QString::fromUtf8(c.key),
                      QString::fromUtf8(c.localization), QString::fromUtf8(c.bundle)),
            QString::fromUtf8(c.text));
    }
    // With the last two arguments left out the result is the same as for an empty localization and
    // the bundle "vek".
    EXPECT_EQ(
        m_center.localizedString(QStringLiteral("Posted successfully")), u"Erfolgreich gebucht");

    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedKingdom));
    EXPECT_EQ(
        m_center.localizedString(QStringLiteral("Posted successfully")), u"Posted successfully");
    // Added folders come before the built-in resource folder, which stays in the list.
    EXPECT_TRUE(m_center.translationsDirectories().contains(u":/translations"_qs));
    EXPECT_EQ(
        m_center.translationsDirectories().front(), QStringLiteral(VEK_TEST_TRANSLATIONS_DIR));
}

// A plain TEST under a suite name of its own, as googletest doesn't let TEST and TEST_F share one;
// the function is static and needs no fixture.
TEST(ZTLocalizationCenter, FillsPlaceholdersInOrder)
{
    struct Case {
        const char *format;
        QStringList arguments;
        const char *text;
    };
    // Each of %@, %i and %d takes the next argument, whatever its letter, and %% becomes a percent
    // sign without taking one: "%d%% of %@" with "50" and "Design" gives "50% of Design". A
    // placeholder with no argument left stays as it is, and spare arguments are dropped.
    const Case cases[] = {
        {"Worked %@ today", {u"01:30:00"_qs}, "Worked 01:30:00 today"},
        {"%i HOURS %i MINUTES", {u"61"_qs, u"0"_qs}, "61 HOURS 0 MINUTES"},
        {"%d%% of %@", {u"50"_qs, u"Design"_qs}, "50% of Design"},
        {"%@ and %@", {u"one"_qs}, "one and %@"},
        {"no placeholders", {u"spare"_qs}, "no placeholders"},
        {"%@", {u"%@"_qs}, "%@"}, // arguments are not read again
        {"trailing %", {}, "trailing %"},
        {"%s stays", {u"x"_qs}, "%s stays"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.format);
        EXPECT_EQ(ZTLocalizationCenter::fillPlaceholders(QString::fromUtf8(c.format), c.arguments),
            QString::fromUtf8(c.text));
    }
}

} // namespace

} // namespace ZTLocalizationCenterTestFile
} // namespace
