/*
 * Connects Brixa to the action center and the menus, and builds the preferences window on demand.
 * install() replaces single members in the existing hooks, so those set earlier stay in force.
 * Showing the window runs install() each time, but creates panes only while the window has none.
 */
#include "ZTVekPreferencePanes.h"

#include "ZTAdvancedPreferencesViewController.h"
#include "ZTBrixaPreferencesViewController.h"
#include "ZTGeneralPreferencesViewController.h"
#include "ZTKeyboardShortcutsViewController.h"
#include "ZTPreferencePanesWindowController.h"
#include "core/ZTActionCenter.h"
#include "core/ZTBrixaIntegration.h"
#include "core/ZTMenuManager.h"

#include <QDesktopServices>

void ZTVekPreferencePanes::install()
{
    ZTBrixaIntegration &brixa = ZTBrixaIntegration::sharedIntegration();
    brixa.setURLOpener([](const QUrl &url) { return QDesktopServices::openUrl(url); });
    // This is a copy, so the change takes effect only with setHooks(). Starting from an empty
    // Hooks would drop the members set elsewhere.
    ZTActionCenter::Hooks actions = ZTActionCenter::shared().hooks();
    actions.addBrixaInvoiceItem = [](const ZTActionCenter::BrixaTimeEntry &entry) {
        ZTBrixaIntegration::sharedIntegration().addInvoiceItem(entry);
    };
    ZTActionCenter::shared().setHooks(std::move(actions));
    ZTMenuManager::Hooks menus = ZTMenuManager::shared().hooks();
    menus.isBrixaIntegrable = [] {
        return ZTBrixaIntegration::sharedIntegration().isInstalledVersionIntegrable();
    };
    ZTMenuManager::shared().setHooks(std::move(menus));
}

void ZTVekPreferencePanes::showPreferencesWindow()
{
    install();
    // Made at the first showing: start-up has no use for the window or its panes.
    ZTPreferencePanesWindowController &window =
        ZTPreferencePanesWindowController::sharedController();
    if (window.panes().isEmpty()) {
        // The panes are made without a parent; the window's stack takes them over.
        window.setPreferencePaneSections({
            ZTPreferencePanesSection({new ZTGeneralPreferencesViewController,
                new ZTKeyboardShortcutsViewController, new ZTBrixaPreferencesViewController}),
            ZTPreferencePanesSection({new ZTAdvancedPreferencesViewController}),
        });
    }
    window.showWindow();
}
