/*
 * Checks how the launched program puts together its preferences window and its hand-off of time to
 * Brixa. Some tests go through the main window, the delegate and the menus, and look at which
 * panes appear and when the window is made; the others look for the Brixa item in the menus and
 * follow it to the URL it opens. The integration, the menus and the preferences are shared objects
 * that outlast a test, so tests that replace the installation lookup put the default back at the
 * end.
 */
#include "preferences/ZTVekPreferencePanes.h"

#include "../ZTUITestSupport.h"
#include "core/ZTBrixaIntegration.h"
#include "core/ZTMenuManager.h"
#include "core/ZTPreferenceKeys.h"
#include "core/integrations/center/ZTIntegrationCenter.h"
#include "core/log_entries/ZTTimeLogEntry.h"
#include "preferences/ZTPreferencePaneViewController.h"
#include "preferences/ZTPreferencePanesWindowController.h"
#include "ui/ZTVekAppDelegate.h"
#include "ui/ZTVekMainWindow.h"
#include "ui_elements/ZTActionPopUpButton.h"
#include "ztcore/ZTMenu.h"
#include "ztcore/ZTMenuItem.h"
#include "ztcore/ZTUserDefaults.h"

#include <QAction>
#include <QApplication>
#include <QDesktopServices>
#include <QMenu>
#include <QToolBar>

#include <gtest/gtest.h>

namespace {
namespace ZTVekPreferencePanesTestFile {

namespace {

// Stands in for the desktop's handler of Brixa's scheme.
class BrixaCatcher : public QObject {
    Q_OBJECT

public:
    // Qt calls the handler by the method name given as a string, so "open" must stay a slot of
    // that name taking one QUrl. This is why the class needs Q_OBJECT and the file includes its
    // moc output at the end.
    BrixaCatcher() { QDesktopServices::setUrlHandler(QStringLiteral("brixa"), this, "open"); }
    // The handler is registered for the whole process, so it is withdrawn before the object it
    // points to goes away.
    ~BrixaCatcher() override { QDesktopServices::unsetUrlHandler(QStringLiteral("brixa")); }

    QList<QUrl> opened;

public slots:
    void open(const QUrl &url) { opened.append(url); }
};

// Ends in the single ellipsis character, unlike "Preferences...", which is spelt with three full
// stops. Lookups by title need the matching form.
const QString kBrixaItem = QStringLiteral("Send Time to Brixa 2\u2026");

// A second launch: the release notes seen, Brixa 2.3 installed and a project
// current from the run before.
ZTBrixaIntegration &prepareALaunchWithBrixa()
{
    ZTUserDefaults::standard().setValue(QStringLiteral("ZTReleaseNotes847"), true);
    ZTBrixaIntegration &brixa = ZTBrixaIntegration::sharedIntegration();
    // This replaces the lookup on the shared integration, so the calling test has to restore the
    // default when it is done.
    brixa.setInstallationLookup([] {
        return std::optional(ZTBrixaIntegration::Installation {
            QStringLiteral("brixa.desktop"), QStringLiteral("2.3")});
    });
    // The project is made current before any window or delegate exists, so a launch that follows
    // finds it already chosen and sees no change of project.
    ZTIntegrationCenter::shared().setCurrentProject(
        ZTProjectAt(ZTAddTestAccount(QStringLiteral("Client"), {QStringLiteral("Website")}),
            QStringLiteral("Website")));
    return brixa;
}

} // namespace

TEST(ZTVekPreferencePanes, ThePreferencesItemShowsTheFourPanesInTheirSections)
{
    ZTVekMainWindow window;
    ZTVekAppDelegate delegate(&window);
    delegate.awakeFromNib();
    const auto menu = ZTMenuManager::shared().applicationMenu({true, true, true, true});
    const auto item = menu->itemWithTitle(QStringLiteral("Preferences..."));
    ASSERT_NE(item, nullptr);
    // Performing the item takes the same route as a user's choice, from the menu to the shared
    // window.
    item->perform();

    ZTPreferencePanesWindowController &preferences =
        ZTPreferencePanesWindowController::sharedController();
    EXPECT_TRUE(preferences.isVisible());
    QStringList titles;
    for (QAction *action : preferences.toolbar()->actions())
        titles.append(action->isSeparator() ? QStringLiteral("---") : action->text());
    EXPECT_EQ(titles,
        (QStringList {QStringLiteral("General"), QStringLiteral("Keyboard Shortcuts"),
            QStringLiteral("Brixa Integration"), QStringLiteral("---"),
            QStringLiteral("Advanced")}));
    ASSERT_NE(preferences.selectedPane(), nullptr);
    EXPECT_EQ(preferences.selectedPane()->paneName(), QStringLiteral("General"));

    // A second choice brings the same window back with the same panes.
    preferences.close();
    // The item is performed a second time to show that panes are not added again: the count stays
    // at four.
    item->perform();
    EXPECT_TRUE(preferences.isVisible());
    EXPECT_EQ(preferences.panes().size(), 4);
    preferences.close();
}

// Start-up has no use for the preferences window: it and its panes are made
// when first shown, while the Brixa hand-off is offered from the launch on.
TEST(ZTVekPreferencePanes, TheWindowIsMadeWhenFirstShownNotAtLaunch)
{
    // Counts hidden windows too, as topLevelWidgets() lists them as well. A count of 0 therefore
    // means that the window was not made, not merely that it is out of sight. Each successful cast
    // adds one.
    const auto preferencesWindows = [] {
        int count = 0;
        for (QWidget *widget : QApplication::topLevelWidgets())
            count += qobject_cast<ZTPreferencePanesWindowController *>(widget) != nullptr;
        return count;
    };
    ZTBrixaIntegration &brixa = prepareALaunchWithBrixa();

    ZTVekMainWindow window;
    ZTVekAppDelegate delegate(&window);
    delegate.awakeFromNib();
    delegate.applicationDidFinishLaunching();
    EXPECT_EQ(preferencesWindows(), 0);
    // The hand-off must be on offer already while the count of preferences windows is still 0, so
    // it can't depend on the Brixa pane having been made.
    EXPECT_NE(ZTMenuManager::shared().actionMenu()->itemWithTitle(kBrixaItem), nullptr);

    delegate.showPreferences();
    EXPECT_EQ(preferencesWindows(), 1);
    // Asked for only after the count, so that this call can't be what brought the counted window
    // into being.
    ZTPreferencePanesWindowController &preferences =
        ZTPreferencePanesWindowController::sharedController();
    EXPECT_TRUE(preferences.isVisible());
    EXPECT_EQ(preferences.panes().size(), 4);
    preferences.close();
    // Closing keeps the window, so showing it again must leave both counts as they were.
    delegate.showPreferences();
    EXPECT_EQ(preferencesWindows(), 1);
    EXPECT_EQ(preferences.panes().size(), 4);
    preferences.close();
    brixa.setInstallationLookup(&ZTBrixaIntegration::defaultInstallationLookup);
}

TEST(ZTVekPreferencePanes, TheActionMenuHandsTheTimeToAnInstalledBrixa)
{
    // Called directly, as this test builds neither a main window nor a delegate.
    ZTVekPreferencePanes::install();
    ZTBrixaIntegration &brixa = ZTBrixaIntegration::sharedIntegration();
    std::optional<ZTBrixaIntegration::Installation> installed =
        ZTBrixaIntegration::Installation {QStringLiteral("brixa.desktop"), QStringLiteral("2.3")};
    // The lambda refers to the local variable, so resetting that variable later changes the
    // answer. The shared integration must not keep the lambda beyond this test, hence the default
    // put back on the last line.
    brixa.setInstallationLookup([&installed] { return installed; });

    const auto account = ZTAddTestAccount(QStringLiteral("Client"), {QStringLiteral("Website")});
    const auto website = ZTProjectAt(account, QStringLiteral("Website"));
    // 5400 seconds are 5400 / 3600 = 1.5 hours, the time=1.5 in the URL below.
    website->setTime(5400);
    auto entry = std::make_shared<ZTTimeLogEntry>(website);
    // The space and the ampersand are there on purpose: unescaped, the & would end the note and
    // start another query item.
    entry->setText(QStringLiteral("Logo & icons"));
    website->addLogEntry(entry);
    ZTIntegrationCenter::shared().setCurrentProject(website);
    ZTPreferences::shared().setValue(80.0, ZTPreferenceKeys::HourPrice());

    BrixaCatcher catcher;
    const auto item = ZTMenuManager::shared().actionMenu()->itemWithTitle(kBrixaItem);
    ASSERT_NE(item, nullptr);
    item->perform();
    ASSERT_EQ(catcher.opened.size(), 1);
    // The encoded form is compared because a QUrl's readable form may show escapes decoded. The
    // space must appear as %20, the ampersand as %26, and the price of 80.0 without decimals.
    EXPECT_EQ(catcher.opened.first().toEncoded(),
        QByteArray("brixa://timeentry?note=Logo%20%26%20icons&price=80&time=1.5"));

    // Without a handler of the scheme the menu offers nothing.
    installed.reset();
    brixa.setInstallationLookup([&installed] { return installed; });
    // The action menu is asked for anew, since the item found earlier belongs to the state in
    // which Brixa was installed.
    EXPECT_EQ(ZTMenuManager::shared().actionMenu()->itemWithTitle(kBrixaItem), nullptr);
    brixa.setInstallationLookup(&ZTBrixaIntegration::defaultInstallationLookup);
}

// The timer window is made before the launch learns whether Brixa takes time
// entries; its Actions menu offers the hand-off all the same, with the project
// chosen in an earlier run and no change since.
TEST(ZTVekPreferencePanes, AfterALaunchTheActionsMenuOffersBrixaAtOnce)
{
    ZTBrixaIntegration &brixa = prepareALaunchWithBrixa();

    ZTVekMainWindow window;
    ZTVekAppDelegate delegate(&window);
    delegate.awakeFromNib();
    delegate.applicationDidFinishLaunching();

    auto *actions = window.findChild<ZTActionPopUpButton *>();
    ASSERT_NE(actions, nullptr);
    // The button's menu is opened as a click would do it, and only then read through
    // currentMenu().
    actions->showMenu();
    QMenu *menu = actions->currentMenu();
    ASSERT_NE(menu, nullptr);
    QStringList titles;
    // The titles are copied before the menu is closed, so the check afterwards doesn't rely on the
    // menu or its actions still being there.
    for (const QAction *action : menu->actions())
        titles.append(action->text());
    menu->close();
    // On failure the titles that were found are printed, joined by bars.
    EXPECT_TRUE(titles.contains(kBrixaItem)) << titles.join(u'|').toStdString();
    brixa.setInstallationLookup(&ZTBrixaIntegration::defaultInstallationLookup);
}

} // namespace ZTVekPreferencePanesTestFile
} // namespace

#include "ZTVekPreferencePanesTest.moc"
