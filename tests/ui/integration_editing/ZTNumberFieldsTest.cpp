/*
 * Types good and bad numbers into the number fields of setup forms and preference panes, and
 * checks that each field either stores the number or shows a refusal and leaves the earlier value
 * alone. Both tests run the same typedCases twice through underEachLocale, once per locale. Each
 * case starts by storing a known value and loading it into the field, because only then can a
 * refused text be told from a stored one. Setup forms are checked right after typing, preference
 * panes after savePreferences().
 */
#include "integration_editing/ZTSetupFormFactory.h"
#include "integration_editing/ZTSetupViewWidget.h"

#include "../ZTUITestSupport.h"
#include "core/ZTBrixaIntegration.h"
#include "core/ZTPreferenceKeys.h"
#include "core/integrations/ZTAuthentication.h"
#include "core/integrations/center/ZTIntegrationCenter.h"
#include "preferences/ZTAdvancedPreferencesViewController.h"
#include "preferences/ZTBrixaPreferencesViewController.h"
#include "preferences/ZTNumberTextField.h"
#include "support/ZTGermanLocaleScope.h"
#include "ztcore/ZTPreferences.h"

#include <QAction>
#include <QLabel>
#include <QLineEdit>

#include <gtest/gtest.h>

#include <optional>

namespace {
namespace ZTNumberFieldsTestFile {

namespace {

// What a number field makes of the text, under the C and a German locale:
// the number, or nothing when the text is to be refused.
struct TypedCase {
    const char *typed;
    // Empty when the text is to be refused, which differs from 0.0, the number that an emptied
    // field means.
    std::optional<double> c;
    std::optional<double> german;
};

// The comma is a decimal sign only in German, while the point is taken under both locales. A space
// between digits and trailing letters are refused under both.
const TypedCase typedCases[] = {
    {"12,5", std::nullopt, 12.5},
    {"12.5", 12.5, 12.5},
    {"1 000", std::nullopt, std::nullopt},
    {"12abc", std::nullopt, std::nullopt},
    {"", 0.0, 0.0},
};

// Runs the check under the C locale, then under a German one.
void underEachLocale(const std::function<void(bool german)> &check)
{
    {
        SCOPED_TRACE("C locale");
        // A default-constructed QLocale is a copy of the current default, so it has to be made
        // before setDefault(). A failed ASSERT in the check returns from the check only, so the
        // default is still put back.
        const QLocale previous;
        QLocale::setDefault(QLocale::c());
        check(false);
        QLocale::setDefault(previous);
    }
    SCOPED_TRACE("German locale");
    // Stays in scope until the function returns, so it covers the whole second check.
    const ZTGermanLocaleScope german;
    ASSERT_TRUE(german.isSet());
    check(true);
}

// Types the text over the field's, key by key, as a user does.
void typeOver(QLineEdit &edit, const QString &text)
{
    // Typing replaces the selected text. Empty text has no keys to type and would leave the old
    // value standing, hence the Backspace on the selection.
    edit.setFocus();
    edit.selectAll();
    if (text.isEmpty())
        ZTPressKey(edit, Qt::Key_Backspace);
    else
        ZTTypeText(edit, text);
    // Refused text has to reach the field too: one that swallowed the letters of "12abc" would
    // fail here.
    EXPECT_EQ(edit.text(), text);
}

// A form's key belongs to the integration or, failing that, to its authentication. Without an
// authentication the result is an invalid QVariant, which equals no expected number.
QVariant ownerValue(ZTIntegration &integration, const QString &key)
{
    if (integration.boundKeys().contains(key))
        return integration.valueForKey(key);
    const auto credential = integration.authentication();
    return credential ? credential->valueForKey(key) : QVariant();
}

// Looks for the owner in the same order as ownerValue(), so a value set here is read back from the
// same object. Does nothing if the key is not bound and there is no authentication.
void setOwnerValue(ZTIntegration &integration, const QString &key, const QVariant &value)
{
    if (integration.boundKeys().contains(key))
        integration.setValueForKey(key, value);
    else if (const auto credential = integration.authentication())
        credential->setValueForKey(key, value);
}

// The sign a setup form's number field shows when it refuses its text.
const QAction *refusal(const QLineEdit &edit)
{
    // A sign that exists but is hidden counts as no refusal, so callers need only compare with
    // nullptr.
    const auto *sign = edit.findChild<QAction *>(QStringLiteral("numberRefusal"));
    return sign && sign->isVisible() ? sign : nullptr;
}

} // namespace

TEST(ZTNumberFields, EverySetupFormNumberFieldStoresWhatItShowsOrSaysNo)
{
    // Counts fields over both locale passes, so a field present in both counts twice. It keeps the
    // test from passing when the filters below skip everything.
    int fields = 0;
    underEachLocale([&](bool german) {
        for (const auto &service : ZTIntegrationCenter::shared().availableIntegrationClasses()) {
            // The UI tests' own stand-in has no forms.
            if (service.members.integrationIdentifier().startsWith(
                    QLatin1String("com.quorvane.vek.test.")))
                continue;
            const ZTIntegrationPtr account =
                ZTIntegration::newIntegrationOfClass(service.storedName);
            if (!ZTSetupViewWidget::missingForms(*account).isEmpty())
                continue;
            ZTSetupViewWidget form(account);
            for (const QString &key : form.fieldKeys()) {
                auto *edit = qobject_cast<QLineEdit *>(form.fieldForKey(key));
                // The cast drops controls that are not line edits, the property picks the number
                // fields among the rest, and read-only fields cannot be typed into.
                if (!edit || !edit->property(ZTSetupFormFactory::numberFieldProperty).toBool()
                    || edit->isReadOnly())
                    continue;
                SCOPED_TRACE(QString(service.storedName + u' ' + key).toStdString());
                ++fields;
                for (const TypedCase &typed : typedCases) {
                    SCOPED_TRACE(typed.typed);
                    // 7 is none of the numbers the cases can store (12.5 and 0), so finding it
                    // afterwards means that nothing was stored. The value goes straight to its
                    // owner, and reloadValues() then brings it into the field.
                    setOwnerValue(*account, key, 7.0);
                    form.reloadValues();
                    typeOver(*edit, QString::fromUtf8(typed.typed));
                    const std::optional<double> expected = german ? typed.german : typed.c;
                    if (expected) {
                        EXPECT_EQ(ownerValue(*account, key), QVariant(*expected));
                        EXPECT_EQ(refusal(*edit), nullptr);
                    } else {
                        // The text arrives key by key, and "12" on the way to "12abc" is a number
                        // in itself. The earlier 7 must be back once the whole text is refused,
                        // not the 12.
                        EXPECT_EQ(ownerValue(*account, key), QVariant(7.0));
                        const QAction *sign = refusal(*edit);
                        ASSERT_NE(sign, nullptr);
                        EXPECT_EQ(sign->toolTip(), QStringLiteral("Enter a number."));
                    }
                    // Stored or refused, the text stays as typed: "12.5" is not rewritten with a
                    // comma under the German locale.
                    EXPECT_EQ(edit->text(), QString::fromUtf8(typed.typed));
                }
                // Filled again, the field shows what is stored and no refusal.
                typeOver(*edit, QStringLiteral("12abc"));
                form.reloadValues();
                // The last case emptied the field and so stored 0, yet 7 is expected: refused text
                // brings back the value the form was last filled with, not the last one typed.
                EXPECT_EQ(edit->text(), QStringLiteral("7"));
                EXPECT_EQ(refusal(*edit), nullptr);
            }
        }
    });
    // Zoho's rate, Kashflow's two and the hour price forms at least, twice.
    EXPECT_GE(fields, 8);
}

TEST(ZTNumberFields, ThePreferenceNumberFieldsStoreWhatTheyShowOrSayNo)
{
    namespace Keys = ZTPreferenceKeys;
    // Declared before the pane, which is given its address, so that it is destroyed after it.
    ZTBrixaIntegration brixa;
    ZTBrixaPreferencesViewController brixaPane(&brixa);
    ZTAdvancedPreferencesViewController advancedPane;
    ZTPreferences &preferences = ZTPreferences::shared();

    // One preference field: the pane it is on, its object name, how to store and read its
    // preference, the value stored before typing, and which parsed numbers it takes.
    struct Field {
        ZTPreferencePaneViewController *pane;
        const char *name;
        std::function<void()> storeEarlier;
        std::function<QVariant()> stored;
        QVariant earlier;
        std::function<bool(double)> accepts;
    };
    // The hour rate takes 0 and above, so 12.5 and 0 are both stored. The two intervals are
    // expected to refuse both numbers, so for them each case must leave 300 or 900 in place.
    const Field fields[] = {
        {&brixaPane, "brixaHourRateTextField",
            [&] { preferences.setValue(50.0, Keys::HourPrice()); },
            [&] { return preferences.value(Keys::HourPrice()); }, 50.0,
            [](double price) { return price >= 0; }},
        {&advancedPane, "idleTimeIntervalTextField",
            [&] { preferences.setInteger(300, Keys::IdleTimeDuration()); },
            [&] { return QVariant(preferences.integer(Keys::IdleTimeDuration())); }, qint64(300),
            [](double) { return false; }},
        {&advancedPane, "syncTimeIntervalTextField",
            [&] { preferences.setInteger(900, Keys::IntegrationCenterSyncPeriod()); },
            [&] { return QVariant(preferences.integer(Keys::IntegrationCenterSyncPeriod())); },
            qint64(900), [](double) { return false; }},
    };
    underEachLocale([&](bool german) {
        for (const Field &field : fields) {
            SCOPED_TRACE(field.name);
            auto *edit = field.pane->findChild<ZTNumberTextField *>(QLatin1String(field.name));
            ASSERT_NE(edit, nullptr);
            for (const TypedCase &typed : typedCases) {
                SCOPED_TRACE(typed.typed);
                // The order matters: the earlier value is stored, loaded into the pane, typed
                // over, and only then saved.
                field.storeEarlier();
                field.pane->loadPreferences();
                typeOver(*edit, QString::fromUtf8(typed.typed));
                field.pane->savePreferences();
                const std::optional<double> number = german ? typed.german : typed.c;
                // accepts() is asked only when the text is a number at all. "12,5" as the hour
                // rate is no number under the C locale, so 50 stays; under the German one it is
                // stored as 12.5.
                if (number && field.accepts(*number)) {
                    // isHidden() tells whether the label itself is hidden. isVisible() would also
                    // depend on its parents being shown, and the test shows no window.
                    EXPECT_TRUE(edit->hintLabel()->isHidden());
                    EXPECT_EQ(field.stored(), QVariant(*number));
                } else {
                    EXPECT_FALSE(edit->hintLabel()->isHidden());
                    EXPECT_FALSE(edit->hintLabel()->text().isEmpty());
                    EXPECT_EQ(field.stored(), field.earlier);
                }
            }
        }
    });
}

} // namespace ZTNumberFieldsTestFile
} // namespace
