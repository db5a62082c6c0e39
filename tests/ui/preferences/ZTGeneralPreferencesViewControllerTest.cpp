/*
 * Tests the general preferences pane by loading stored values, working its widgets and reading the
 * shared preferences back. Most check boxes follow one table that says whether the stored flag has
 * the opposite sense and whether a click stores it at once or savePreferences() does. The rounding
 * pop-ups are tested with values they do not offer, which have to fall back to usable ones. The
 * Dock icon box raises a relaunch alert, so its tests replace the quit and relaunch handlers and
 * queue the answer first.
 */
#include "preferences/ZTGeneralPreferencesViewController.h"

#include "core/ZTPreferenceKeys.h"
#include "support/ZTScriptedAlertAnswerer.h"
#include "ztcore/ZTTime.h"

#include <QCheckBox>
#include <QComboBox>

#include <gtest/gtest.h>

namespace {
namespace ZTGeneralPreferencesViewControllerTestFile {

namespace {

namespace Keys = ZTPreferenceKeys;

// One check box and the flag behind it, with the two ways in which the boxes differ from each
// other.
struct CheckBoxCase {
    const char *outlet;
    // The accessor and not the key itself, so building the static table does not fetch a key; that
    // happens when a test calls it.
    const ZTPreferences::Key &(*key)();
    // On when the stored flag is false.
    bool inverted;
    // Stored when clicked rather than by savePreferences().
    bool storedOnClick;
};

// The inverted rows are those whose key begins with "Dont": the box says "show" while the flag
// says "do not show". The seconds and monochrome boxes store at the click, the others wait for the
// save.
const CheckBoxCase kCheckBoxes[] = {
    {"showSecondsButton", &Keys::DontShowSecondsInMenuBar, true, true},
    {"playPrintSoundButton", &Keys::DontPlayPrintSoundWhenShowingLog, true, false},
    {"resetTimerAfterPostingButton", &Keys::ResetTimerUponPosting, false, false},
    {"automaticallyRoundTimeButton", &Keys::AutomaticallyRoundTime, false, false},
    {"useMonochromeColorsButton", &Keys::UseMonochromeColors, false, true},
    {"showPostingConfirmation", &Keys::DontShowPostingConfirmation, true, false},
    {"confirmPostingMessage", &Keys::DontConfirmMessageBeforePosting, true, false},
    {"keepMainWindowAtopButton", &Keys::KeepTimeWindowAboveOtherWindows, false, false},
};

class ZTGeneralPreferencesTest : public ::testing::Test {
protected:
    // A widget that is not found is reported by name, and null is returned.
    template<typename T> T *outlet(const char *name)
    {
        T *widget = m_pane.findChild<T *>(QLatin1String(name));
        EXPECT_NE(widget, nullptr) << name;
        return widget;
    }
    ZTPreferences &preferences() { return ZTPreferences::shared(); }

    ZTGeneralPreferencesViewController m_pane;
};

} // namespace

// Runs each box from both stored values. A click reverses the flag whether or not it is inverted,
// so after the save it is always the opposite of what was stored.
TEST_F(ZTGeneralPreferencesTest, CheckBoxesShowAndStoreTheirFlags)
{
    for (const CheckBoxCase &row : kCheckBoxes) {
        SCOPED_TRACE(row.outlet);
        auto *box = outlet<QCheckBox>(row.outlet);
        for (const bool stored : {false, true}) {
            preferences().setBoolean(stored, row.key());
            m_pane.loadPreferences();
            // The comparison works as an exclusive or. For an inverted row with true stored, true
            // != true is false, so the box has to be unchecked.
            EXPECT_EQ(box->isChecked(), stored != row.inverted) << "stored " << stored;

            box->click();
            if (!row.storedOnClick) {
                EXPECT_EQ(preferences().boolean(row.key()), stored) << "kept until saved";
            } else {
                EXPECT_EQ(preferences().boolean(row.key()), !stored) << "stored when clicked";
            }
            m_pane.savePreferences();
            // For a box that stored its flag at the click, this also shows that the save does not
            // turn it round a second time.
            EXPECT_EQ(preferences().boolean(row.key()), !stored);
        }
    }
}

// A partially checked box is saved as unchecked. For the reset box that means false, but for the
// sound box, whose flag is inverted, off is stored as true.
TEST_F(ZTGeneralPreferencesTest, AMixedCheckBoxCountsAsOff)
{
    auto *reset = outlet<QCheckBox>("resetTimerAfterPostingButton");
    auto *sound = outlet<QCheckBox>("playPrintSoundButton");
    reset->setTristate(true);
    reset->setCheckState(Qt::PartiallyChecked);
    sound->setTristate(true);
    sound->setCheckState(Qt::PartiallyChecked);
    m_pane.savePreferences();
    EXPECT_FALSE(preferences().boolean(Keys::ResetTimerUponPosting()));
    EXPECT_TRUE(preferences().boolean(Keys::DontPlayPrintSoundWhenShowingLog()));
}

// The pop-ups are compared by the data of the current item, not by its position. Directions
// outside the offered ones, 7 and -1, fall back to 1, while an unset one is 0. Lengths that are
// not offered, such as 0, -5 or 7, fall back to 15 minutes.
TEST_F(ZTGeneralPreferencesTest, RoundingPopUpsShowAndStoreTheirTags)
{
    auto *direction = outlet<QComboBox>("timeRoundingDirectionPopUpButton");
    auto *duration = outlet<QComboBox>("timeRoundingDurationPopUpButton");
    const struct {
        const char *name;
        QVariant storedDirection;
        QVariant storedDuration;
        int shownDirection;
        int shownDuration;
    } rows[] = {
        {"stored values", 2, 30, 2, 30},
        {"nearest, one minute", 0, 1, 0, 1},
        {"no direction is the second case", 7, 60, 1, 60},
        {"negative direction", -1, 6, 1, 6},
        // As the posting road reads it: an unset direction is 0. A length of 0
        // would switch rounding off or divide by it.
        {"nothing stored", QVariant(), QVariant(), 0, 15},
        {"zero minutes", 0, 0, 0, 15},
        {"negative minutes", 0, -5, 0, 15},
        {"minutes not offered", 0, 7, 0, 15},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        preferences().setValue(row.storedDirection, Keys::AutomaticRoundingDirection());
        preferences().setValue(row.storedDuration, Keys::AutomaticRoundingDuration());
        m_pane.loadPreferences();
        EXPECT_EQ(direction->currentData().toInt(), row.shownDirection);
        EXPECT_EQ(duration->currentData().toInt(), row.shownDuration);
        // Saved without touching a widget, so the fallback replaces the unusable value in the
        // store: a direction of 7 is 1 from then on.
        m_pane.savePreferences();
        EXPECT_EQ(preferences().integer(Keys::AutomaticRoundingDirection()), row.shownDirection);
        EXPECT_EQ(preferences().integer(Keys::AutomaticRoundingDuration()), row.shownDuration);
    }
}

// With no item selected there is no length to save. The invalid item data would convert to 0, so
// the save has to leave the stored 10 alone.
TEST_F(ZTGeneralPreferencesTest, AnEmptyDurationPopUpStoresNoLength)
{
    preferences().setInteger(10, Keys::AutomaticRoundingDuration());
    m_pane.loadPreferences();
    outlet<QComboBox>("timeRoundingDurationPopUpButton")->setCurrentIndex(-1);
    m_pane.savePreferences();
    EXPECT_EQ(preferences().integer(Keys::AutomaticRoundingDuration()), 10);
}

// The pop-ups follow the box as it is clicked, and are also set right on loading. The flag itself
// is still false after the click, because this box is stored by savePreferences().
TEST_F(ZTGeneralPreferencesTest, RoundingCheckBoxEnablesThePopUpsAtOnce)
{
    auto *rounding = outlet<QCheckBox>("automaticallyRoundTimeButton");
    auto *duration = outlet<QComboBox>("timeRoundingDurationPopUpButton");
    preferences().setBoolean(false, Keys::AutomaticallyRoundTime());
    m_pane.loadPreferences();
    EXPECT_FALSE(duration->isEnabled());
    EXPECT_FALSE(outlet<QComboBox>("timeRoundingDirectionPopUpButton")->isEnabled());

    rounding->click();
    EXPECT_TRUE(duration->isEnabled());
    EXPECT_FALSE(preferences().boolean(Keys::AutomaticallyRoundTime()));
    rounding->click();
    EXPECT_FALSE(duration->isEnabled());
}

TEST_F(ZTGeneralPreferencesTest, DockIconChangeWithoutRelaunchKeepsTheChoice)
{
    int terminated = 0;
    // Replaces the real quit, which would end the test program; here it is merely counted.
    m_pane.setTerminateHandler([&] { ++terminated; });
    int relaunched = 0;
    m_pane.setRelaunchHandler([&] { ++relaunched; });
    m_pane.loadPreferences();
    ZTScriptedAlertAnswerer answerer;
    // Button 1 is "Don't Relaunch". It is queued before the click, since the click is what raises
    // the alert.
    answerer.enqueueButton(1);
    outlet<QCheckBox>("showIconInDockButton")->click();

    // The choice is stored although the relaunch was declined, and takes effect at the next start.
    EXPECT_TRUE(preferences().boolean(Keys::DontShowDockIcon()));
    // Fatal, because the checks below read the first alert.
    ASSERT_EQ(answerer.shownAlerts().size(), 1);
    EXPECT_EQ(answerer.shownAlerts()[0].messageText,
        QStringLiteral("For the changes to take effect, Vek needs to relaunch."));
    EXPECT_EQ(answerer.shownAlerts()[0].informativeText,
        QStringLiteral("You don't need to relaunch now."));
    EXPECT_EQ(answerer.shownAlerts()[0].buttonTitles,
        (QStringList {QStringLiteral("Relaunch"), QStringLiteral("Don't Relaunch")}));
    EXPECT_EQ(terminated, 0);
    EXPECT_EQ(relaunched, 0);
}

// Starts with the icon hidden, so the click asks for it to be shown. Accepting the relaunch also
// has to save the pending edits of the rest of the pane, or they would be lost with the process.
TEST_F(ZTGeneralPreferencesTest, RelaunchSavesQuitsThroughTheNormalPathAndStartsAgain)
{
    // Both handlers write to the same list, which records their order and not just that they ran.
    QStringList steps;
    m_pane.setTerminateHandler([&] { steps.append(QStringLiteral("quit")); });
    m_pane.setRelaunchHandler([&] { steps.append(QStringLiteral("start again")); });
    preferences().setBoolean(true, Keys::DontShowDockIcon());
    m_pane.loadPreferences();
    // An edit that nobody has saved yet; setChecked() does not count as a click.
    outlet<QCheckBox>("resetTimerAfterPostingButton")->setChecked(true);

    ZTScriptedAlertAnswerer answerer;
    answerer.enqueueButton(0);
    outlet<QCheckBox>("showIconInDockButton")->click();

    EXPECT_FALSE(preferences().boolean(Keys::DontShowDockIcon()));
    EXPECT_TRUE(preferences().boolean(Keys::ResetTimerUponPosting())) << "the pane was saved";
    // No alert asks the user to start it by hand: it starts again.
    EXPECT_EQ(answerer.shownAlerts().size(), 1);
    // The new start is arranged before the quit, as a process that has ended could no longer do
    // it.
    EXPECT_EQ(steps, (QStringList {QStringLiteral("start again"), QStringLiteral("quit")}));
}

} // namespace ZTGeneralPreferencesViewControllerTestFile
} // namespace
