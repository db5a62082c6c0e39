/*
 * Checks the pane for the hourly price and the Brixa installation. The price goes through the
 * shared preferences and is shown and read in the default locale, so the tests switch that locale
 * and set it back afterwards. What counts as installed comes from a lookup that the fixture
 * replaces, and the pane asks for it when it loads. The store button is tested with a URL handler
 * in place of the browser.
 */
#include "preferences/ZTBrixaPreferencesViewController.h"

#include "core/ZTBrixaIntegration.h"
#include "core/ZTPreferenceKeys.h"
#include "preferences/ZTNumberTextField.h"

#include <QDesktopServices>
#include <QLabel>
#include <QLocale>
#include <QPushButton>

#include <gtest/gtest.h>

#include <optional>

namespace {
namespace ZTBrixaPreferencesViewControllerTestFile {

namespace {

using Installation = ZTBrixaIntegration::Installation;

class ZTBrixaPreferencesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The lookup reads m_installed anew on every call, so a test changes the installation by
        // changing the member and then reloading the pane.
        m_brixa.setInstallationLookup([this] { return m_installed; });
    }
    // The default locale belongs to the process; a German one left behind would change how later
    // tests format and read numbers.
    void TearDown() override { QLocale::setDefault(QLocale::c()); }

    // Puts an installation with this version in place; the pane's label does not change until the
    // next loadPreferences().
    void install(const char *version)
    {
        m_installed = Installation {QStringLiteral("brixa.desktop"), QString::fromLatin1(version)};
    }
    ZTNumberTextField *priceField()
    {
        return m_pane.findChild<ZTNumberTextField *>(QStringLiteral("brixaHourRateTextField"));
    }
    QString status()
    {
        return m_pane.findChild<QLabel *>(QStringLiteral("brixaInstalledLabel"))->text();
    }
    QVariant storedPrice() { return ZTPreferences::shared().value(ZTPreferenceKeys::HourPrice()); }

    // Empty means that Brixa is not found. The order of these members matters: the pane gets a
    // pointer to m_brixa, whose lookup reads m_installed, so they are built in this order and
    // destroyed in reverse.
    std::optional<Installation> m_installed;
    ZTBrixaIntegration m_brixa;
    ZTBrixaPreferencesViewController m_pane {&m_brixa};
};

} // namespace

// With nothing stored the field shows 0. A stored 80.5 keeps its fraction on the way to the field
// and back, so a load followed by a save does not alter the price.
TEST_F(ZTBrixaPreferencesTest, PriceIsShownAndStoredAsANumber)
{
    m_pane.loadPreferences();
    EXPECT_EQ(priceField()->text(), QStringLiteral("0"));
    ZTPreferences::shared().setValue(80.5, ZTPreferenceKeys::HourPrice());
    m_pane.loadPreferences();
    EXPECT_EQ(priceField()->text(), QStringLiteral("80.5"));
    m_pane.savePreferences();
    EXPECT_EQ(storedPrice(), QVariant(80.5));
}

// Texts are read by the rules of the current locale: "1,234.5" in the C locale and "1.234,5" in
// the German one both give 1234.5. An empty field is accepted and stores 0, while negative,
// non-numeric and non-finite input leaves the earlier price. "7O" ends in the letter O, so a
// leading digit is not enough.
TEST_F(ZTBrixaPreferencesTest, TypedPrices)
{
    const struct {
        const char *typed;
        bool german;
        // Stored after saving; the earlier 50 when refused.
        std::optional<double> stored;
    } rows[] = {
        {"75", false, 75.0},
        {"75.25", false, 75.25},
        {" 1234.5 ", false, 1234.5},
        {"1,234.5", false, 1234.5},
        {"75,25", true, 75.25},
        {"1.234,5", true, 1234.5},
        {"0", false, 0.0},
        {"", false, 0.0},
        {"-10", false, {}},
        {"7O", false, {}},
        {"abc", false, {}},
        {"nan", false, {}},
        {"inf", false, {}},
        {"1e400", false, {}},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.typed);
        // Set before the pane loads, so that showing, typing and saving all happen under the same
        // locale.
        QLocale::setDefault(row.german ? QLocale(QLocale::German, QLocale::Germany) : QLocale::c());
        ZTPreferences::shared().setValue(50.0, ZTPreferenceKeys::HourPrice());
        m_pane.loadPreferences();
        priceField()->setText(QLatin1String(row.typed));
        // The hint is already up to date after setText(), before anything is saved.
        EXPECT_EQ(priceField()->hintLabel()->isHidden(), row.stored.has_value());
        m_pane.savePreferences();
        EXPECT_EQ(storedPrice(), QVariant(row.stored.value_or(50.0)));
    }
}

// The German field shows a decimal comma but no grouping dot, "1234,5" and not "1.234,5". Saving
// that text unchanged has to give the same number again.
TEST_F(ZTBrixaPreferencesTest, PriceIsShownInTheUsersLocale)
{
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    ZTPreferences::shared().setValue(1234.5, ZTPreferenceKeys::HourPrice());
    m_pane.loadPreferences();
    EXPECT_EQ(priceField()->text(), QStringLiteral("1234,5"));
    m_pane.savePreferences();
    EXPECT_EQ(storedPrice(), QVariant(1234.5));
}

TEST_F(ZTBrixaPreferencesTest, InstalledStatus)
{
    m_pane.loadPreferences();
    EXPECT_EQ(status(), QStringLiteral("Not installed"));

    // One step below the required 2.2.2, which the next test uses as the lowest version that is
    // enough.
    install("2.2.1");
    m_pane.loadPreferences();
    EXPECT_EQ(status(), QStringLiteral("Installed, but version 2.2.2+ is required."));
}

TEST_F(ZTBrixaPreferencesTest, ACurrentBrixaIsInstalledAndARemovedOneLeavesTheStatus)
{
    install("2.2.2");
    m_pane.loadPreferences();
    EXPECT_EQ(status(), QStringLiteral("Installed"));
    // Once the label says "Installed", a later load that finds nothing leaves it so; it does not
    // return to "Not installed" within the life of the pane.
    m_installed.reset();
    m_pane.loadPreferences();
    EXPECT_EQ(status(), QStringLiteral("Installed"));
}

namespace {

// Stands in for the desktop's web browser.
class AddressCatcher : public QObject {
    Q_OBJECT

public:
    QList<QUrl> opened;

public slots:
    // QDesktopServices calls this by its name through the meta-object system, so it has to stay a
    // slot called "open". That is also why the generated .moc file is included at the end.
    void open(const QUrl &url) { opened.append(url); }
};

} // namespace

TEST_F(ZTBrixaPreferencesTest, TheStoreButtonOpensBrixasStorePage)
{
    ZTPreferences::shared().setValue(42.0, ZTPreferenceKeys::HourPrice());
    AddressCatcher browser;
    // The handler is registered for the whole process and points to a local object. It is removed
    // right after the click, ahead of the fatal check below, so an early return cannot leave it
    // pointing to a destroyed browser.
    QDesktopServices::setUrlHandler(QStringLiteral("https"), &browser, "open");
    auto *button = m_pane.findChild<QPushButton *>(QStringLiteral("brixaStoreButton"));
    // The button names the place it opens, the one this desktop gets Brixa from.
    EXPECT_EQ(button->text(), QStringLiteral("Show Brixa on Flathub"));
    button->click();
    QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
    ASSERT_EQ(browser.opened.size(), 1);
    EXPECT_EQ(browser.opened.first(), ZTBrixaPreferencesViewController::brixaStoreAddress());
    EXPECT_EQ(browser.opened.first().host(), QStringLiteral("flathub.org"));
    EXPECT_EQ(storedPrice(), QVariant(42.0)) << "the preferences are not touched";
}

} // namespace ZTBrixaPreferencesViewControllerTestFile
} // namespace

#include "ZTBrixaPreferencesViewControllerTest.moc"
