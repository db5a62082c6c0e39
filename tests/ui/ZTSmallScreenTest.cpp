/*
 * Builds the program's windows one after another and checks that the size each needs is no larger
 * than the room left on a small screen. The first test makes its windows from a table of factory
 * functions, while the second opens the preferences through the application menu and measures that
 * one window again for each pane. Both take the larger of the actual size and the minimum size
 * hint, and compare width and height separately with kRoom, which is 1024 by 540.
 */
#include "ZTUITestSupport.h"

#include "core/ZTMenuManager.h"
#include "preferences/ZTPreferencePaneViewController.h"
#include "preferences/ZTPreferencePanesWindowController.h"
#include "ui/ZTAboutWindowController.h"
#include "ui/ZTHelpWindowController.h"
#include "ui/ZTProgressWindow.h"
#include "ui/ZTTimeEditorWindowController.h"
#include "ui/ZTTimeMoverWindowController.h"
#include "ui/ZTTimeRoundingWindowController.h"
#include "ui/ZTVekAppDelegate.h"
#include "ui/ZTVekMainWindow.h"
#include "ui/ZTWhatsNewWindowController.h"
#include "ztcore/ZTMenu.h"
#include "ztcore/ZTMenuItem.h"

#include <QWidget>

#include <functional>
#include <memory>

#include <gtest/gtest.h>

namespace {
namespace ZTSmallScreenTestFile {

namespace {

// A 1024x600 screen less a panel and a window manager's title bar.
const QSize kRoom(1024, 600 - 32 - 28);

struct WindowCase {
    const char *what;
    std::function<std::shared_ptr<QWidget>()> make;
};

// The program's own windows, which it keeps for its whole run.
std::shared_ptr<QWidget> shared(QWidget &window)
{
    // The empty deleter lets a window owned elsewhere share the table's return type; the default
    // one would delete it when the loop drops the pointer.
    return std::shared_ptr<QWidget>(&window, [](QWidget *) {});
}

} // namespace

// Every window opens whole on a small laptop screen: its buttons are never
// below the bottom edge.
TEST(ZTSmallScreen, EveryWindowFitsA1024By600Screen)
{
    const auto project = ZTAddLocalProject(QStringLiteral("Admin"));
    // Two entries capture project by reference, so it must outlive the loop that calls them.
    const QList<WindowCase> cases {
        {"timer window", [] { return std::make_shared<ZTVekMainWindow>(); }},
        {"What's New", [] { return std::make_shared<ZTWhatsNewWindowController>(); }},
        {"help", [] { return shared(ZTHelpWindowController::sharedController()); }},
        {"about", [] { return shared(ZTAboutWindowController::sharedController()); }},
        {"time editor", [&] { return std::make_shared<ZTTimeEditorWindowController>(project); }},
        {"time mover", [] { return std::make_shared<ZTTimeMoverWindowController>(); }},
        {"time rounding",
            [&] { return std::make_shared<ZTTimeRoundingWindowController>(project); }},
        {"progress",
            [] {
                return std::make_shared<ZTProgressWindow>(
                    QStringLiteral("Posting time\u2026"), QStringLiteral("My Harvest Account"));
            }},
    };
    for (const WindowCase &window : cases) {
        SCOPED_TRACE(window.what);
        const auto widget = window.make();
        widget->adjustSize();
        // Qt can hold adjustSize() on a top-level window below what its layout needs, so the
        // minimum hint counts too: 900x500 with a hint of 800x560 gives 900x560, which fails on
        // height.
        const QSize size = widget->size().expandedTo(widget->minimumSizeHint());
        EXPECT_LE(size.width(), kRoom.width());
        EXPECT_LE(size.height(), kRoom.height());
    }
}

TEST(ZTSmallScreen, EveryPreferencePaneFitsA1024By600Screen)
{
    ZTVekMainWindow window;
    ZTVekAppDelegate delegate(&window);
    delegate.awakeFromNib();
    const auto menu = ZTMenuManager::shared().applicationMenu({true, true, true, true});
    const auto item = menu->itemWithTitle(QStringLiteral("Preferences..."));
    ASSERT_NE(item, nullptr);
    item->perform();
    ZTPreferencePanesWindowController &preferences =
        ZTPreferencePanesWindowController::sharedController();
    const auto panes = preferences.panes();
    // With no panes the loop would check nothing and the test would still pass.
    ASSERT_FALSE(panes.isEmpty());
    for (ZTPreferencePaneViewController *pane : panes) {
        preferences.selectPane(pane);
        // Read after selectPane(), so a failure shows the title the window has with this pane
        // selected.
        SCOPED_TRACE(preferences.windowTitle().toStdString());
        const QSize size = preferences.size().expandedTo(preferences.minimumSizeHint());
        EXPECT_LE(size.width(), kRoom.width());
        EXPECT_LE(size.height(), kRoom.height());
    }
    preferences.close();
}

} // namespace ZTSmallScreenTestFile
} // namespace
