/*
 * Drives the setup forms of two issue trackers through their controls and reads each result back
 * from the account. For each case a factory makes an account, a form is opened on it, the mode and
 * the flags are changed, and a second form on the same account must show the change. One key names
 * both the control in the form and the value in the account.
 */
#include "integration_editing/ZTSetupViewWidget.h"

#include "core/integrations/address_based/JIRA/ZTJIRAIntegration.h"
#include "core/integrations/address_based/Redmine/ZTRedmineIntegration.h"
#include "ui/ZTUITestSupport.h"

#include <QCheckBox>
#include <QComboBox>

#include <gtest/gtest.h>

namespace {
namespace ZTIssueTrackerFormsTestFile {

namespace {

struct FormCase {
    const char *what;
    std::function<ZTIntegrationPtr()> make;
    // The mode a new account starts in, as the index of the choice.
    int firstMode;
    // Keys of the flags, each expected to have a checkbox in the form.
    QStringList checkboxes;
};

QList<FormCase> formCases()
{
    return {
        {"JIRA", [] { return std::make_shared<ZTJIRAIntegration>(); }, 1,
            {QStringLiteral("includesUnassignedIssues"), QStringLiteral("ignoresSessionCookies")}},
        {"Redmine", [] { return std::make_shared<ZTRedmineIntegration>(); }, 0,
            {QStringLiteral("onlySynchronizesTasksAssignedToMe"),
                QStringLiteral("askForActivityBeforePosting")}},
    };
}

} // namespace

TEST(ZTIssueTrackerFormsTest, theModeChoiceAndTheFlagsEditTheAccount)
{
    for (const FormCase &c : formCases()) {
        SCOPED_TRACE(c.what);
        const ZTIntegrationPtr account = c.make();
        ZTSetupViewWidget form(account);

        auto *mode =
            qobject_cast<QComboBox *>(form.fieldForKey(QStringLiteral("synchronizationType")));
        ASSERT_TRUE(mode);
        EXPECT_EQ(mode->count(), 2);
        EXPECT_EQ(mode->currentIndex(), c.firstMode);
        // The other mode, picked from the keyboard as a user would.
        ZTPressKey(*mode, c.firstMode == 0 ? Qt::Key_Down : Qt::Key_Up);
        // 1 - firstMode is the other of the two modes: from 1 the Up key leads to 0, from 0 the
        // Down key leads to 1.
        EXPECT_EQ(account->valueForKey(QStringLiteral("synchronizationType")),
            QVariant(qint64(1 - c.firstMode)));

        for (const QString &key : c.checkboxes) {
            auto *box = qobject_cast<QCheckBox *>(form.fieldForKey(key));
            ASSERT_TRUE(box) << key.toStdString();
            // Read from the account, not from the table, so the test holds whichever way a flag
            // starts.
            const bool before = account->valueForKey(key).toBool();
            EXPECT_EQ(box->isChecked(), before) << key.toStdString();
            box->click();
            EXPECT_EQ(account->valueForKey(key).toBool(), !before) << key.toStdString();
        }

        // A form opened on the changed account shows what it holds.
        ZTSetupViewWidget reopened(account);
        EXPECT_EQ(
            qobject_cast<QComboBox *>(reopened.fieldForKey(QStringLiteral("synchronizationType")))
                ->currentIndex(),
            1 - c.firstMode);
    }
}

} // namespace ZTIssueTrackerFormsTestFile
} // namespace
