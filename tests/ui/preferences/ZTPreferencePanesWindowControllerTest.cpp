#include "preferences/ZTPreferencePanesWindowController.h"

#include "preferences/ZTPreferencePaneViewController.h"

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
    QStringList takeJournal() { return std::exchange(m_journal, {}); }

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
    EXPECT_EQ(titles, (QStringList {"General", "Keys", "---", "Advanced"}));
    EXPECT_EQ(m_window.selectedPane(), m_general);
    EXPECT_TRUE(takeJournal().isEmpty()) << "nothing is loaded while hidden";
}

TEST_F(ZTPreferencePanesWindowTest, PanesLoadWhenShownAndSaveOnSwitchAndClose)
{
    m_window.showWindow();
    EXPECT_EQ(takeJournal(), QStringList {"load General"});

    m_window.toolbar()->actions().at(3)->trigger();
    EXPECT_EQ(takeJournal(), (QStringList {"save General", "load Advanced"}));
    EXPECT_EQ(m_window.selectedPane(), m_advanced);
    EXPECT_EQ(m_window.windowTitle(), QStringLiteral("Advanced"));

    m_window.selectPane(m_advanced);
    EXPECT_TRUE(takeJournal().isEmpty());

    m_window.close();
    EXPECT_EQ(takeJournal(), QStringList {"save Advanced"});

    m_window.showWindow();
    EXPECT_EQ(takeJournal(), QStringList {"load Advanced"});
    m_window.reject();
    EXPECT_EQ(takeJournal(), QStringList {"save Advanced"});
}

TEST_F(ZTPreferencePanesWindowTest, SwitchingWhileHiddenLoadsNothing)
{
    m_window.selectPane(m_keys);
    EXPECT_TRUE(takeJournal().isEmpty());
    m_window.showWindow();
    EXPECT_EQ(takeJournal(), QStringList {"load Keys"});
}

TEST_F(ZTPreferencePanesWindowTest, QuittingSavesThePaneInView)
{
    m_window.showWindow();
    takeJournal();
    // As QCoreApplication::exec() does on its way out.
    QMetaObject::invokeMethod(qApp, "aboutToQuit", Qt::DirectConnection);
    EXPECT_EQ(takeJournal(), QStringList {"save General"});
}

} // namespace ZTPreferencePanesWindowControllerTestFile
} // namespace
