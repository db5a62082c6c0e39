#include "preferences/ZTPreferencePanesWindowController.h"

#include "core/ZTPreferenceKeys.h"
#include "preferences/ZTAdvancedPreferencesViewController.h"
#include "preferences/ZTNumberTextField.h"
#include "preferences/ZTPreferencePaneViewController.h"
#include "support/ZTScriptedAlertAnswerer.h"
#include "ztcore/ZTPreferences.h"

#include <QAction>
#include <QApplication>
#include <QStringList>
#include <QToolBar>

#include <gtest/gtest.h>

namespace {
namespace ZTPreferencePanesWindowControllerTestFile {

namespace {

// Records the window's calls into a shared journal.
class JournalPane : public ZTPreferencePaneViewController {
public:
    JournalPane(const QString &name, QStringList &journal)
        : ZTPreferencePaneViewController(name)
        , m_journal(journal)
    {
    }
    QIcon paneIcon() const override { return {}; }
    QString paneName() const override { return nibName(); }
    void loadPreferences() override { m_journal.append(QStringLiteral("load ") + nibName()); }
    void savePreferences() override { m_journal.append(QStringLiteral("save ") + nibName()); }

private:
    // Held by reference, so the list must outlive the pane.
    QStringList &m_journal;
};

class ZTPreferencePanesWindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_general = new JournalPane(QStringLiteral("General"), m_journal);
        m_keys = new JournalPane(QStringLiteral("Keys"), m_journal);
        m_advanced = new JournalPane(QStringLiteral("Advanced"), m_journal);
        m_window.setPreferencePaneSections({ZTPreferencePanesSection({m_general, m_keys}),
            ZTPreferencePanesSection({m_advanced})});
    }
    // Hands over the entries and leaves the journal empty, so the next expectation sees only later
    // calls.
    QStringList takeJournal() { return std::exchange(m_journal, {}); }

    // Declared ahead of the window and therefore destroyed after it, so a pane called while the
    // window goes down still has a list to write to.
    QStringList m_journal;
    ZTPreferencePanesWindowController m_window;
    JournalPane *m_general = nullptr;
    JournalPane *m_keys = nullptr;
    JournalPane *m_advanced = nullptr;
};

} // namespace

TEST_F(ZTPreferencePanesWindowTest, ToolbarHoldsTheSectionsApart)
{
    QStringList titles;
    for (QAction *action : m_window.toolbar()->actions())
        titles.append(action->isSeparator() ? QStringLiteral("---") : action->text());
    // Two sections give one separator, between them and not at the ends. It takes index 2 in the
    // action list, which puts Advanced at 3.
    EXPECT_EQ(titles, (QStringList {"General", "Keys", "---", "Advanced"}));
    EXPECT_EQ(m_window.selectedPane(), m_general);
    EXPECT_TRUE(takeJournal().isEmpty()) << "nothing is loaded while hidden";
}

TEST_F(ZTPreferencePanesWindowTest, PanesLoadWhenShownAndSaveOnSwitchAndClose)
{
    m_window.showWindow();
    EXPECT_EQ(takeJournal(), QStringList {"load General"});

    // The separator counts as an action, so the third pane is at index 3.
    m_window.toolbar()->actions().at(3)->trigger();
    EXPECT_EQ(takeJournal(), (QStringList {"save General", "load Advanced"}));
    EXPECT_EQ(m_window.selectedPane(), m_advanced);
    EXPECT_EQ(m_window.windowTitle(), QStringLiteral("Advanced"));

    // Choosing the pane already in view neither saves nor reloads it, so edits in progress would
    // not be overwritten by a load.
    m_window.selectPane(m_advanced);
    EXPECT_TRUE(takeJournal().isEmpty());

    m_window.close();
    EXPECT_EQ(takeJournal(), QStringList {"save Advanced"});

    // The selection survives closing, but the pane is loaded afresh each time the window appears.
    m_window.showWindow();
    EXPECT_EQ(takeJournal(), QStringList {"load Advanced"});
    // A Qt dialog answers Escape with reject(). That way out must save the pane once, just as
    // close() does.
    m_window.reject();
    EXPECT_EQ(takeJournal(), QStringList {"save Advanced"});
}

TEST_F(ZTPreferencePanesWindowTest, SwitchingWhileHiddenLoadsNothing)
{
    // The choice is remembered for the next showing. General is not saved either, as it was never
    // loaded.
    m_window.selectPane(m_keys);
    EXPECT_TRUE(takeJournal().isEmpty());
    m_window.showWindow();
    EXPECT_EQ(takeJournal(), QStringList {"load Keys"});
}

TEST_F(ZTPreferencePanesWindowTest, QuittingSavesThePaneInView)
{
    m_window.showWindow();
    // Drops the entry for loading General, so that only the save on quitting is left to compare.
    takeJournal();
    // As QCoreApplication::exec() does on its way out.
    QMetaObject::invokeMethod(qApp, "aboutToQuit", Qt::DirectConnection);
    EXPECT_EQ(takeJournal(), QStringList {"save General"});
}

TEST(ZTPreferencePanesWindowValues, ClosingWithARefusedNumberSaysItWasNotKept)
{
    // 600.9 is refused outright and not cut to 600, so the earlier 300 stays and the user is told.
    // 600 lies within 60 to 86400 and replaces it without an alert.
    const struct {
        const char *typed;
        qint64 stored;
        bool told;
    } rows[] = {
        {"600.9", 300, true},
        {"600", 600, false},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.typed);
        ZTPreferences &preferences = ZTPreferences::shared();
        // The preferences are shared between rows, so each row starts from 300 again. Otherwise
        // the outcome of one would show through in the next.
        preferences.setInteger(300, ZTPreferenceKeys::IdleTimeDuration());
        ZTPreferencePanesWindowController window;
        auto *pane = new ZTAdvancedPreferencesViewController;
        window.setPreferencePaneSections({ZTPreferencePanesSection({pane})});
        window.showWindow();
        auto *idle =
            pane->findChild<ZTNumberTextField *>(QStringLiteral("idleTimeIntervalTextField"));
        ASSERT_NE(idle, nullptr);
        idle->setText(QLatin1String(row.typed));

        // The alert comes up inside close(), so its answer has to be queued beforehand. The
        // accepted row queues none, as none should be asked for.
        ZTScriptedAlertAnswerer answerer;
        if (row.told)
            answerer.enqueueButton(0);
        window.close();
        EXPECT_EQ(preferences.integer(ZTPreferenceKeys::IdleTimeDuration()), row.stored);
        ASSERT_EQ(answerer.shownAlerts().size(), row.told ? 1 : 0);
        if (row.told) {
            EXPECT_EQ(answerer.shownAlerts()[0].messageText,
                QStringLiteral("The value \"600.9\" was not kept."));
            EXPECT_EQ(answerer.shownAlerts()[0].informativeText,
                QStringLiteral("Enter 0 (off) or 60 to 86400 seconds."));
        }
    }
}

} // namespace ZTPreferencePanesWindowControllerTestFile
} // namespace
