/*
 * Checks the advanced preferences pane through its widgets, which are found by object name. The
 * usual path is to write a value to the shared ZTPreferences, call loadPreferences(), change a
 * widget, call savePreferences() and read the value back. The debug log switch and the cookie
 * button act at once, without a save. The idle and sync fields get the closest look, since they
 * take different ranges and the idle time has two units.
 */
#include "preferences/ZTAdvancedPreferencesViewController.h"

#include "core/ZTPreferenceKeys.h"
#include "preferences/ZTNumberTextField.h"
#include "ztcore/ZTAppSetup.h"
#include "ztcore/ZTCookieStore.h"
#include "ztcore/ZTLog.h"

#include <QCheckBox>
#include <QLabel>

#include <gtest/gtest.h>

#include <optional>

namespace {
namespace ZTAdvancedPreferencesViewControllerTestFile {

namespace {

namespace Keys = ZTPreferenceKeys;

class ZTAdvancedPreferencesTest : public ::testing::Test {
protected:
    // The testing mode is shared by the whole process and the idle time test switches it off, so
    // it is put back after every test here.
    void TearDown() override { ZTAppSetup::setTestingMode(true); }

    // Reports a missing widget by its name and then returns null. EXPECT is used because a fatal
    // ASSERT may stand only in a function that returns void.
    template<typename T> T *outlet(const char *name)
    {
        T *widget = m_pane.findChild<T *>(QLatin1String(name));
        EXPECT_NE(widget, nullptr) << name;
        return widget;
    }
    ZTNumberTextField *idleField()
    {
        return outlet<ZTNumberTextField>("idleTimeIntervalTextField");
    }
    ZTNumberTextField *syncField()
    {
        return outlet<ZTNumberTextField>("syncTimeIntervalTextField");
    }
    ZTPreferences &preferences() { return ZTPreferences::shared(); }

    ZTAdvancedPreferencesViewController m_pane;
};

} // namespace

// Each flag is tried from both values. With false stored the box loads unchecked, the click checks
// it, the store still says false, and true arrives with savePreferences().
TEST_F(ZTAdvancedPreferencesTest, CheckBoxesShowAndStoreTheirFlags)
{
    const struct {
        const char *outlet;
        // Points to the function that returns the key, so the key is fetched when the row runs.
        const ZTPreferences::Key &(*key)();
    } rows[] = {
        {"postTimeOnTimerStopButton", &Keys::AutomaticallyPostTimeAfterStoppingTimer},
        {"warnAboutUnpostedTimeBeforeQuittingButton", &Keys::WarnAboutUnpostedTimes},
        {"silenceSyncErrorsButton", &Keys::SilenceSyncErrors},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.outlet);
        for (const bool stored : {false, true}) {
            preferences().setBoolean(stored, row.key());
            m_pane.loadPreferences();
            auto *box = outlet<QCheckBox>(row.outlet);
            EXPECT_EQ(box->isChecked(), stored);
            box->click();
            EXPECT_EQ(preferences().boolean(row.key()), stored);
            m_pane.savePreferences();
            EXPECT_EQ(preferences().boolean(row.key()), !stored);
        }
    }
}

// A stored idle time below 60 is taken as minutes and shown in seconds: 5 becomes 300 and 59
// becomes 3540. From 60 on the number is already in seconds, so 60 stays 60. Testing mode switches
// the conversion off and shows 5 as 5.
TEST_F(ZTAdvancedPreferencesTest, IdleTimeBelowSixtyIsShownInSeconds)
{
    const struct {
        QVariant stored;
        bool testingMode;
        const char *shown;
    } rows[] = {
        {QVariant(), false, "300"},
        {5, false, "300"},
        {5, true, "5"},
        {59, false, "3540"},
        {60, false, "60"},
        {0, false, "0"},
        {1800, false, "1800"},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.stored.toString().toStdString() + (row.testingMode ? " testing" : ""));
        // Has to be set before loadPreferences(), which is where the stored number is converted.
        ZTAppSetup::setTestingMode(row.testingMode);
        preferences().setValue(row.stored, Keys::IdleTimeDuration());
        m_pane.loadPreferences();
        EXPECT_EQ(idleField()->text(), QLatin1String(row.shown));
    }
    // Saving unchanged keeps the threshold: five minutes become 300 seconds.
    ZTAppSetup::setTestingMode(false);
    preferences().setInteger(5, Keys::IdleTimeDuration());
    m_pane.loadPreferences();
    m_pane.savePreferences();
    // The converted number is what gets stored. As 300 is not below 60, the next load takes it as
    // seconds and does not multiply it again.
    EXPECT_EQ(preferences().integer(Keys::IdleTimeDuration()), 300);
}

// The same text goes into both fields, and an empty optional means that the field refuses it. Idle
// takes 0 or 60 to 86400; 59 is refused, and if stored it would be read back as 59 minutes. Sync
// refuses 299, takes 300 and also takes 86401. A fraction splits them as well: for 600.9 idle
// refuses, while sync stores 600.
TEST_F(ZTAdvancedPreferencesTest, FieldsStoreOnlyAcceptedNumbers)
{
    // Stored before: idle 300, sync 3600. A refused text keeps them and shows the hint.
    const struct {
        const char *typed;
        std::optional<qint64> idle;
        std::optional<qint64> sync;
    } rows[] = {
        {"600", 600, 600},
        {" 900 ", 900, 900},
        {"0", 0, {}},
        {"60", 60, {}},
        {"86400", 86400, 86400},
        {"86401", {}, 86401},
        {"59", {}, {}},
        {"299", 299, {}},
        {"300", 300, 300},
        {"600.9", {}, 600},
        {"-600", {}, {}},
        {"nan", {}, {}},
        {"inf", {}, {}},
        {"-inf", {}, {}},
        {"1e400", {}, {}},
        {"12abc", {}, {}},
        {"", {}, {}},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.typed);
        // Both values are reset for each row, so a number kept after a refusal can be told from
        // one left by the row before.
        preferences().setInteger(300, Keys::IdleTimeDuration());
        preferences().setInteger(3600, Keys::IntegrationCenterSyncPeriod());
        m_pane.loadPreferences();
        // The previous row may have left a hint showing; loading a valid value has to hide it
        // again.
        EXPECT_TRUE(idleField()->hintLabel()->isHidden());
        EXPECT_TRUE(syncField()->hintLabel()->isHidden());
        idleField()->setText(QLatin1String(row.typed));
        syncField()->setText(QLatin1String(row.typed));
        // Read before the save: the hint follows the text as it is set, not the attempt to store
        // it.
        EXPECT_EQ(idleField()->hintLabel()->isHidden(), row.idle.has_value());
        EXPECT_EQ(syncField()->hintLabel()->isHidden(), row.sync.has_value());
        m_pane.savePreferences();
        EXPECT_EQ(preferences().integer(Keys::IdleTimeDuration()), row.idle.value_or(300));
        EXPECT_EQ(
            preferences().integer(Keys::IntegrationCenterSyncPeriod()), row.sync.value_or(3600));
    }
}

// The sync period has no second unit. A stored 120 is shown as 120, neither multiplied nor raised,
// although the field would refuse the same number when typed.
TEST_F(ZTAdvancedPreferencesTest, SyncPeriodIsShownAsStored)
{
    m_pane.loadPreferences();
    EXPECT_EQ(syncField()->text(), QStringLiteral("3600"));
    preferences().setInteger(120, Keys::IntegrationCenterSyncPeriod());
    m_pane.loadPreferences();
    EXPECT_EQ(syncField()->text(), QStringLiteral("120"));
}

TEST_F(ZTAdvancedPreferencesTest, ClearCookiesEmptiesTheStore)
{
    // A cookie in the tab-separated Netscape file format: domain, subdomain flag, path, secure
    // flag, expiry, name and value.
    ZTCookieStore::addCookies({QByteArray("example.com\tFALSE\t/\tFALSE\t0\tsession\tabc")});
    // Without this check the test would also pass if the cookie had never been stored.
    ASSERT_FALSE(ZTCookieStore::allCookies().isEmpty());
    m_pane.clearCookies();
    EXPECT_TRUE(ZTCookieStore::allCookies().isEmpty());
}

TEST_F(ZTAdvancedPreferencesTest, ThePaneCarriesTheDebugLogSwitch)
{
    // The failure alert sends the user here to turn the debug log on.
    auto *box = outlet<QCheckBox>("debugLoggingButton");
    ASSERT_NE(box, nullptr);
    // The box is set from the state of ZTDebugLog on loading, and a click changes that state at
    // once, with no savePreferences() in between.
    for (const bool enabled : {true, false}) {
        ZTDebugLog::setEnabled(enabled);
        m_pane.loadPreferences();
        EXPECT_EQ(box->isChecked(), enabled);
        box->click();
        EXPECT_EQ(ZTDebugLog::isEnabled(), !enabled);
    }
    // The last round ends with the log switched on by the click, and the switch is shared with the
    // tests that follow.
    ZTDebugLog::setEnabled(false);
}

} // namespace ZTAdvancedPreferencesViewControllerTestFile
} // namespace
